# SPDX-License-Identifier: MIT
# Installation: what `cmake --install` puts where, and so what the Debian
# package (debian/, built by scripts/package) holds. Included from the top
# CMakeLists.txt after every program and tool is defined (and before the
# tests, which read TUMBLER_INSTALLED_PROGRAMS and TUMBLER_INSTALLED_TOOLS); a
# target this build does not make (the programs without TUMBLER_GUI, a tool
# not built yet) is left out.
#
#   bin/                       the programs and the command-line tools
#   lib/qrn-tumbler/           libNewton.so, found by tumbler_b through its run
#                              path relative to the program
#   share/qrn-tumbler/         the demo scene and its texture: the programs'
#                              working folder (the desktop entries' Path=)
#   share/applications/        a desktop entry per program
#   share/metainfo/            the programs' AppStream data
#   share/mime/packages/       the qrn file type (qrnview opens it)
#   share/thumbnailers/        the qrn files' thumbnailer (qrnthumb)
#   share/icons/hicolor/...    their icon
#   share/man/man1/            a page per program and tool (packaging/man/)
include(GNUInstallDirs)

set(TUMBLER_INSTALL_SCENEDIR ${CMAKE_INSTALL_DATADIR}/${TUMBLER_PACKAGE_NAME})
# A private folder: libNewton.so is ours, not the Newton Game Dynamics
# library, and must not be found by anything else.
set(TUMBLER_INSTALL_PRIVATELIBDIR ${CMAKE_INSTALL_LIBDIR}/${TUMBLER_PACKAGE_NAME})

# Windowed programs: each has a desktop entry packaging/NAME.desktop.in and
# AppStream data packaging/metainfo/NAME.metainfo.xml.in.
set(TUMBLER_INSTALL_PROGRAMS tumbler_a tumbler_b qrnview)

# The AppStream data: each program's component ID is this reverse domain
# name and the program's name; the screenshots are the pictures of docs/ as
# the project's repository publishes them. The release is this version's.
set(TUMBLER_APPSTREAM_PREFIX io.github.qrntumbler)
set(TUMBLER_HOMEPAGE https://github.com/qrntumbler/qrn-tumbler)
set(TUMBLER_DOCS_URL https://raw.githubusercontent.com/qrntumbler/qrn-tumbler/main/docs)
set(TUMBLER_RELEASE_DATE 2026-12-13)
# Every program and tool: each answers --help and --version and has a man
# page packaging/man/NAME.1.in.
# qrnbatch is a Python script (python/), installed by its own rules.
set(TUMBLER_INSTALL_TOOLS tumbler_a tumbler_b qrninfo qrnsim qrndemo qrnconv qrnview qrnthumb form_screenshot qrnbatch)

# The run path of an installed program that links libNewton.so: the library
# folder relative to the program, so the install can move as a whole.
file(RELATIVE_PATH _tumbler_bin_to_lib /${CMAKE_INSTALL_BINDIR} /${TUMBLER_INSTALL_PRIVATELIBDIR})
set(TUMBLER_INSTALL_RPATH "$ORIGIN/${_tumbler_bin_to_lib}")

if(TARGET Newton)
  install(TARGETS Newton LIBRARY DESTINATION ${TUMBLER_INSTALL_PRIVATELIBDIR})
endif()

set(TUMBLER_INSTALLED_PROGRAMS)
foreach(_program IN LISTS TUMBLER_INSTALL_PROGRAMS)
  if(NOT TARGET ${_program})
    continue()
  endif()
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/packaging/${_program}.desktop.in)
    message(FATAL_ERROR "${_program} is installed with a desktop entry: write packaging/${_program}.desktop.in")
  endif()
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/packaging/metainfo/${_program}.metainfo.xml.in)
    message(FATAL_ERROR "${_program} is installed with AppStream data: write packaging/metainfo/${_program}.metainfo.xml.in")
  endif()
  list(APPEND TUMBLER_INSTALLED_PROGRAMS ${_program})
  set(_metainfo ${PROJECT_BINARY_DIR}/metainfo/${TUMBLER_APPSTREAM_PREFIX}.${_program}.metainfo.xml)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/metainfo/${_program}.metainfo.xml.in ${_metainfo} @ONLY)
  install(FILES ${_metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(CODE "
    set(TUMBLER_DESKTOP_TEMPLATE \"${PROJECT_SOURCE_DIR}/packaging/${_program}.desktop.in\")
    set(TUMBLER_DESKTOP_PROGRAM \"$<TARGET_FILE_NAME:${_program}>\")
    set(TUMBLER_DESKTOP_WORK \"${PROJECT_BINARY_DIR}/packaging\")
    set(TUMBLER_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    set(TUMBLER_SCENEDIR \"${TUMBLER_INSTALL_SCENEDIR}\")
    set(TUMBLER_APPDIR \"${CMAKE_INSTALL_DATADIR}/applications\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/DesktopEntry.cmake\")")
endforeach()
install(FILES packaging/${TUMBLER_PACKAGE_NAME}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The qrn file type, which qrnview's desktop entry declares. The desktop's
# MIME database is brought up to date by whoever installs (the package
# manager's trigger, or update-mime-database PREFIX/share/mime).
if(TARGET qrnview)
  install(FILES packaging/${TUMBLER_PACKAGE_NAME}.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
endif()
# The thumbnailer of that type, which file managers find by the type it
# names and run by the name of qrnthumb on the PATH.
if(TARGET qrnthumb)
  install(FILES packaging/${TUMBLER_PACKAGE_NAME}.thumbnailer DESTINATION ${CMAKE_INSTALL_DATADIR}/thumbnailers)
endif()

# The man pages are written by hand (tests/tools/command_lines.py holds each
# page's OPTIONS to its program's --help); the build fills in the version and
# the folders of this install.
get_filename_component(MAN_PACKAGE ${TUMBLER_INSTALL_SCENEDIR} NAME)
set(MAN_SOURCE "${MAN_PACKAGE} ${PROJECT_VERSION}")
set(MAN_SCENEDIR ${CMAKE_INSTALL_PREFIX}/${TUMBLER_INSTALL_SCENEDIR})
set(MAN_PRIVATELIBDIR ${CMAKE_INSTALL_PREFIX}/${TUMBLER_INSTALL_PRIVATELIBDIR})
set(MAN_THUMBNAILERDIR ${CMAKE_INSTALL_FULL_DATADIR}/thumbnailers)
set(_tumbler_man_pages)
set(TUMBLER_INSTALLED_TOOLS)
foreach(_tool IN LISTS TUMBLER_INSTALL_TOOLS)
  if(NOT TARGET ${_tool})
    continue()
  endif()
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/packaging/man/${_tool}.1.in)
    message(FATAL_ERROR "${_tool} is installed with a man page: write packaging/man/${_tool}.1.in")
  endif()
  list(APPEND TUMBLER_INSTALLED_TOOLS ${_tool})
  configure_file(${PROJECT_SOURCE_DIR}/packaging/man/${_tool}.1.in ${PROJECT_BINARY_DIR}/man/${_tool}.1 @ONLY)
  list(APPEND _tumbler_man_pages ${PROJECT_BINARY_DIR}/man/${_tool}.1)
endforeach()
install(FILES ${_tumbler_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(_tumbler_installed ${TUMBLER_INSTALLED_PROGRAMS} ${TUMBLER_INSTALLED_TOOLS})
list(REMOVE_DUPLICATES _tumbler_installed)
foreach(_target IN LISTS _tumbler_installed)
  get_target_property(_script ${_target} TUMBLER_SCRIPT)
  if(_script)
    continue()
  endif()
  # Every installed program gets the run path: tumbler_b and the tools that
  # offer the Newton engine need it, the others never look there.
  set_target_properties(${_target} PROPERTIES INSTALL_RPATH "${TUMBLER_INSTALL_RPATH}")
  install(TARGETS ${_target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()

# The demo scene, written by qrndemo at build time (target demo_scene).
install(FILES ${PROJECT_BINARY_DIR}/programs/ode_world_01.qrn ${PROJECT_BINARY_DIR}/programs/qrndemo_crate.png
        DESTINATION ${TUMBLER_INSTALL_SCENEDIR})
