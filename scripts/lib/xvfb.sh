# SPDX-License-Identifier: MIT
# Shared by the scripts that run a program on a virtual X server (source it).
#
#   xvfb_start SCREEN      starts Xvfb with SCREEN (e.g. 1280x1024x24) on a free
#                          display and exports DISPLAY; xvfb_pid holds its pid
#   xvfb_stop              stops it (call from the script's EXIT trap)
#   program_window PID CLASS SECONDS
#                          prints the first visible window of class CLASS once
#                          it appears, waiting up to SECONDS; fails, with a
#                          message, when the program PID ends first or no
#                          window comes
xvfb_pid=''

xvfb_start() {
  local display_file
  display_file=$(mktemp)
  # Xvfb picks a free display number and writes it to the file.
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$display_file" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
  if [ ! -s "$display_file" ]; then
    rm -f "$display_file"
    echo "the virtual X server did not start" >&2
    return 1
  fi
  DISPLAY=:$(tr -d '[:space:]' <"$display_file")
  export DISPLAY
  rm -f "$display_file"
}

xvfb_stop() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  xvfb_pid=''
}

program_window() {
  local pid=$1 class=$2 seconds=$3 window
  for _ in $(seq $((seconds * 10))); do
    kill -0 "$pid" 2>/dev/null || { echo "$class ended early" >&2; return 1; }
    window=$(xdotool search --onlyvisible --classname "^$class\$" 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && { echo "$window"; return 0; }
    sleep 0.1
  done
  echo "no window of $class appeared" >&2
  return 1
}
