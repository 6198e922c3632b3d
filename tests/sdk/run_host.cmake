# Runs the README's host example on the installed flamer: it must exit 0 and
# print that the crate was hit and nothing was left.
foreach(var HOST PLUGIN)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_host.cmake: ${var} not set")
  endif()
endforeach()
execute_process(COMMAND ${HOST} ${PLUGIN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
message(STATUS "${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the host exited with ${rc}")
endif()
foreach(expected "engine [0-9]+\\.[0-9]+\\.[0-9]+, ABI ${ABI}\n" "most sprites in a frame: [1-9][0-9]*\n"
                 "damage messages to the crate: [1-9][0-9]*\n" "tracker blocks left: 0\n")
  if(NOT out MATCHES "${expected}")
    message(FATAL_ERROR "the host's output lacks \"${expected}\"")
  endif()
endforeach()
