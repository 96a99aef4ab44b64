# add_issue(NAME MANIFEST): the issue executable NAME, the magazine compiled
# with the constants mkissue writes from MANIFEST, the archive appended to the
# linked file (so its size minus ArchiveLength is the archive base).
set(ZTG_ADD_ISSUE_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "")

function(add_issue name manifest)
  get_filename_component(manifest ${manifest} ABSOLUTE)
  set(dir ${CMAKE_BINARY_DIR}/issues/${name})
  add_custom_command(
    OUTPUT ${dir}/archive.bin ${dir}/issue_constants.cpp
    COMMAND mkissue build ${manifest} -o ${dir} --depfile ${dir}/issue.d --no-program
    DEPENDS mkissue ${manifest}
    DEPFILE ${dir}/issue.d
    COMMENT "Building issue ${name} from ${manifest}"
    VERBATIM)
  add_executable(${name} ${PROJECT_SOURCE_DIR}/src/main.cpp ${dir}/issue_constants.cpp)
  foreach(lib ztg_mag ztg_host ztg_vpc ztg_fontdata)
    if(TARGET ${lib})
      target_link_libraries(${name} PRIVATE ${lib})
    endif()
  endforeach()
  ztg_warnings(${name})
  # The linker writes a fresh file each time, so appending once per link is right.
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:${name}> -DARCHIVE=${dir}/archive.bin
            -P ${ZTG_ADD_ISSUE_DIR}/AppendArchive.cmake
    VERBATIM)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${dir}/archive.bin)
endfunction()
