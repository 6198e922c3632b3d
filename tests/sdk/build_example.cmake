# Installs the package into PREFIX (unless INSTALL is OFF: an earlier step did),
# then configures and builds the out-of-tree example SOURCE in BUILD against
# that prefix alone, as an engine team would.
foreach(var BUILD_TREE PREFIX SOURCE BUILD GENERATOR CXX_COMPILER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "build_example.cmake: ${var} not set")
  endif()
endforeach()
if(NOT DEFINED INSTALL)
  set(INSTALL ON)
endif()
file(REMOVE_RECURSE ${BUILD})
if(INSTALL)
  file(REMOVE_RECURSE ${PREFIX})
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_TREE} --prefix ${PREFIX} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "installing the package into ${PREFIX} failed")
  endif()
  foreach(needed include/zarq/zarQHost.h include/zarq/zarQVersion.h lib/cmake/zarq/zarqConfig.cmake
                 lib/pkgconfig/zarq.pc lib/libzarq_framework.a lib/zarq/wp_flamer.so
                 lib/zarq/wp_flamer.params.json share/zarq/cmake/zarqParamDescribe.cpp)
    if(NOT EXISTS ${PREFIX}/${needed})
      message(FATAL_ERROR "the installed package has no ${needed}")
    endif()
  endforeach()
  if(EXISTS ${PREFIX}/include/zarq/internal)
    message(FATAL_ERROR "private headers were installed")
  endif()
endif()
# The same compiler as the package, so sanitizer runtimes and ABI match.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
                        -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_BUILD_TYPE=RelWithDebInfo
                        "-DCMAKE_CXX_FLAGS=${EXTRA_CXX_FLAGS}" "-DCMAKE_MODULE_LINKER_FLAGS=${EXTRA_LINK_FLAGS}"
                        "-DCMAKE_EXE_LINKER_FLAGS=${EXTRA_LINK_FLAGS}"
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring ${SOURCE} against ${PREFIX} failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building ${SOURCE} failed")
endif()
# A weapon with a parameter table gets its description file beside it, made
# by the installed package's generator.
file(READ ${SOURCE}/CMakeLists.txt example_cmake)
string(FIND "${example_cmake}" "PARAM_TABLE" with_table)
file(GLOB described ${BUILD}/*.params.json)
if(NOT with_table EQUAL -1 AND NOT described)
  message(FATAL_ERROR "building ${SOURCE} made no .params.json beside the plug-in")
endif()
foreach(file ${described})
  file(READ ${file} text)
  string(JSON count LENGTH "${text}" params)
  if(count LESS 11)
    message(FATAL_ERROR "${file} lists ${count} parameters, fewer than the weapon base's and its own")
  endif()
endforeach()
