#!/bin/sh
# SPDX-License-Identifier: MIT
# with_twm.sh TWMRC COMMAND...: runs COMMAND on the X server of DISPLAY once
# twm frames the windows there. twm makes its own windows on the root only
# after it has taken the window manager's place, so a root window with
# children is the sign; a twm that does not get there within 10 s fails the
# run.
twmrc=$1
shift
twm -f "$twmrc" 2>/dev/null &
tries=0
until xwininfo -root -children 2>/dev/null | grep -q ' child'; do
  tries=$((tries + 1))
  if [ "$tries" -ge 100 ] || ! kill -0 $! 2>/dev/null; then
    echo "with_twm.sh: twm did not start managing windows within 10 s" >&2
    exit 1
  fi
  sleep 0.1
done
exec "$@"
