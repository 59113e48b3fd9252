# cmake -DVX_SOURCE_DIR=<tree> -DWORK=<folder> -P check.cmake
# Configures a one-program project with the shared build rules three ways: a test program that
# says neither THREADED nor NOT_THREADED "<why>", or says both, fails the configure step; one
# that says why not configures. The cases share one build folder: the compiler is found once,
# and each case's configure runs only the shared rules again.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/tests/environment)
file(TOUCH ${WORK}/tests/environment/system_leaks.cpp ${WORK}/program.cpp)
set(cases
  "gtest||fail" "gtest|NOT_THREADED \"starts no thread\"|pass" "gtest|THREADED NOT_THREADED \"x\"|fail"
  "netns_test||fail" "netns_test|THREADED|pass")
set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 kind)
  list(GET parts 1 choice)
  list(GET parts 2 expected)
  file(WRITE ${WORK}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)\nproject(choice CXX)\n"
    "set(VX_TESTS ON)\ninclude(${VX_SOURCE_DIR}/cmake/VxBuild.cmake)\n"
    "vx_add_${kind}(choice_tests ${choice} SOURCES program.cpp)\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK} -B ${WORK}/build -G Ninja
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
  if(status EQUAL 0)
    set(got pass)
  else()
    set(got fail)
  endif()
  if(NOT got STREQUAL expected)
    string(APPEND failures "vx_add_${kind}(choice_tests ${choice}): ${got}ed, should ${expected}\n${errors}\n")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "every test program says whether it is threaded")
