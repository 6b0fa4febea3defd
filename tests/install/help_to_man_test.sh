#!/usr/bin/env bash
# cmake/HelpToMan.cmake on made-up help texts: the rendered page keeps every
# line of the text (troff's special characters included), the usage with its
# continuation lines is the synopsis, the first sentence is the summary, and a
# help text without a usage line or a failing --help stops the build.
#
#   help_to_man_test.sh SOURCE_DIR
# A command that fails where no check expects it counts as a failure (with its
# line) and the checks go on.
set -Euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
trap 'fail "line $LINENO: \"$BASH_COMMAND\" failed"' ERR

# make_tool NAME EXIT_STATUS: a program whose --help prints $work/NAME.txt.
make_tool() {
  printf '#!/bin/sh\n[ "$1" = --help ] || exit 9\ncat "%s"\nexit %s\n' "$work/$1.txt" "$2" >"$work/$1"
  chmod +x "$work/$1"
}
to_man() {
  cmake -DPROGRAM="$work/$1" -DNAME="$1" -DVERSION=9.9 -DOUTPUT="$work/$1.1" \
    -P "$source_dir/cmake/HelpToMan.cmake" >"$work/$1.log" 2>&1
}
render() {
  MANWIDTH=200 MAN_DISABLE_SECCOMP=1 man -l "$work/$1.1" 2>/dev/null
}

# A text with a two-line usage, a second form, troff's escape and control
# characters, a semicolon and a summary spread over two lines.
cat >"$work/tricky.txt" <<'TEXT'
Usage: tricky IN OUT [--a] [--b-c X]
                     [--d N]
       tricky --list
Turns IN into OUT; with backslashes \n and \\ kept,
and more. Second sentence.
.not a request
'not a request either
  --a       first option
  --b-c X   second option, 10% faster
TEXT
make_tool tricky 0
if to_man tricky; then
  page=$(render tricky)
  grep -Eq '^ +tricky +- +Turns IN into OUT; with backslashes \\n and \\\\ kept, and more$' <<<"$page" ||
    fail "tricky's summary: $page"
  # Whole rendered lines (man indents by seven): the second usage line stays
  # under the first one's arguments.
  for expected in '       tricky IN OUT [--a] [--b-c X]' '                     [--d N]' '       tricky --list' \
    '       .not a request' "       'not a request either" '         --b-c X   second option, 10% faster'; do
    grep -qxF -- "$expected" <<<"$page" || fail "tricky's page lacks the line '$expected': $page"
  done
else
  fail "tricky: $(cat "$work/tricky.log")"
fi

# Texts that must stop the build: (name, exit status, text).
cases=(
  "nousage|0|Converts things. No usage line."
  "wrongname|0|usage: othertool FILE"
  "nosummary|0|usage: nosummary FILE"
  "failing|3|usage: failing FILE"
  "silent|0|"
)
for case in "${cases[@]}"; do
  IFS='|' read -r name status text <<<"$case"
  printf '%s\n' "$text" >"$work/$name.txt"
  [ -n "$text" ] || : >"$work/$name.txt"
  make_tool "$name" "$status"
  if to_man "$name"; then
    fail "$name: a page was made from '$text'"
  fi
done

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
