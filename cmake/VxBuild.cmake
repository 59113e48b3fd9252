# Shared build rules: warnings, sanitizers, tests, fuzzers, product libraries.
include(GNUInstallDirs)

# Rebuilds in CI and in several work trees share one compiler cache.
find_program(VX_CCACHE ccache)
if(VX_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_C_COMPILER_LAUNCHER ${VX_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${VX_CCACHE})
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

# lld links the large test programs several times faster than the default linker.
find_program(VX_LLD ld.lld)
if(VX_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Sanitizer builds are for reports, which need a file and a line, not variables: line tables
# only, and test programs without optimisation (their own code is glue around the code under
# test), halve the build. VX_FULL_DEBUG=ON keeps full debug information and optimised tests.
option(VX_FULL_DEBUG "Full debug information and optimised test programs in sanitizer builds" OFF)
if((VX_SANITIZE OR VX_TSAN) AND NOT VX_FULL_DEBUG)
  set(VX_QUICK_TESTS TRUE)
  add_compile_options(-g1)
endif()
add_compile_definitions($<$<CONFIG:Debug>:VX_TRACE_ENABLED=1>)

if(VX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(VX_TSAN)
  if(VX_SANITIZE)
    message(FATAL_ERROR "VX_TSAN and VX_SANITIZE exclude each other")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  # Qt and GLib built with ThreadSanitizer (scripts/tsan-libs) in place of the system's, whose
  # locks TSan cannot see. An old-style RPATH, because it also serves the libraries' own needs:
  # a system library that loads GLib (GStreamer) gets the prefix's too.
  set(VX_TSAN_LIBS "" CACHE PATH "Prefix of scripts/tsan-libs the TSan programs run with")
  if(VX_TSAN_LIBS)
    if(NOT EXISTS "${VX_TSAN_LIBS}/lib/libQt6Core.so.6" OR NOT EXISTS "${VX_TSAN_LIBS}/lib/libglib-2.0.so.0")
      message(FATAL_ERROR "VX_TSAN_LIBS=${VX_TSAN_LIBS} holds no Qt and GLib: run scripts/tsan-libs")
    endif()
    add_link_options(-Wl,--disable-new-dtags -Wl,-rpath,${VX_TSAN_LIBS}/lib)
  else()
    message(WARNING "VX_TSAN without VX_TSAN_LIBS: Qt's and GLib's own threads will report races")
  endif()
endif()

if(VX_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "VX_FUZZ needs clang")
endif()
if(VX_FUZZ)
  # Everything is built with coverage so the fuzzers see into the libraries.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if((VX_SANITIZE OR VX_FUZZ) AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # The two device families' libraries take the same records under their own names, and the
  # client calls either through one table of one family's types (the 32-bit layout is the same);
  # clang's check of a call's function type would stop every such call, g++ has no such check.
  # After the options above, which would turn it on again.
  add_compile_options(-fno-sanitize=function)
endif()

# The system libraries' lasting allocations, let pass by the leak check of every test, fuzz and
# bench program.
add_library(vx_system_leaks OBJECT ${CMAKE_SOURCE_DIR}/tests/environment/system_leaks.cpp)

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

if(VX_TESTS)
  find_package(GTest REQUIRED)
endif()

# vx_room_wanted(<room> <out>): false when the room, or a room it needs (VX_ROOM_NEEDS_<room>),
# is in VX_SKIP_ROOMS.
function(vx_room_wanted room out)
  set(wanted TRUE)
  if(room IN_LIST VX_SKIP_ROOMS)
    set(wanted FALSE)
  else()
    foreach(need IN LISTS VX_ROOM_NEEDS_${room})
      vx_room_wanted(${need} need_wanted)
      if(NOT need_wanted)
        set(wanted FALSE)
      endif()
    endforeach()
  endif()
  set(${out} ${wanted} PARENT_SCOPE)
endfunction()

# vx_room_library(<target> SOURCES ... [PUBLIC ...] [PRIVATE ...])
# A room's static archive. Other rooms see only its door, include/<room>/; its sources and the
# headers beside them stay private to it.
function(vx_room_library target)
  cmake_parse_arguments(R "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  add_library(${target} STATIC ${R_SOURCES})
  target_include_directories(${target}
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${R_PUBLIC} PRIVATE ${R_PRIVATE})
endfunction()

# A GoogleTest program's executable, unoptimised in sanitizer builds (VX_QUICK_TESTS).
function(vx_test_executable name)
  add_executable(${name} ${ARGN})
  set_property(GLOBAL APPEND PROPERTY VX_TEST_PROGRAMS ${name})
  if(VX_QUICK_TESTS)
    target_compile_options(${name} PRIVATE -O0)
  endif()
endfunction()

# vx_threaded_choice(<name> <threaded> <reason> <out>): every test program says whether it runs
# in the ThreadSanitizer stage: THREADED, or NOT_THREADED "<why>" (it starts no thread, or why it
# cannot run there). A program that says neither, or both, fails the configure step, so no
# threaded program stays out of that stage unseen. <out> is set to the ctest properties.
function(vx_threaded_choice name threaded reason out)
  if(threaded AND NOT "${reason}" STREQUAL "")
    message(FATAL_ERROR "${name}: THREADED and NOT_THREADED exclude each other")
  endif()
  if(NOT threaded AND "${reason}" STREQUAL "")
    message(FATAL_ERROR "${name}: say THREADED (it starts a thread, directly or through a "
      "library, and runs under ThreadSanitizer) or NOT_THREADED \"<why not>\"")
  endif()
  set(properties "")
  if(threaded AND VX_TESTS)
    set(properties LABELS threaded)
    set_property(GLOBAL APPEND PROPERTY VX_THREADED_TESTS ${name})
  endif()
  set(${out} ${properties} PARENT_SCOPE)
endfunction()

# vx_add_gtest(<name> THREADED|NOT_THREADED <why> [COST <seconds>] SOURCES ... [LIBS ...])
# A room's tests may also include the room's private headers. THREADED tests also run in the
# ThreadSanitizer build (label "threaded"; scripts/test builds the targets listed in
# threaded_tests.txt); see vx_threaded_choice. COST: about how long the program's longest test
# takes, so that a build without timings of its own (a fresh clone) starts it among the first,
# not last in a long tail. Each test suite is one ctest entry, "<name>.<Suite>", whose cases run
# in one process (see cmake/gtest_suites.py); OWN_PROCESS names the suites whose cases need a
# process each (state that lasts the whole process), "<name>.<Suite>.<Case>".
function(vx_add_gtest name)
  cmake_parse_arguments(T "THREADED" "COST;NOT_THREADED" "SOURCES;LIBS;OWN_PROCESS" ${ARGN})
  vx_threaded_choice(${name} "${T_THREADED}" "${T_NOT_THREADED}" properties)
  if(NOT VX_TESTS)
    return()
  endif()
  if(T_COST)
    list(APPEND properties COST ${T_COST})
  endif()
  vx_test_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${T_LIBS} vx_test_environment vx_system_leaks GTest::gtest
    GTest::gtest_main GTest::gmock Threads::Threads)
  # The entries are listed once the program is built; ctest reads them through an include file
  # written now, which gives them the properties all the program's entries share.
  set(listed ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${VX_PYTHON3} ${CMAKE_SOURCE_DIR}/cmake/gtest_suites.py
      --program $<TARGET_FILE:${name}> --prefix ${name}. --out ${listed}
      --list-var ${name}_TESTS --workdir ${CMAKE_BINARY_DIR} --timeout 120
      --own-process ${T_OWN_PROCESS}
    BYPRODUCTS ${listed} VERBATIM)
  set(shared ENVIRONMENT "VX_BINARY_DIR=${CMAKE_BINARY_DIR}"
    ENVIRONMENT_MODIFICATION "VX_SOURCE_DIR=set:${CMAKE_SOURCE_DIR}" ${properties})
  set(quoted "")
  foreach(word IN LISTS shared)
    string(APPEND quoted " [==[${word}]==]")
  endforeach()
  file(WRITE ${include} "if(EXISTS [==[${listed}]==])\n"
    "  include([==[${listed}]==])\n"
    "  if(${name}_TESTS)\n"
    "    set_tests_properties(\${${name}_TESTS} PROPERTIES${quoted})\n"
    "  endif()\n"
    "else()\n"
    "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()

# vx_add_netns_test(<name> THREADED|NOT_THREADED <why> SOURCES ... [LIBS ...]): a GoogleTest
# program run whole inside a test network namespace made for that run (tests/netns), for
# multicast and broadcast. Skipped where namespaces cannot be made; the program itself refuses to
# run in the root namespace (vx::testing::RequireTestNamespace). They still run one at a time, as
# when they shared one.
string(MD5 vx_netns_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${vx_netns_hash}" 0 10 vx_netns_hash)
set(VX_NETNS_NAME "vxtest-${vx_netns_hash}")
set(VX_NETNS_SCRIPT ${CMAKE_SOURCE_DIR}/tests/netns/netns.sh)
function(vx_add_netns_test name)
  cmake_parse_arguments(T "THREADED" "NOT_THREADED" "SOURCES;LIBS" ${ARGN})
  vx_threaded_choice(${name} "${T_THREADED}" "${T_NOT_THREADED}" properties)
  if(NOT VX_TESTS)
    return()
  endif()
  vx_test_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} vx_test_environment vx_system_leaks
    GTest::gtest GTest::gtest_main Threads::Threads)
  add_test(NAME ${name} COMMAND ${VX_NETNS_SCRIPT} run ${VX_NETNS_NAME} $<TARGET_FILE:${name}>
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77
    RESOURCE_LOCK vx_netns ENVIRONMENT "VX_BINARY_DIR=${CMAKE_BINARY_DIR}" ${properties})
endfunction()

# vx_add_fuzzer(<name> SOURCES ... [LIBS ...]): built only with VX_FUZZ.
function(vx_add_fuzzer name)
  if(NOT VX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${F_LIBS} vx_system_leaks)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY VX_FUZZERS ${name})
endfunction()

# vx_product_library(<name> PREFIX <export prefix> SOURCES ... [LIBS ...])
# A shared library that exports only the functions named <prefix>*, binding its own symbols
# first so engine classes carried by several libraries never bind across them.
function(vx_product_library name)
  cmake_parse_arguments(P "" "PREFIX" "SOURCES;LIBS" ${ARGN})
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  file(WRITE ${script} "{\n  global:\n    ${P_PREFIX}*;\n  local:\n    *;\n};\n")
  add_library(${name} SHARED ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${script})
  target_link_options(${name} PRIVATE -Wl,--version-script=${script} -Wl,-Bsymbolic)
  # clang leaves the sanitizer runtimes to the executable, so only plain builds can insist.
  if(NOT VX_FUZZ AND NOT ((VX_SANITIZE OR VX_TSAN) AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# vx_embed_resources(<target> MANIFEST <file> FUNCTION <ns::Name>): builds the resources the
# manifest lists into <target>; <ns::Name>() returns their vx::ResourceTable.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
function(vx_embed_resources target)
  cmake_parse_arguments(R "" "MANIFEST;FUNCTION" "" ${ARGN})
  set(script ${CMAKE_SOURCE_DIR}/cmake/embed_resources.py)
  execute_process(COMMAND ${Python3_EXECUTABLE} ${script} --list ${R_MANIFEST}
    OUTPUT_VARIABLE files RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot read the resource manifest ${R_MANIFEST}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${R_MANIFEST})
  string(MAKE_C_IDENTIFIER "${R_FUNCTION}" stem)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${stem}_resources.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${Python3_EXECUTABLE} ${script} ${R_MANIFEST} ${out} ${R_FUNCTION}
    DEPENDS ${script} ${R_MANIFEST} ${files}
    COMMENT "Embedding the resources of ${R_MANIFEST}" VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

# vx_relative_test_paths(): the paths the build hands the test programs (a library, a script,
# a folder of the tree, as NAME="<path>" definitions) become relative to the top of the build
# tree, which every test program runs in (tests/environment): an absolute path would make each
# clone's objects its own, and a fresh clone would compile every test again however warm the
# cache. Called once all rooms are added.
function(vx_relative_test_paths)
  get_property(programs GLOBAL PROPERTY VX_TEST_PROGRAMS)
  foreach(program IN LISTS programs)
    get_target_property(definitions ${program} COMPILE_DEFINITIONS)
    if(NOT definitions)
      continue()
    endif()
    set(relative "")
    foreach(definition IN LISTS definitions)
      if(definition MATCHES "^([A-Za-z_0-9]+)=\"(.*)\"$")
        set(name ${CMAKE_MATCH_1})
        set(value ${CMAKE_MATCH_2})
        string(FIND "${value}" "${CMAKE_SOURCE_DIR}/" in_source)
        string(FIND "${value}" "${CMAKE_BINARY_DIR}/" in_build)
        string(REGEX MATCH "^\\$<TARGET_FILE(_DIR)?:" built "${value}")
        if(in_source EQUAL 0 OR in_build EQUAL 0 OR built)
          set(definition "${name}=\"$<PATH:RELATIVE_PATH,${value},${CMAKE_BINARY_DIR}>\"")
        endif()
      endif()
      list(APPEND relative "${definition}")
    endforeach()
    set_property(TARGET ${program} PROPERTY COMPILE_DEFINITIONS "${relative}")
  endforeach()
endfunction()

# Test commands and simulators run Python; found once, before any room names it. Debian's
# interpreter first: it is what scripts/setup installs and starts fastest.
find_program(VX_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT VX_PYTHON3)
  find_program(VX_PYTHON3 python3 REQUIRED)
endif()
