# SPDX-License-Identifier: MIT
# Install-time part of a desktop entry. The entry names the installed program
# and its scene folder by absolute path, and the prefix is only known when
# installing (`cmake --install --prefix`, or /usr in the package), so the file
# is made here from its template and then installed like any other file.
#
# Expects: TUMBLER_DESKTOP_TEMPLATE (the .desktop.in), TUMBLER_DESKTOP_PROGRAM
# (the program's file name; the entry is PROGRAM.desktop), TUMBLER_DESKTOP_WORK (a build folder for the made
# file), TUMBLER_BINDIR, TUMBLER_SCENEDIR and TUMBLER_APPDIR (install folders,
# relative to the prefix or absolute).
function(_tumbler_absolute Dir Out)
  if(IS_ABSOLUTE "${Dir}")
    set(${Out} "${Dir}" PARENT_SCOPE)
  else()
    set(${Out} "${CMAKE_INSTALL_PREFIX}/${Dir}" PARENT_SCOPE)
  endif()
endfunction()

# A desktop entry value: backslash and line ends escaped.
function(_tumbler_entry_string Text Out)
  string(REPLACE "\\" "\\\\" Text "${Text}")
  string(REPLACE "\n" "\\n" Text "${Text}")
  set(${Out} "${Text}" PARENT_SCOPE)
endfunction()

# An Exec= program path: quoted when it holds anything but plain path
# characters, with the quoting escapes of the entry format, then "%" doubled
# and the string escapes applied.
function(_tumbler_exec_path Path Out)
  if(NOT Path MATCHES "^[A-Za-z0-9_./+-]+$")
    string(REPLACE "\\" "\\\\" Path "${Path}")
    string(REPLACE "\"" "\\\"" Path "${Path}")
    string(REPLACE "`" "\\`" Path "${Path}")
    string(REPLACE "$" "\\$" Path "${Path}")
    set(Path "\"${Path}\"")
  endif()
  string(REPLACE "%" "%%" Path "${Path}")
  _tumbler_entry_string("${Path}" Path)
  set(${Out} "${Path}" PARENT_SCOPE)
endfunction()

_tumbler_absolute("${TUMBLER_BINDIR}" _bindir)
_tumbler_absolute("${TUMBLER_SCENEDIR}" _scenedir)
_tumbler_absolute("${TUMBLER_APPDIR}" _appdir)
# The template's @TUMBLER_ENTRY_EXEC@ (for Exec=), @TUMBLER_ENTRY_PROGRAM@ (for
# TryExec=) and @TUMBLER_ENTRY_SCENEDIR@ (for Path=).
_tumbler_exec_path("${_bindir}/${TUMBLER_DESKTOP_PROGRAM}" TUMBLER_ENTRY_EXEC)
_tumbler_entry_string("${_bindir}/${TUMBLER_DESKTOP_PROGRAM}" TUMBLER_ENTRY_PROGRAM)
_tumbler_entry_string("${_scenedir}" TUMBLER_ENTRY_SCENEDIR)

# One work folder per prefix: installs into different prefixes from the same
# build tree may run at the same time.
string(MD5 _key "${CMAKE_INSTALL_PREFIX}")
set(_made "${TUMBLER_DESKTOP_WORK}/${_key}/${TUMBLER_DESKTOP_PROGRAM}.desktop")
configure_file("${TUMBLER_DESKTOP_TEMPLATE}" "${_made}" @ONLY)
file(INSTALL DESTINATION "${_appdir}" TYPE FILE FILES "${_made}")
