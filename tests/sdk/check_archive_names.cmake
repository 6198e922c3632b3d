# check_archive_names.cmake - every global name the framework archive defines
# is the framework's own (zar-prefixed, or in its namespace) or one a public
# header declares: no internal helper under a plain name that a host or
# plug-in of its own could meet at link time.
# -DARCHIVE=<libzarq_framework.a> -DHEADERS=<folder of the public headers>
foreach(var ARCHIVE HEADERS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_archive_names.cmake: ${var} not set")
  endif()
endforeach()
find_program(NM nm REQUIRED)
execute_process(COMMAND ${NM} -C --defined-only ${ARCHIVE} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm ${ARCHIVE} failed")
endif()
file(GLOB headers ${HEADERS}/*.h)
set(declared "")
foreach(header ${headers})
  file(READ ${header} text)
  string(APPEND declared "${text}")
endforeach()
string(REPLACE "\n" ";" lines "${listing}")
set(plain "")
foreach(line ${lines})
  # Global definitions only: text, data, read-only, bss, weak and unique symbols.
  if(NOT line MATCHES "^[0-9a-f]+ [TDRBVWu] (.*)$")
    continue()
  endif()
  set(symbol "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "^(typeinfo name for|typeinfo for|vtable for|VTT for|guard variable for) " "" symbol "${symbol}")
  string(REGEX REPLACE "\\(.*$" "" name "${symbol}")
  string(REGEX REPLACE "^.* " "" name "${name}")
  # The standard library's own instantiations are not the framework's names.
  # Names beginning with two underscores are the compiler's own (e.g. sanitizer records).
  if(symbol MATCHES "^([^(]* )?(std|__gnu_cxx)::" OR symbol MATCHES "^__" OR name MATCHES "^zar"
     OR symbol MATCHES "operator (new|delete)")
    continue()
  endif()
  string(FIND "${declared}" "${name}(" at)
  if(at EQUAL -1)
    list(APPEND plain "${symbol}")
  endif()
endforeach()
if(plain)
  list(REMOVE_DUPLICATES plain)
  string(REPLACE ";" "\n  " plain "${plain}")
  message(FATAL_ERROR "${ARCHIVE} defines names no public header declares:\n  ${plain}")
endif()
