# cmake -DEXE=... -DARCHIVE=... -P AppendArchive.cmake: appends the archive's
# bytes to the linked executable.
execute_process(COMMAND sh -c "cat \"$1\" >> \"$2\"" sh ${ARCHIVE} ${EXE} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot append ${ARCHIVE} to ${EXE}")
endif()
