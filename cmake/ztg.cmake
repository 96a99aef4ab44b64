# Warnings as errors for our own code.
function(ztg_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-unused-parameter)
endfunction()

# A static library from every .cpp in the listed folders (relative to the
# current source dir) but the excluded files. Does nothing when there is no
# source yet.
function(ztg_glob_library name)
  cmake_parse_arguments(A "" "" "DIRS;DEPS;EXCLUDE" ${ARGN})
  set(srcs)
  foreach(d ${A_DIRS})
    file(GLOB s CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp)
    list(APPEND srcs ${s})
  endforeach()
  foreach(x ${A_EXCLUDE})
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${x})
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
    ztg_warnings(${name})
  endif()
endfunction()

# GCC 12 at -O3 reports impossible overlaps and overreads inside the
# standard library's inlined string and algorithm code (known false
# alarms). In the listed files of the current folder that warning stays a
# warning: ztg_gcc_false_alarm(restrict a.cpp b.cpp).
function(ztg_gcc_false_alarm warning)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -Wno-error=${warning})
  endif()
endfunction()
