# Settings every target of ours shares: strict warnings as errors.
function(quorle_project_target target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wpedantic -Wshadow
                                           -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
                                           -Wnull-dereference -Wformat=2
                                           # designated initializers leave the rest at their defaults on purpose
                                           -Wno-missing-field-initializers
                                           # g++ 12 reports std::string insertions as overlapping
                                           # copies at -O2 (false positives in libstdc++ itself)
                                           -Wno-restrict)
endfunction()

# A GoogleTest executable whose cases CTest lists one by one. Extra arguments are the sources;
# link libraries with target_link_libraries afterwards.
function(quorle_add_test target)
  add_executable(${target} ${ARGN})
  quorle_project_target(${target})
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "QUORLE_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()
