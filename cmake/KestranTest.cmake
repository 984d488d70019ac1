# kestran_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>]
#                  [LAUNCHER <program>] [RESOURCE_LOCK <name>])
#
# Builds one GoogleTest executable and registers each of its tests with CTest.
# Label "nosan" keeps a test out of the sanitizer run (it loads code that was
# not built with the sanitizers, such as the Python host). LAUNCHER runs the
# test program (and its test listing) through another program, for example
# one that gives it a network namespace of its own. RESOURCE_LOCK keeps the
# tests that name the same lock from running at the same time.

# The lock of every test that loads the machine or would fail falsely on a
# loaded one: fault tests, end-to-end tests with Chromium, zero-loss UDP
# bursts, worker timing. Under `ctest -j` they never run beside each other,
# only beside quick tests. Name it with RESOURCE_LOCK in kestran_add_test,
# or set_tests_properties(... RESOURCE_LOCK ${KESTRAN_MACHINE_LOAD_LOCK}) for
# tests registered with add_test.
set(KESTRAN_MACHINE_LOAD_LOCK machine_load)
#
# Tests of the server (from kestrand/ and tests/kestrand/) also get the
# label "kestrand" and are built by the target kestrand_tests, so a build
# that only checks the server (the portable-path build) builds and runs
# just those.
include(GoogleTest)

if(NOT TARGET kestrand_tests)
  add_custom_target(kestrand_tests)
endif()

function(kestran_add_test name)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(ARG "" "LAUNCHER;RESOURCE_LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 at -O3 reports a false -Wrestrict in std::string's replace where
    # a test's many literals are inlined into one body ("x" + s, s = "x"): the
    # compiler's fault, so in tests it stays a warning (code outside tests
    # avoids the pattern instead).
    target_compile_options(${name} PRIVATE -Wno-error=restrict)
  endif()
  if(ARG_LAUNCHER)
    # gtest_discover_tests reads this property to prefix every test command.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${ARG_LAUNCHER}")
  endif()
  set(properties TIMEOUT 300)
  string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${PROJECT_SOURCE_DIR}/kestrand/" in_server)
  string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${PROJECT_SOURCE_DIR}/tests/kestrand/" in_server_e2e)
  if(in_server EQUAL 0 OR in_server_e2e EQUAL 0)
    list(APPEND ARG_LABELS kestrand)
    add_dependencies(kestrand_tests ${name})
  endif()
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  if(ARG_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
endfunction()
