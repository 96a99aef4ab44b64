# Runs an issue executable with /txtfile in a fresh directory and compares
# the text it wrote with the expected file.
# -DEXE=... -DDIR=... -DOUT=NAME.TXT -DEXPECTED=...
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
set(ENV{ZTG_HOST} headless)
set(ENV{ZTG_STATE_DIR} ${DIR}/state)
execute_process(COMMAND ${EXE} /txtfile WORKING_DIRECTORY ${DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${EXE} /txtfile ended with ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${DIR}/${OUT} ${EXPECTED} RESULT_VARIABLE diff)
if(NOT diff EQUAL 0)
  message(FATAL_ERROR "${DIR}/${OUT} differs from ${EXPECTED}")
endif()
