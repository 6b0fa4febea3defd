# Installation and the Debian package. Included from the top CMakeLists.txt
# after every program and tool is defined (and before the tests, which read
# TUMBLER_INSTALLED_PROGRAMS and TUMBLER_INSTALLED_TOOLS); a target this build
# does not make (the programs without TUMBLER_GUI, a tool not built yet) is
# left out.
#
#   bin/                       the programs and the command-line tools
#   lib/tumbler/               libNewton.so, found by tumbler_b through its run
#                              path relative to the program
#   share/tumbler/             the demo scene and its texture: the programs'
#                              working folder (the desktop entries' Path=)
#   share/applications/        a desktop entry per program
#   share/icons/hicolor/...    their icon
#   share/man/man1/            a page per tool, made from its --help
include(GNUInstallDirs)

set(TUMBLER_INSTALL_SCENEDIR ${CMAKE_INSTALL_DATADIR}/tumbler)
# A private folder: libNewton.so is ours, not the Newton Game Dynamics
# library, and must not be found by anything else.
set(TUMBLER_INSTALL_PRIVATELIBDIR ${CMAKE_INSTALL_LIBDIR}/tumbler)

# Windowed programs: each has a desktop entry packaging/NAME.desktop.in.
set(TUMBLER_INSTALL_PROGRAMS tumbler_a tumbler_b qrnview)
# Programs with a command line: each has a man page made from its --help.
set(TUMBLER_INSTALL_TOOLS qrninfo qrnsim qrndemo qrnconv qrnview)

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
  list(APPEND TUMBLER_INSTALLED_PROGRAMS ${_program})
  install(CODE "
    set(TUMBLER_DESKTOP_TEMPLATE \"${PROJECT_SOURCE_DIR}/packaging/${_program}.desktop.in\")
    set(TUMBLER_DESKTOP_PROGRAM \"$<TARGET_FILE_NAME:${_program}>\")
    set(TUMBLER_DESKTOP_WORK \"${PROJECT_BINARY_DIR}/packaging\")
    set(TUMBLER_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    set(TUMBLER_SCENEDIR \"${TUMBLER_INSTALL_SCENEDIR}\")
    set(TUMBLER_APPDIR \"${CMAKE_INSTALL_DATADIR}/applications\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/DesktopEntry.cmake\")")
endforeach()
install(FILES packaging/tumbler.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(_tumbler_man_pages)
set(TUMBLER_INSTALLED_TOOLS)
foreach(_tool IN LISTS TUMBLER_INSTALL_TOOLS)
  if(NOT TARGET ${_tool})
    continue()
  endif()
  list(APPEND TUMBLER_INSTALLED_TOOLS ${_tool})
  set(_page ${PROJECT_BINARY_DIR}/man/${_tool}.1)
  add_custom_command(
    OUTPUT ${_page}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${_tool}> -DNAME=${_tool} -DVERSION=${PROJECT_VERSION}
            -DOUTPUT=${_page} -P ${PROJECT_SOURCE_DIR}/cmake/HelpToMan.cmake
    DEPENDS ${_tool} ${PROJECT_SOURCE_DIR}/cmake/HelpToMan.cmake
    COMMENT "Writing the man page of ${_tool}"
    VERBATIM)
  list(APPEND _tumbler_man_pages ${_page})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${_tumbler_man_pages})
install(FILES ${_tumbler_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(_tumbler_installed ${TUMBLER_INSTALLED_PROGRAMS} ${TUMBLER_INSTALLED_TOOLS})
list(REMOVE_DUPLICATES _tumbler_installed)
foreach(_target IN LISTS _tumbler_installed)
  # Every installed program gets the run path: tumbler_b and the tools that
  # offer the Newton engine need it, the others never look there.
  set_target_properties(${_target} PROPERTIES INSTALL_RPATH "${TUMBLER_INSTALL_RPATH}")
  install(TARGETS ${_target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()

# The demo scene, written by qrndemo at build time (target demo_scene).
install(FILES ${PROJECT_BINARY_DIR}/programs/ode_world_01.qrn ${PROJECT_BINARY_DIR}/programs/qrndemo_crate.png
        DESTINATION ${TUMBLER_INSTALL_SCENEDIR})

include(cmake/Package.cmake)
