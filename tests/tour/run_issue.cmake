# Runs the issue headless and checks how it ended.
#   -DEXE=  the issue executable       -DARGS=  its arguments (a list)
#   -DSCRIPT=  a headless script, or empty for none
#   -DMACHINE=  NAME=VALUE settings of the machine (ZTG_...), separated by |
#   -DWORK=  a directory to run in (emptied first); its state lives there too
#   -DOUTPUT=  texts the output must contain, separated by |
#   -DFILE=  a file the run writes into WORK, and -DHAS / -DLACKS: texts the
#            file must and must not contain, separated by |
#   -DEXPECTED=  a directory of files the run must write into WORK, byte for
#            byte; WORK then holds nothing else but the state directory
foreach(list OUTPUT HAS LACKS MACHINE)
  string(REPLACE "|" ";" ${list} "${${list}}")
endforeach()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(env ZTG_HOST=headless ZTG_STATE_DIR=${WORK}/state ${MACHINE})
if(SCRIPT)
  list(APPEND env ZTG_SCRIPT=${SCRIPT})
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ${env} ${EXE} ${ARGS}
  WORKING_DIRECTORY ${WORK}
  RESULT_VARIABLE code
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the run ended with exit code ${code}\n${out}\n${err}")
endif()
foreach(line IN LISTS OUTPUT)
  string(FIND "${out}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the output lacks \"${line}\"\n${out}")
  endif()
endforeach()
if(FILE)
  if(NOT EXISTS ${WORK}/${FILE})
    message(FATAL_ERROR "the run wrote no ${FILE}")
  endif()
  file(READ ${WORK}/${FILE} text)
  foreach(line IN LISTS HAS)
    string(FIND "${text}" "${line}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${FILE} lacks \"${line}\"")
    endif()
  endforeach()
  foreach(line IN LISTS LACKS)
    string(FIND "${text}" "${line}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${FILE} holds \"${line}\", which it must not")
    endif()
  endforeach()
endif()
if(EXPECTED)
  file(GLOB expected_files RELATIVE ${EXPECTED} ${EXPECTED}/*)
  file(GLOB written RELATIVE ${WORK} ${WORK}/*)
  list(REMOVE_ITEM written state)
  list(SORT expected_files)
  list(SORT written)
  if(NOT written STREQUAL expected_files)
    message(FATAL_ERROR "the run wrote [${written}], not [${expected_files}]")
  endif()
  foreach(name IN LISTS expected_files)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/${name} ${EXPECTED}/${name}
                    RESULT_VARIABLE differs)
    if(differs)
      message(FATAL_ERROR "${name} differs from ${EXPECTED}/${name}")
    endif()
  endforeach()
endif()
