# kestran_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>]
#                  [LAUNCHER <program>] [RESOURCE_LOCK <name>])
#
# Builds one GoogleTest executable and registers each of its tests with CTest.
# Label "nosan" keeps a test out of the sanitizer run (it loads code that was
# not built with the sanitizers, such as the Python host). LAUNCHER runs the
# test program (and its test listing) through another program, for example
# one that gives it a network namespace of its own. RESOURCE_LOCK keeps the
# tests that name the same lock from running at the same time.
include(GoogleTest)

# The lock of every test that loads the machine or would fail falsely on a
# loaded one: fault tests, end-to-end tests with Chromium, zero-loss UDP
# bursts, worker timing. Under `ctest -j` they never run beside each other,
# only beside quick tests. Name it with RESOURCE_LOCK in kestran_add_test,
# or set_tests_properties(... RESOURCE_LOCK ${KESTRAN_MACHINE_LOAD_LOCK}) for
# tests registered with add_test.
set(KESTRAN_MACHINE_LOAD_LOCK machine_load)

function(kestran_add_test name)
  cmake_parse_arguments(ARG "" "LAUNCHER;RESOURCE_LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(ARG_LAUNCHER)
    # gtest_discover_tests reads this property to prefix every test command.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${ARG_LAUNCHER}")
  endif()
  set(properties TIMEOUT 300)
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  if(ARG_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
endfunction()
