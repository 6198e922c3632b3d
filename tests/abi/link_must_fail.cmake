# Configures SOURCE against the installed PREFIX in BUILD and builds it: the
# build must fail at the link, on the version script's CreateObjClass that the
# code does not define, and for no other reason.
foreach(var PREFIX SOURCE BUILD GENERATOR CXX_COMPILER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "link_must_fail.cmake: ${var} not set")
  endif()
endforeach()
file(REMOVE_RECURSE ${BUILD})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
                        -DCMAKE_PREFIX_PATH=${PREFIX} "-DCMAKE_CXX_FLAGS=${EXTRA_CXX_FLAGS}"
                        "-DCMAKE_MODULE_LINKER_FLAGS=${EXTRA_LINK_FLAGS}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring ${SOURCE} against ${PREFIX} failed:\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc EQUAL 0)
  message(FATAL_ERROR "${SOURCE} linked, though its factory is misnamed")
endif()
# GNU ld's words, then lld's.
if(NOT out MATCHES "CreateObjClass: undefined version: ZARQ_ABI_"
   AND NOT out MATCHES "symbol 'CreateObjClass' failed: symbol not defined")
  message(FATAL_ERROR "building ${SOURCE} failed, but not at the missing CreateObjClass:\n${out}")
endif()
message(STATUS "the link failed as it must: no CreateObjClass")
