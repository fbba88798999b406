# Fails when a test source sits where no target builds it: a .c or .cpp
# under TESTS_DIR missing from BUILT (the sources of every target under
# tests/, written when the build was configured), or any file in a folder
# the tests have left (unit/, integration/ and the rest before the tests
# mirrored the source tree); and a file name found twice under TESTS_DIR
# (but CMakeLists.txt and the fuzz corpora), so that a name says one file.
#   cmake -DTESTS_DIR=... -DBUILT=... -P built_sources.cmake
cmake_minimum_required(VERSION 3.20)
file(STRINGS ${BUILT} built)
file(GLOB_RECURSE sources LIST_DIRECTORIES false ${TESTS_DIR}/*.cpp ${TESTS_DIR}/*.c)
set(stray "")
foreach(s ${sources})
  if(NOT s IN_LIST built)
    list(APPEND stray ${s})
  endif()
endforeach()
foreach(old unit integration data cli browser faults layers)
  file(GLOB_RECURSE left LIST_DIRECTORIES false ${TESTS_DIR}/${old}/*)
  list(APPEND stray ${left})
endforeach()
list(REMOVE_DUPLICATES stray)

file(GLOB_RECURSE files LIST_DIRECTORIES false ${TESTS_DIR}/*)
set(seen "")
set(twice "")
foreach(f ${files})
  get_filename_component(name ${f} NAME)
  if(name STREQUAL "CMakeLists.txt" OR f MATCHES "/fuzz/corpus/")
    continue()
  endif()
  if(name IN_LIST seen)
    list(APPEND twice ${f})
  endif()
  list(APPEND seen ${name})
endforeach()
if(twice)
  list(JOIN twice "\n  " lines)
  message(SEND_ERROR "file names found twice under tests/ (give each its own name):\n  ${lines}")
endif()
if(stray)
  list(JOIN stray "\n  " lines)
  message(SEND_ERROR "test sources that no target builds (put them where tests/'s layout says, "
                      "see README.md, Layout, and reconfigure):\n  ${lines}")
endif()
