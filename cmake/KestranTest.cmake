# kestran_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>]
#                  [LAUNCHER <program>] [RESOURCE_LOCK <name>])
#
# Builds one GoogleTest executable and registers each of its tests with CTest.
# Label "nosan" keeps a test out of the sanitizer run (it loads code that was
# not built with the sanitizers, such as the Python host). LAUNCHER runs the
# test program (and its test listing) through another program, for example
# one that gives it a network namespace of its own. RESOURCE_LOCK keeps the
# tests that name the same lock from running at the same time (tests that
# load the machine and time what they see).
include(GoogleTest)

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
