#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The install tests (see CMakeLists.txt here):
#
#   install_test.sh setup     BUILD PREFIX   cmake --install BUILD into PREFIX
#   install_test.sh tools     BUILD PREFIX   the installed tools, scene, man pages
#   install_test.sh integrate BUILD PREFIX   desktop entries, AppStream data and
#                                            the qrn file type, without a display
#   install_test.sh desktop   BUILD PREFIX   the programs as their entries start
#                                            them, and qrnview on a qrn file
#   install_test.sh package   SOURCE PREFIX  the Debian package scripts/package
#                                            left in SOURCE, if it did
#
# The environment names what the build installs: TUMBLER_PROGRAMS (windowed,
# with desktop entries and AppStream data), TUMBLER_TOOLS (with man pages),
# TUMBLER_PRIVATE_LIBS (in LIBDIR/PACKAGE), each a list of names separated by
# spaces; TUMBLER_PACKAGE (the package's name, which names the share and
# private library folders), TUMBLER_LIBDIR (the library folder below the
# prefix), TUMBLER_PYTHON_INSTALL_DIR (the qrn module's folder below the
# prefix, unset without the module), TUMBLER_VERSION, TUMBLER_APPSTREAM_PREFIX and TUMBLER_DOCS (the
# source tree's docs/, where the screenshots come from).
#
# Installed programs run with a bare environment in a fresh folder, so nothing
# of the build tree or the caller's settings can stand in for a missing file.
#
# A command that fails where no check expects it is reported as a failure
# (with its line) and the checks go on, so one fault never hides the rest.
# The package test ends with status 77 (skipped) when there is no package.
set -Euo pipefail

mode=$1 build=$2 dest=$3
read -r -a programs <<<"${TUMBLER_PROGRAMS:-}"
read -r -a tools <<<"${TUMBLER_TOOLS:-}"
read -r -a private_libs <<<"${TUMBLER_PRIVATE_LIBS:-}"
package=${TUMBLER_PACKAGE:-qrn-tumbler}
libdir=${TUMBLER_LIBDIR:-lib}
version=${TUMBLER_VERSION:-}
appstream_prefix=${TUMBLER_APPSTREAM_PREFIX:-}
docs=${TUMBLER_DOCS:-}
python_dir=${TUMBLER_PYTHON_INSTALL_DIR:-}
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
# build tree, a home and, for windows, the display; Python (qrnbatch) writes
# no byte code into the install, whose files the package test compares.
bare() {
  env -i PATH=/usr/bin:/bin HOME="$work" LANG=C.UTF-8 PYTHONDONTWRITEBYTECODE=1 ${DISPLAY:+DISPLAY=$DISPLAY} \
    ${XAUTHORITY:+XAUTHORITY=$XAUTHORITY} "$@"
}

# Runs a command as a desktop of this prefix would: the prefix's share
# folder first among the data folders, a home of its own without settings.
as_desktop() {
  bare env XDG_DATA_DIRS="$dest/share:/usr/share" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
    "$@"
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
  local prefix=$dest scene=$dest/share/$package/ode_world_01.qrn
  local f name
  for f in bin/qrninfo bin/qrnsim bin/qrndemo share/$package/ode_world_01.qrn share/$package/qrndemo_crate.png; do
    [ -e "$prefix/$f" ] || fail "$f is not installed"
  done
  # bin/ holds what the build installs, and nothing else.
  local expected
  expected=$(printf '%s\n' "${programs[@]}" "${tools[@]}" | sort -u)
  [ "$(ls "$prefix/bin" | sort)" = "$expected" ] ||
    fail "bin/ holds $(ls "$prefix/bin" | tr '\n' ' '), not $(tr '\n' ' ' <<<"$expected")"
  for name in "${private_libs[@]}"; do
    [ -f "$prefix/$libdir/$package/$name" ] || fail "$libdir/$package/$name is not installed"
  done

  # The installed tools on the installed scene say what the built ones say on
  # the built scene, each run in its scene's folder.
  local tool args
  for args in "qrninfo" "qrninfo --json" "qrnsim --steps 40 --json"; do
    tool=${args%% *}
    # shellcheck disable=SC2086 # the options are words
    if ! (cd "$prefix/share/$package" && bare "$prefix/bin/$tool" ${args#"$tool"} ode_world_01.qrn) \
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
    cmp -s "$f" "$prefix/share/$package/$f" || fail "installed $f is not what qrndemo writes"
  done

  # Every installed program and tool answers --version (one line, the
  # build's version) and --help without a display.
  local out
  for name in "${tools[@]}"; do
    out=$(env -i PATH=/usr/bin:/bin HOME="$work" LANG=C.UTF-8 PYTHONDONTWRITEBYTECODE=1 "$prefix/bin/$name" --version 2>&1) ||
      fail "installed $name --version failed without a display: $(head -c 300 <<<"$out")"
    [ "$out" = "$name $version" ] || fail "installed $name --version says '$(head -c 300 <<<"$out")', not '$name $version'"
    out=$(env -i PATH=/usr/bin:/bin HOME="$work" LANG=C.UTF-8 PYTHONDONTWRITEBYTECODE=1 "$prefix/bin/$name" --help 2>&1) ||
      fail "installed $name --help failed without a display: $(head -c 300 <<<"$out")"
    [[ $out == "Usage: $name "* ]] || fail "installed $name --help: $(head -c 300 <<<"$out")"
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
  for elf in "$prefix"/bin/* "$prefix"/$libdir/$package/* "$prefix"/${python_dir:-none}/qrn/*.so; do
    [ -f "$elf" ] || continue
    [ "$(head -c 4 "$elf")" = $'\x7fELF' ] || continue # a script (qrnbatch)
    paths=$(readelf -d "$elf" | sed -n 's/.*(R\(UN\)\?PATH).*\[\(.*\)\]$/\2/p' | tr ':' '\n')
    while IFS= read -r entry; do
      [ -z "$entry" ] || [[ $entry == '$ORIGIN'* ]] || fail "$(basename "$elf") has the run path $entry"
    done <<<"$paths"
  done
  # The installed Python module imports without the build tree and finds
  # libNewton.so in the install; qrnbatch finds the module from bin/.
  if [ -n "${python_dir:-}" ] && [ -d "$prefix/$python_dir/qrn" ]; then
    out=$(cd "$prefix/share/$package" && bare env PYTHONPATH="$prefix/$python_dir" python3 -c \
      'import qrn; s = qrn.Simulation("ode_world_01.qrn", engine="newton"); s.step(10); print(qrn.__file__, s.box_count)' 2>&1) ||
      fail "the installed module does not run: $(head -c 300 <<<"$out")"
    [[ $out == "$prefix/$python_dir/qrn/"* ]] || fail "python3 imported qrn from elsewhere: $out"
    mkdir -p "$work/batch"
    echo '{"count": 2, "perturb": {"position": 0.001}}' >"$work/batch/spec.json"
    out=$(cd "$work/batch" && bare "$prefix/bin/qrnbatch" "$prefix/share/$package/ode_world_01.qrn" \
      --variants spec.json --steps 5 --out runs --workers 1 2>&1) ||
      fail "the installed qrnbatch failed: $(head -c 300 <<<"$out")"
    [ -f "$work/batch/runs/v00001.npz" ] || fail "the installed qrnbatch wrote no results: $out"
  fi
  if [ -e "$prefix/bin/tumbler_b" ]; then
    local newton
    newton=$(bare ldd "$prefix/bin/tumbler_b" | awk '$1 == "libNewton.so" { print $3 }')
    [ "$newton" -ef "$prefix/$libdir/$package/libNewton.so" ] ||
      fail "installed tumbler_b finds libNewton.so at '$newton', not in $prefix/$libdir/$package"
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
    # The program, without the field codes (%f and the like) a launcher fills in.
    exec=$(entry_value "$entry" Exec | sed 's/ %[a-zA-Z]//g')
    folder=$(entry_value "$entry" Path)
    [ "$exec" = "$prefix/bin/$name" ] || fail "$name.desktop starts '$exec'"
    [ "$folder" = "$prefix/share/$package" ] || fail "$name.desktop starts in '$folder'"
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

  # A double click on a qrn file: the desktop opens it with the type's
  # default application (gio open does what a file manager does), and
  # qrnview shows the file, its name in the caption.
  [[ " ${programs[*]} " == *" qrnview "* ]] || return 0
  local scene=$work/files/opened-by-the-desktop.qrn window pid=""
  mkdir -p "$work/files"
  make_desktop_data
  cp "$prefix/share/$package/ode_world_01.qrn" "$scene"
  with_desktop_data env DISPLAY="$DISPLAY" ${XAUTHORITY:+XAUTHORITY=$XAUTHORITY} gio open "$scene" \
    >"$work/open.log" 2>&1 || fail "gio open $scene: $(cat "$work/open.log")"
  for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name '^opened-by-the-desktop\.qrn - qrnview$' 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && break
    sleep 0.1
  done
  if [ -z "$window" ]; then
    fail "no qrnview window on $scene within 10 s after gio open: $(head -c 300 "$work/open.log")"
  else
    pid=$(xdotool getwindowpid "$window" 2>/dev/null || true)
    [ -n "$pid" ] && [ "$(readlink "/proc/$pid/exe")" -ef "$prefix/bin/qrnview" ] ||
      fail "the window on $scene is not the installed qrnview's (pid '$pid')"
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  fi
}

# --------------------------------------------------------------- integrate
# A data folder as a desktop's would be after installing into the prefix:
# copies of the prefix's MIME packages and desktop entries with the caches
# the package manager's triggers make (update-mime-database,
# update-desktop-database), so the prefix itself is never written to. Sets
# desktop_dir, which goes before the prefix's share folder in XDG_DATA_DIRS.
desktop_dir=''
make_desktop_data() {
  desktop_dir=$work/desktop-data
  mkdir -p "$desktop_dir/mime" "$desktop_dir/applications"
  cp -R "$dest/share/mime/packages" "$desktop_dir/mime/" 2>/dev/null || fail "no share/mime/packages is installed"
  cp "$dest"/share/applications/*.desktop "$desktop_dir/applications/" 2>/dev/null ||
    fail "no desktop entry is installed"
  update-mime-database "$desktop_dir/mime" >"$work/mime.log" 2>&1 ||
    fail "update-mime-database: $(cat "$work/mime.log")"
  update-desktop-database "$desktop_dir/applications" >"$work/apps.log" 2>&1 ||
    fail "update-desktop-database: $(cat "$work/apps.log")"
}

# Runs a command as the desktop of that data folder would.
with_desktop_data() {
  bare env XDG_DATA_DIRS="$desktop_dir:$dest/share:/usr/share" XDG_DATA_HOME="$work/data" \
    XDG_CONFIG_HOME="$work/config" "$@"
}

# The type a desktop gives FILE (by its name, else its first bytes).
content_type() {
  with_desktop_data gio info -a standard::content-type "$1" 2>/dev/null | sed -n 's/^ *standard::content-type: //p'
}

integrate() {
  local prefix=$dest tool
  for tool in desktop-file-validate appstreamcli update-mime-database update-desktop-database gio; do
    command -v "$tool" >/dev/null || { fail "$tool is missing: run scripts/setup"; return; }
  done
  [ ${#programs[@]} -gt 0 ] || fail "no windowed program is installed"
  local name entry icon metainfo
  for name in "${programs[@]}"; do
    entry=$prefix/share/applications/$name.desktop
    if [ ! -f "$entry" ]; then
      fail "$name has no desktop entry"
    else
      # Hints come with status 0: any word from the validator counts.
      desktop-file-validate "$entry" >"$work/entry.log" 2>&1 && [ ! -s "$work/entry.log" ] ||
        fail "desktop-file-validate $name.desktop: $(cat "$work/entry.log")"
      icon=$(entry_value "$entry" Icon)
      [ "$icon" = "$package" ] || fail "$name.desktop names the icon '$icon', not $package"
      [ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "the icon of $name is not installed"
    fi
    metainfo=$prefix/share/metainfo/$appstream_prefix.$name.metainfo.xml
    if [ ! -f "$metainfo" ]; then
      fail "$name has no AppStream data $metainfo"
      continue
    fi
    grep -q "<id>$appstream_prefix.$name</id>" "$metainfo" || fail "$name's AppStream ID is not $appstream_prefix.$name"
    grep -q "<launchable type=\"desktop-id\">$name.desktop</launchable>" "$metainfo" ||
      fail "$name's AppStream data does not name $name.desktop"
    grep -q "<binary>$name</binary>" "$metainfo" || fail "$name's AppStream data does not name the program"
    grep -q "<release version=\"$version\"" "$metainfo" || fail "$name's AppStream data has no release $version"
    grep -q '<content_rating type="oars-1.1"' "$metainfo" || fail "$name's AppStream data has no content rating"
    # The screenshots are pictures of docs/, as the repository publishes them.
    local image images
    images=$(sed -n 's|.*<image[^>]*>\(.*\)</image>.*|\1|p' "$metainfo")
    [ -n "$images" ] || fail "$name's AppStream data shows no picture"
    for image in $images; do
      [[ $image == https://*/docs/* ]] && [ -f "$docs/${image##*/docs/}" ] ||
        fail "$name's screenshot $image is no picture of docs/"
    done
  done
  # Pedantic: infos and pedantic hints are printed, any warning or error
  # fails. No network: the screenshots' addresses are not fetched.
  if ! appstreamcli validate --no-net --pedantic "$prefix"/share/metainfo/*.metainfo.xml >"$work/appstream.log" 2>&1; then
    fail "appstreamcli validate: $(cat "$work/appstream.log")"
  fi

  # The qrn type: a desktop knows a scene by its name and by its first bytes
  # (the magic), anything else stays what it was; a double click opens the
  # type's default application, qrnview.
  [[ " ${programs[*]} " == *" qrnview "* ]] || return 0
  [ -f "$prefix/share/mime/packages/$package.xml" ] || fail "share/mime/packages/$package.xml is not installed"
  make_desktop_data
  grep -qx 'MimeType=model/x-qrn;' "$prefix/share/applications/qrnview.desktop" ||
    fail "qrnview.desktop declares no MimeType=model/x-qrn;"
  local files=$work/files
  mkdir -p "$files"
  cp "$prefix/share/$package/ode_world_01.qrn" "$files/scene.qrn"
  cp "$prefix/share/$package/ode_world_01.qrn" "$files/scene-without-extension"
  printf 'not a scene\n' >"$files/notes.txt"
  local row file want got
  for row in "scene.qrn model/x-qrn" "scene-without-extension model/x-qrn" "notes.txt text/plain"; do
    file=${row% *} want=${row#* }
    got=$(content_type "$files/$file")
    [ "$got" = "$want" ] || fail "the desktop takes $file for '$got', not $want"
  done
  got=$(with_desktop_data gio mime model/x-qrn 2>&1 | sed -n 's/^Default application for .*: //p')
  [ "$got" = qrnview.desktop ] || fail "the default application of model/x-qrn is '$got', not qrnview.desktop"
  thumbnailer "$files/scene-without-extension"
}

# A file manager's thumbnail of FILE: the type the desktop gives it, the
# thumbnailer entry of the data folders (share/thumbnailers/) that names
# the type, its Exec line run as the file manager runs it (%s size, %i
# input, %o output), with no display. The picture is 128 wide.
thumbnailer() {
  local file=$1 type dir entry found='' exec_line
  [ -f "$dest/share/thumbnailers/$package.thumbnailer" ] || {
    fail "share/thumbnailers/$package.thumbnailer is not installed"
    return
  }
  type=$(content_type "$file")
  for dir in "$desktop_dir" "$dest/share"; do
    for entry in "$dir"/thumbnailers/*.thumbnailer; do
      [ -f "$entry" ] || continue
      if entry_value "$entry" MimeType | tr ';' '\n' | grep -qx "$type"; then
        found=$entry
        break 2
      fi
    done
  done
  [ -n "$found" ] || {
    fail "no thumbnailer of the data folders names the type '$type' of $file"
    return
  }
  exec_line=$(entry_value "$found" Exec)
  local out=$work/thumbnail.png words=() word
  read -r -a words <<<"$exec_line"
  for word in "${!words[@]}"; do
    case ${words[$word]} in
    %s) words[word]=128 ;;
    %i) words[word]=$file ;;
    %o) words[word]=$out ;;
    esac
  done
  rm -f "$out"
  env -i PATH="$dest/bin:/usr/bin:/bin" HOME="$work" LANG=C.UTF-8 "${words[@]}" >"$work/thumb.log" 2>&1 ||
    fail "the thumbnailer ($exec_line) failed on $file without a display: $(head -c 300 "$work/thumb.log")"
  [ "$(file -b --mime-type "$out" 2>/dev/null)" = image/png ] || fail "the thumbnailer wrote no PNG picture"
  file -b "$out" | grep -q "128 x 107" || fail "the thumbnail is not 128 x 107: $(file -b "$out")"
}

# ----------------------------------------------------------------- package
# The Debian package scripts/package left in SOURCE (qrn-tumbler_*.deb, not
# built here: CI never pays for a second build). Checked against the install
# in PREFIX from this build tree, with dpkg-deb, lintian and hardening-check,
# and for reproducibility where scripts/package --twice measured it.
package() {
  local source=$build prefix=$dest
  local debs=() f
  for f in "$source/${package}_"*.deb; do
    [ -f "$f" ] && debs+=("$f")
  done
  if [ ${#debs[@]} -eq 0 ]; then
    echo "SKIPPED: no ${package}_*.deb in $source: bash scripts/package makes one"
    exit 77
  fi
  [ ${#debs[@]} -eq 1 ] || { fail "more than one package in $source: ${debs[*]}"; return; }
  local deb=${debs[0]} info contents
  echo "checking $deb"
  info=$(dpkg-deb --info "$deb")
  contents=$(dpkg-deb --contents "$deb" | awk '{ print $6 }')
  # The Python module and qrnbatch come in a package of their own, beside.
  local python_deb=${deb/"${package}_"/"python3-${package}_"} python_contents=""
  if [ -n "$python_dir" ]; then
    if [ -f "$python_deb" ]; then
      python_contents=$(dpkg-deb --contents "$python_deb" | awk '{ print $6 }')
      grep -q "^ Depends: .*${package} (= " <<<"$(dpkg-deb --info "$python_deb")" ||
        fail "python3-$package does not depend on this very $package: $(dpkg-deb --info "$python_deb")"
      grep -qxF "./usr/$python_dir/qrn/__init__.py" <<<"$python_contents" ||
        fail "python3-$package lacks the qrn package"
      grep -qF "./usr/$python_dir/qrn/" <<<"$contents" && fail "$package holds the Python module too"
    else
      fail "no $(basename "$python_deb") beside the package"
    fi
  fi

  grep -q "^ Package: $package$" <<<"$info" || fail "package name: $info"
  local want_version
  want_version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
  grep -q "^ Version: $want_version$" <<<"$info" ||
    fail "the package is not version $want_version of debian/changelog (made from another tree?): $(grep Version <<<"$info")"
  local depends dep
  depends=$(sed -n 's/^ Depends: //p' <<<"$info")
  # libode8 and libqt6svg6 are named by hand (opened by name, a Qt plugin);
  # the rest comes from what the programs link.
  for dep in libode8 libqt6svg6 libqt6widgets6 libqt6openglwidgets6 libqt6gui6 libc6 libassimp5; do
    grep -Eq "(^|, )$dep( |,|$)" <<<"$depends" || fail "the package does not depend on $dep: $depends"
  done
  if [[ " ${programs[*]} " == *" tumbler_b "* ]]; then
    grep -q "libbullet" <<<"$depends" || fail "the package does not depend on Bullet: $depends"
  fi
  grep -v '^\./usr/' <<<"$contents" | grep -vx '\./' | grep -vx '\./usr/' >"$work/outside" &&
    fail "the package installs outside /usr: $(tr '\n' ' ' <"$work/outside")"

  # The package holds what `cmake --install` installs: every file of the
  # prefix, man pages compressed, the private library folder below the
  # package's library folder; and Debian's copyright and changelog.
  local rel want missing=()
  while IFS= read -r rel; do
    want=./usr/$rel
    case $rel in
    share/man/*) want=$want.gz ;;
    */"$package"/*.so | */"$package"/*.so.*)
      want=$(grep -E "^\./usr/lib/([^/]+/)?$package/$(basename "$rel")$" <<<"$contents" | head -n 1) ||
        want="./usr/lib/.../$package/$(basename "$rel")"
      ;;
    esac
    grep -qxF "$want" <<<"$contents"$'\n'"$python_contents" || missing+=("$want")
  done < <(cd "$prefix" && find . -type f -printf '%P\n' | sort)
  [ ${#missing[@]} -eq 0 ] || fail "the package lacks what the install holds: ${missing[*]}"
  for f in "./usr/share/doc/$package/copyright" "./usr/share/doc/$package/changelog.Debian.gz"; do
    grep -qxF "$f" <<<"$contents" || fail "the package lacks $f"
  done

  # Removing the package leaves nothing: no conffiles, and no maintainer
  # script that could make files dpkg does not know about (the private
  # library needs no ldconfig; the MIME, desktop and icon caches are brought
  # up to date by their own packages' triggers).
  rm -rf "$work/control"
  dpkg-deb -e "$deb" "$work/control"
  local script
  for script in "$work"/control/*; do
    case $(basename "$script") in
    control | md5sums) ;;
    *) fail "the package's control part holds $(basename "$script"): $(head -c 300 "$script")" ;;
    esac
  done

  # The entries name the packaged places.
  rm -rf "$work/root"
  dpkg-deb -x "$deb" "$work/root"
  local entry=$work/root/usr/share/applications/tumbler_a.desktop
  [ "$(entry_value "$entry" Exec)" = /usr/bin/tumbler_a ] || fail "packaged entry Exec: $(cat "$entry")"
  [ "$(entry_value "$entry" Path)" = "/usr/share/$package" ] || fail "packaged entry Path: $(cat "$entry")"

  # Stripped programs, their debugging data in the -dbgsym package beside.
  local elf elves=() dbgsym
  while IFS= read -r elf; do
    file -b "$elf" | grep -q '^ELF' && elves+=("$elf")
  done < <(find "$work/root/usr" -type f)
  [ ${#elves[@]} -gt 0 ] || fail "the package holds no program"
  for elf in "${elves[@]}"; do
    file -b "$elf" | grep -q ', stripped' || fail "$(basename "$elf") is not stripped"
  done
  dbgsym=${deb/"${package}_"/"${package}-dbgsym_"}
  if [ ! -f "$dbgsym" ]; then
    fail "no debugging symbols package $(basename "$dbgsym") beside the package"
  else
    local debug_files
    debug_files=$(dpkg-deb --contents "$dbgsym" | grep -c '/usr/lib/debug/\.build-id/.*\.debug$' || true)
    [ "$debug_files" -eq ${#elves[@]} ] ||
      fail "$(basename "$dbgsym") holds $debug_files debugging files for ${#elves[@]} programs and libraries"
  fi

  # Every hardening feature on every program and library, but control-flow
  # protection: Debian 12's C library start files (Scrt1.o, crti.o) carry no
  # CET note, so no program of Debian 12 is marked (neither is /usr/bin/ls),
  # whatever its own objects carry (the package builds with -fcf-protection).
  # The libraries' only string calls are std::vector's and the hash tables'
  # memset and memmove on sizes known at run time alone, which fortify leaves
  # as they are; hardening-check takes that for missing fortify.
  local programs_elf=() libraries_elf=()
  for elf in "${elves[@]}"; do
    case $elf in
    */usr/bin/*) programs_elf+=("$elf") ;;
    *) libraries_elf+=("$elf") ;;
    esac
  done
  if command -v hardening-check >/dev/null; then
    hardening-check --nocfprotection "${programs_elf[@]}" >"$work/hardening.log" 2>&1 ||
      fail "hardening-check: $(head -c 3000 "$work/hardening.log")"
    if [ ${#libraries_elf[@]} -gt 0 ]; then
      hardening-check --nocfprotection --nofortify "${libraries_elf[@]}" >"$work/hardening.log" 2>&1 ||
        fail "hardening-check: $(head -c 3000 "$work/hardening.log")"
    fi
  else
    fail "hardening-check is missing: run scripts/setup"
  fi

  # lintian, pedantic: errors and warnings fail, the rest is printed.
  if command -v lintian >/dev/null; then
    lintian --pedantic --display-info --fail-on error,warning "$deb" ${python_contents:+"$python_deb"} \
      >"$work/lintian.log" 2>&1 ||
      fail "lintian: $(cat "$work/lintian.log")"
    echo "lintian --pedantic: $(wc -l <"$work/lintian.log") lines"
    cat "$work/lintian.log"
  else
    fail "lintian is missing: run scripts/setup"
  fi

  # Reproducibility: scripts/package --twice builds the same tree a second
  # time and writes both builds' checksums beside the package folder.
  local sums1=$source/build/package/SHA256SUMS.1 sums2=$source/build/package/SHA256SUMS.2 sum
  sum=$(sha256sum "$deb" | awk '{ print $1 }')
  if [ -f "$sums1" ] && [ -f "$sums2" ] && grep -q "^$sum " "$sums2"; then
    if cmp -s "$sums1" "$sums2"; then
      echo "reproducible: two builds gave the same bytes ($(basename "$deb") $sum)"
    else
      fail "two builds of the same tree differ: $(diff "$sums1" "$sums2")"
    fi
  else
    echo "SKIPPED: reproducibility: this package was not built twice (bash scripts/package --twice)"
  fi
}

case $mode in
setup | tools | integrate | desktop | package) "$mode" ;;
*)
  echo "usage: install_test.sh setup|tools|integrate|desktop|package BUILD|SOURCE PREFIX" >&2
  exit 2
  ;;
esac
if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
