# mktune on a source with an unknown note: exit status 1 and the message
# names the file, the line and the rule.
file(WRITE ${DIR}/bad.tune "name: Bad\norder: 0\npattern 0\n00 | H-4 .. ...\nend\n")
execute_process(COMMAND ${MKTUNE} ${DIR}/bad.tune -o ${DIR}/bad.mod RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "exit status ${rc}, expected 1")
endif()
if(NOT err MATCHES "bad.tune:4: unknown note 'H-4'")
  message(FATAL_ERROR "message: ${err}")
endif()
if(EXISTS ${DIR}/bad.mod)
  message(FATAL_ERROR "a module was written")
endif()
