# Writes a man page from a program's --help text, so the page always says what
# the installed program says. Run as a script:
#
#   cmake -DPROGRAM=path -DNAME=qrninfo -DVERSION=0.1 -DOUTPUT=qrninfo.1 -P HelpToMan.cmake
#
# The help text is expected to start with a line "usage: NAME ARGS..." (any
# letter case) followed by a first sentence that becomes the page's one-line
# summary. The rest is kept as written, line for line. A program that fails,
# prints nothing or prints no usage line stops the build: a page must never
# silently go missing or go stale.
foreach(_var PROGRAM NAME VERSION OUTPUT)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "HelpToMan.cmake: ${_var} is not set")
  endif()
endforeach()

# A windowed tool (qrnview) may open its application object before it reads
# its options; Qt's offscreen platform lets it print its help without a display.
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(
  COMMAND "${PROGRAM}" --help
  OUTPUT_VARIABLE _help
  ERROR_VARIABLE _err
  RESULT_VARIABLE _rc
  TIMEOUT 30)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${NAME} --help failed (${_rc}): ${_err}")
endif()

# troff escapes: backslashes first, then minus signs (a plain "-" may print as
# a hyphen that cannot be copied into a shell), then control characters at the
# start of a line.
function(_man_escape Text Out)
  string(REPLACE "\\" "\\e" Text "${Text}")
  string(REPLACE "-" "\\-" Text "${Text}")
  if(Text MATCHES "^[.']")
    set(Text "\\&${Text}")
  endif()
  set(${Out} "${Text}" PARENT_SCOPE)
endfunction()

# Semicolons would split the list of lines: they travel as a placeholder.
string(REPLACE ";" "<semicolon>" _help "${_help}")
string(REPLACE "\n" ";" _lines "${_help}")
set(_synopsis "")
set(_in_usage TRUE)
set(_summary "")
set(_body "")
set(_paragraph "")
set(_paragraph_done FALSE)
foreach(_line IN LISTS _lines)
  string(REPLACE "<semicolon>" ";" _line "${_line}")
  string(STRIP "${_line}" _stripped)
  # The usage: its first line, and the indented lines right after it (more
  # options, other forms of the command).
  if(_synopsis STREQUAL "")
    string(TOLOWER "${_stripped}" _lower)
    if(NOT _lower MATCHES "^usage: *${NAME}( |$)")
      message(FATAL_ERROR "${NAME} --help does not start with \"usage: ${NAME}\": ${_line}")
    endif()
    string(REGEX MATCH "^[ \t]*[Uu][Ss][Aa][Gg][Ee]: *" _prefix "${_line}")
    string(LENGTH "${_prefix}" _prefix_length)
    string(REGEX REPLACE "^[Uu][Ss][Aa][Gg][Ee]: *" "" _first "${_stripped}")
    _man_escape("${_first}" _synopsis)
    string(APPEND _synopsis "\n")
    continue()
  endif()
  if(_in_usage AND _line MATCHES "^[ \t]+[^ \t]")
    # Aligned under the first line as the program prints it, which loses
    # its "usage: " here.
    foreach(_ RANGE 1 ${_prefix_length})
      if(_line MATCHES "^ ")
        string(SUBSTRING "${_line}" 1 -1 _line)
      endif()
    endforeach()
    _man_escape("${_line}" _escaped)
    string(APPEND _synopsis "${_escaped}\n")
    continue()
  endif()
  set(_in_usage FALSE)
  # The summary is the first sentence of the first paragraph (its lines up
  # to a blank or indented one), without the full stop.
  if(NOT _paragraph_done)
    if(_stripped STREQUAL "" OR _line MATCHES "^[ \t]")
      set(_paragraph_done TRUE)
    else()
      string(APPEND _paragraph " ${_stripped}")
    endif()
  endif()
  _man_escape("${_line}" _escaped)
  string(APPEND _body "${_escaped}\n")
endforeach()
string(STRIP "${_paragraph}" _paragraph)
string(REGEX REPLACE "\\.( .*)?$" "" _summary "${_paragraph}")
# A help text ending in an empty line would leave an empty line in the page.
string(REGEX REPLACE "\n+$" "\n" _body "${_body}")
if(_summary STREQUAL "")
  message(FATAL_ERROR "${NAME} --help has no description after its usage line")
endif()

string(TOUPPER "${NAME}" _title)
_man_escape("${_summary}" _summary)
set(_page ".TH ${_title} 1 \"\" \"tumbler ${VERSION}\" \"User Commands\"
.SH NAME
${NAME} \\- ${_summary}
.SH SYNOPSIS
.nf
${_synopsis}.fi
.SH DESCRIPTION
.nf
${_body}.fi
")
file(WRITE "${OUTPUT}" "${_page}")
