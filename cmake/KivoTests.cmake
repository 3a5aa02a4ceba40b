# kivo_add_tests(<target>): registers a GoogleTest binary with ctest four
# ways. Each test runs in a process of its own (the names gtest lists), and
# the binary runs whole: in order, shuffled with the fixed seeds 1 and 2,
# and shuffled with a seed taken from the clock. GoogleTest prints the seed
# it used ("Randomizing tests' orders with a seed of N"), so a failing order
# is run again with --gtest_shuffle --gtest_random_seed=N.
#   kivo_add_tests(<target> [RESET <function>] [TIMEOUT <seconds>])
# RESET names the reset of the highest layer the binary links
# (KIVOresetSupport ... KIVOresetLauncher): the binary then gets the test main
# that runs it before every test, and must not link GTest::gtest_main.
# TIMEOUT bounds each of the four runs (ctest's --timeout otherwise).
function(kivo_add_tests target)
  cmake_parse_arguments(T "" "RESET;TIMEOUT" "" ${ARGN})
  if(T_RESET)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/test_main.cpp)
    target_compile_definitions(${target} PRIVATE KIVO_TEST_RESET=${T_RESET})
  endif()
  if(T_TIMEOUT)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${T_TIMEOUT})
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
  endif()
  set(runs whole shuffled.1 shuffled.2 shuffled.random)
  add_test(NAME ${target}.whole COMMAND ${target})
  foreach(seed 1 2)
    add_test(NAME ${target}.shuffled.${seed} COMMAND ${target} --gtest_shuffle --gtest_random_seed=${seed})
  endforeach()
  add_test(NAME ${target}.shuffled.random COMMAND ${target} --gtest_shuffle --gtest_random_seed=0)
  if(T_TIMEOUT)
    foreach(run IN LISTS runs)
      set_tests_properties(${target}.${run} PROPERTIES TIMEOUT ${T_TIMEOUT})
    endforeach()
  endif()
endfunction()
