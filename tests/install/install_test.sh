#!/usr/bin/env bash
# The install tests (see CMakeLists.txt here):
#
#   install_test.sh setup   BUILD PREFIX   cmake --install BUILD into PREFIX
#   install_test.sh tools   BUILD PREFIX   the installed tools, scene, man pages
#   install_test.sh desktop BUILD PREFIX   the programs as their entries start them
#   install_test.sh package BUILD OUT      the Debian package CPack makes
#
# The environment names what the build installs: TUMBLER_PROGRAMS (windowed,
# with desktop entries), TUMBLER_TOOLS (with man pages), TUMBLER_PRIVATE_LIBS
# (in lib/qrn-tumbler), each a list of names separated by spaces.
#
# Installed programs run with a bare environment in a fresh folder, so nothing
# of the build tree or the caller's settings can stand in for a missing file.
#
# A command that fails where no check expects it is reported as a failure
# (with its line) and the checks go on, so one fault never hides the rest.
set -Euo pipefail

mode=$1 build=$2 dest=$3
read -r -a programs <<<"${TUMBLER_PROGRAMS:-}"
read -r -a tools <<<"${TUMBLER_TOOLS:-}"
read -r -a private_libs <<<"${TUMBLER_PRIVATE_LIBS:-}"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
trap 'fail "line $LINENO: \"$BASH_COMMAND\" failed"' ERR
work=$(mktemp -d)
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Runs an installed program: empty environment but for a PATH without the
# build tree, a home and, for windows, the display.
bare() {
  env -i PATH=/usr/bin:/bin HOME="$work" LANG=C.UTF-8 ${DISPLAY:+DISPLAY=$DISPLAY} \
    ${XAUTHORITY:+XAUTHORITY=$XAUTHORITY} "$@"
}

# The value of KEY in a desktop entry (string escapes undone).
entry_value() {
  sed -n "s/^$2=//p" "$1" | head -n 1 | sed 's/\\s/ /g; s/\\\\/\\/g'
}

# ------------------------------------------------------------------- setup
setup() {
  rm -rf "$dest"
  cmake --install "$build" --prefix "$dest" >"$work/install.log" 2>&1 || {
    cat "$work/install.log" >&2
    fail "cmake --install $build --prefix $dest failed"
  }
}

# ------------------------------------------------------------------- tools
tools() {
  local prefix=$dest scene=$dest/share/qrn-tumbler/ode_world_01.qrn
  local f name
  for f in bin/qrninfo bin/qrnsim bin/qrndemo share/qrn-tumbler/ode_world_01.qrn share/qrn-tumbler/qrndemo_crate.png; do
    [ -e "$prefix/$f" ] || fail "$f is not installed"
  done
  # bin/ holds what the build installs, and nothing else.
  local expected
  expected=$(printf '%s\n' "${programs[@]}" "${tools[@]}" | sort -u)
  [ "$(ls "$prefix/bin" | sort)" = "$expected" ] ||
    fail "bin/ holds $(ls "$prefix/bin" | tr '\n' ' '), not $(tr '\n' ' ' <<<"$expected")"
  for name in "${private_libs[@]}"; do
    [ -f "$prefix/lib/qrn-tumbler/$name" ] || fail "lib/qrn-tumbler/$name is not installed"
  done

  # The installed tools on the installed scene say what the built ones say on
  # the built scene, each run in its scene's folder.
  local tool args
  for args in "qrninfo" "qrninfo --json" "qrnsim --steps 40 --json"; do
    tool=${args%% *}
    # shellcheck disable=SC2086 # the options are words
    if ! (cd "$prefix/share/qrn-tumbler" && bare "$prefix/bin/$tool" ${args#"$tool"} ode_world_01.qrn) \
      >"$work/installed.out" 2>&1; then
      fail "installed '$args' failed on the installed scene: $(head -c 300 "$work/installed.out")"
      continue
    fi
    # shellcheck disable=SC2086
    (cd "$build/programs" && "$build/tools/$tool/$tool" ${args#"$tool"} ode_world_01.qrn) >"$work/built.out" 2>&1 ||
      fail "built '$args' failed"
    cmp -s "$work/installed.out" "$work/built.out" ||
      fail "installed '$args' differs from the built one: $(diff "$work/built.out" "$work/installed.out" | head -c 300)"
  done

  # The installed qrndemo writes the installed scene again, byte for byte.
  mkdir -p "$work/run"
  cd "$work/run"
  bare "$prefix/bin/qrndemo" >/dev/null 2>&1 || fail "installed qrndemo failed"
  for f in ode_world_01.qrn qrndemo_crate.png; do
    cmp -s "$f" "$prefix/share/qrn-tumbler/$f" || fail "installed $f is not what qrndemo writes"
  done

  # Every program with a command line has a man page that `man` finds by
  # name and that mentions every option of its --help.
  local program options option page
  for name in "${tools[@]}"; do
    program=$prefix/bin/$name
    if [ ! -f "$prefix/share/man/man1/$name.1" ]; then
      fail "$name has no man page"
      continue
    fi
    page=$(bare env MANPATH="$prefix/share/man" MANWIDTH=100 MAN_DISABLE_SECCOMP=1 man "$name" 2>&1) ||
      { fail "man $name failed: $page"; continue; }
    grep -q "^NAME" <<<"$page" && grep -Eq "^ +$name +- +[[:alpha:]]" <<<"$page" ||
      fail "man $name has no NAME line: $(head -c 300 <<<"$page")"
    options=$(bare "$program" --help | { grep -oE -- '--[a-z][a-z-]*' || true; } | sort -u)
    for option in $options; do
      grep -q -- "$option" <<<"$page" || fail "man $name does not mention $option"
    done
  done

  # The installed programs and libraries look for libraries only inside the
  # install (run paths relative to themselves) or where the system keeps them,
  # never in the build tree; tumbler_b finds libNewton.so in the install.
  local elf paths entry
  for elf in "$prefix"/bin/* "$prefix"/lib/qrn-tumbler/*; do
    [ -f "$elf" ] || continue
    paths=$(readelf -d "$elf" | sed -n 's/.*(R\(UN\)\?PATH).*\[\(.*\)\]$/\2/p' | tr ':' '\n')
    while IFS= read -r entry; do
      [ -z "$entry" ] || [[ $entry == '$ORIGIN'* ]] || fail "$(basename "$elf") has the run path $entry"
    done <<<"$paths"
  done
  if [ -e "$prefix/bin/tumbler_b" ]; then
    local newton
    newton=$(bare ldd "$prefix/bin/tumbler_b" | awk '$1 == "libNewton.so" { print $3 }')
    [ "$newton" -ef "$prefix/lib/qrn-tumbler/libNewton.so" ] ||
      fail "installed tumbler_b finds libNewton.so at '$newton', not in $prefix/lib/qrn-tumbler"
  fi
}

# ----------------------------------------------------------------- desktop
# Starts COMMAND in FOLDER; prints what its first visible window is: "main"
# for the main window, "dialog" for a dialog (the error box of a failed start,
# which the programs show before their main window), "dead" when the program
# ended, "none" when no window came within 10 s.
windows_of() {
  local try result
  # A program that could not reach the X server (which happens now and then
  # while other GUI tests open and close connections) is started again.
  for try in 1 2 3; do
    result=$(windows_of_once "$@")
    [ "$result" = dead ] && grep -q 'could not connect to display' "$work/program.log" || break
    sleep 1
  done
  echo "$result"
}

windows_of_once() {
  local folder=$1
  shift
  (cd "$folder" && exec env -i PATH=/usr/bin:/bin HOME="$work" LANG=C.UTF-8 DISPLAY="$DISPLAY" \
    ${XAUTHORITY:+XAUTHORITY=$XAUTHORITY} "$@") >"$work/program.log" 2>&1 &
  local pid=$! result=none window
  pids+=("$pid")
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || { result=dead; break; }
    # A window counts once its type is set: a dialog, or the main window.
    for window in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null || true); do
      case $(xprop -id "$window" _NET_WM_WINDOW_TYPE 2>/dev/null || true) in
      *_NET_WM_WINDOW_TYPE_DIALOG*) result=dialog ;;
      *_NET_WM_WINDOW_TYPE_NORMAL*) [ "$result" = dialog ] || result=main ;;
      esac
    done
    [ "$result" = none ] || break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$result"
}

desktop() {
  local prefix=$dest
  [ -n "${DISPLAY:-}" ] || { fail "no DISPLAY: run under xvfb-run"; return; }
  local name entry exec folder empty
  empty=$work/empty
  mkdir -p "$empty"
  [ ${#programs[@]} -gt 0 ] || fail "no windowed program is installed"
  for name in "${programs[@]}"; do
    entry=$prefix/share/applications/$name.desktop
    if [ ! -f "$entry" ]; then
      fail "$name has no desktop entry"
      continue
    fi
    desktop-file-validate "$entry" || fail "$entry is not a valid desktop entry"
    [ -f "$prefix/share/icons/hicolor/scalable/apps/$(entry_value "$entry" Icon).svg" ] ||
      fail "the icon of $name is not installed"
    # The program, without the field codes (%f and the like) a launcher fills in.
    exec=$(entry_value "$entry" Exec | sed 's/ %[a-zA-Z]//g')
    folder=$(entry_value "$entry" Path)
    [ "$exec" = "$prefix/bin/$name" ] || fail "$name.desktop starts '$exec'"
    [ "$folder" = "$prefix/share/qrn-tumbler" ] || fail "$name.desktop starts in '$folder'"
    [ -x "$exec" ] && [ -d "$folder" ] || continue

    # Started as the entry says: the main window alone. Started elsewhere, the
    # scene is missing and the program shows its error box, which shows that
    # this look at the windows tells a loaded scene from a failed load.
    local in_folder elsewhere
    in_folder=$(windows_of "$folder" "$exec")
    [ "$in_folder" = main ] || fail "$name from its entry's folder: '$in_folder': $(head -c 300 "$work/program.log")"
    # qrnview shows a failed load inside its window instead of a message box.
    [ "$name" = qrnview ] && continue
    elsewhere=$(windows_of "$empty" "$exec")
    [ "$elsewhere" = dialog ] || fail "$name without the scene: '$elsewhere', not its error box"
  done
}

# ----------------------------------------------------------------- package
package() {
  rm -rf "$dest"
  mkdir -p "$dest"
  cpack --config "$build/CPackConfig.cmake" -B "$dest" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2
    fail "cpack failed"
    return
  }
  local debs=("$dest"/tumbler_*.deb)
  [ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || { fail "cpack wrote no single tumbler_*.deb: ${debs[*]}"; return; }
  local deb=${debs[0]} info contents
  info=$(dpkg-deb --info "$deb")
  contents=$(dpkg-deb --contents "$deb" | awk '{ print $6 }')

  grep -q '^ Package: tumbler$' <<<"$info" || fail "package name: $info"
  local depends
  depends=$(sed -n 's/^ Depends: //p' <<<"$info")
  local dep
  for dep in libode8 libqt6widgets6 libqt6openglwidgets6 libqt6gui6 libc6; do
    grep -Eq "(^|, )$dep( |,|$)" <<<"$depends" || fail "the package does not depend on $dep: $depends"
  done
  local files=(./usr/bin/tumbler_a ./usr/bin/qrninfo ./usr/bin/qrnsim ./usr/bin/qrndemo
    ./usr/share/qrn-tumbler/ode_world_01.qrn ./usr/share/qrn-tumbler/qrndemo_crate.png
    ./usr/share/icons/hicolor/scalable/apps/tumbler.svg)
  local name f
  for name in "${programs[@]}"; do
    files+=("./usr/bin/$name" "./usr/share/applications/$name.desktop")
  done
  for name in "${tools[@]}"; do
    files+=("./usr/bin/$name" "./usr/share/man/man1/$name.1")
  done
  for name in "${private_libs[@]}"; do
    files+=("./usr/lib/qrn-tumbler/$name")
  done
  if [[ " ${programs[*]} " == *" tumbler_b "* ]]; then
    grep -q "libbullet" <<<"$depends" || fail "the package does not depend on Bullet: $depends"
  fi
  for f in "${files[@]}"; do
    grep -qxF "$f" <<<"$contents" || fail "the package lacks $f"
  done
  grep -v '^\./usr/' <<<"$contents" | grep -vx '\./' | grep -vx '\./usr/' >"$work/outside" &&
    fail "the package installs outside /usr: $(tr '\n' ' ' <"$work/outside")"

  # Removing the package must leave nothing behind: no conffiles, and no
  # maintainer script that could make files dpkg does not know about. CPack
  # adds scripts that only run ldconfig (for libNewton.so), which is fine.
  dpkg-deb -e "$deb" "$work/control"
  local script
  for script in "$work"/control/*; do
    case $(basename "$script") in
    control | md5sums) ;;
    postinst | postrm)
      grep -vE '^(#.*|[[:space:]]*|set -e|if \[ "\$1" = "[a-z]+" \]; then|fi|[[:space:]]*ldconfig)$' "$script" \
        >"$work/commands" && fail "$(basename "$script") does more than run ldconfig: $(cat "$work/commands")"
      ;;
    *) fail "the package's control part holds $(basename "$script")" ;;
    esac
  done

  # The entries name the packaged places.
  dpkg-deb -x "$deb" "$work/root"
  local entry=$work/root/usr/share/applications/tumbler_a.desktop
  [ "$(entry_value "$entry" Exec)" = /usr/bin/tumbler_a ] || fail "packaged entry Exec: $(cat "$entry")"
  [ "$(entry_value "$entry" Path)" = /usr/share/qrn-tumbler ] || fail "packaged entry Path: $(cat "$entry")"
}

case $mode in
setup | tools | desktop | package) "$mode" ;;
*)
  echo "usage: install_test.sh setup|tools|desktop|package BUILD DIR" >&2
  exit 2
  ;;
esac
if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
