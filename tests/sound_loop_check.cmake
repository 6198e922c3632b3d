# The committed flame loop is what its generator writes, byte for byte.
# cmake -DGENERATOR=flamer-make-sound -DOUT=scratch.wav -DCOMMITTED=data/sounds/flamer_loop.wav -P sound_loop_check.cmake
execute_process(COMMAND ${GENERATOR} --out ${OUT} RESULT_VARIABLE status ERROR_VARIABLE error)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${GENERATOR} failed (${status}): ${error}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${COMMITTED} RESULT_VARIABLE differs)
file(REMOVE ${OUT})
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "${COMMITTED} is not what ${GENERATOR} writes: run it with --out ${COMMITTED} and commit the file")
endif()
