# Registers GoogleTest programs with CTest: each program runs as one process, which keeps the sanitizers' start-up and
# the programs' static set-up to once per program. Cases that need a process of their own (they check what a process
# holds at its start) are named with FRESH as GoogleTest filter patterns; each runs alone and the rest skip them.
#
#   zk_gtest(<target> [FRESH <pattern>...] [ENVIRONMENT <var=value>...])
set(ZK_GTEST_RUNNER ${CMAKE_CURRENT_LIST_DIR}/run-gtest.sh)

function(zk_gtest target)
  cmake_parse_arguments(PARSE_ARGV 1 ZK "" "" "FRESH;ENVIRONMENT")
  set(filter "*")
  if(ZK_FRESH)
    list(JOIN ZK_FRESH ":" fresh)
    set(filter "*-${fresh}")
  endif()
  add_test(NAME ${target} COMMAND ${ZK_GTEST_RUNNER} $<TARGET_FILE:${target}> --gtest_filter=${filter})
  set(names ${target})
  foreach(pattern IN LISTS ZK_FRESH)
    add_test(NAME ${target}/${pattern} COMMAND ${ZK_GTEST_RUNNER} $<TARGET_FILE:${target}> --gtest_filter=${pattern})
    list(APPEND names ${target}/${pattern})
  endforeach()
  set_tests_properties(${names} PROPERTIES ENVIRONMENT "${ZK_ENVIRONMENT}" TIMEOUT 900)
endfunction()
