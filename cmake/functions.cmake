# vurn_library(name SOURCES ... DEPS ...): one package's library.
function(vurn_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

# vurn_test(name SOURCES ... DEPS ...): a GoogleTest executable whose cases
# ctest lists one by one.
function(vurn_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gmock vurn_test_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()

# vurn_skipped_test(name reason): a test that this build cannot have, listed by
# ctest as skipped with the reason instead of missing without a word.
function(vurn_skipped_test name reason)
  add_test(NAME ${name} COMMAND sh -c "echo \"$1\"; exit 77" sh "${name} skipped: ${reason}")
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()
