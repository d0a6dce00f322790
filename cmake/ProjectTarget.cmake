# Settings every target of ours shares: strict warnings, which stop the build only when
# QUORLE_WERROR is on (scripts/dev and CI turn it on; a packager's compiler may know warnings
# ours does not).
function(quorle_project_target target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
                                           -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
                                           -Wnull-dereference -Wformat=2
                                           # designated initializers leave the rest at their defaults on purpose
                                           -Wno-missing-field-initializers
                                           # g++ 12 reports std::string insertions as overlapping
                                           # copies at -O2 (false positives in libstdc++ itself)
                                           -Wno-restrict)
  if(QUORLE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# A GoogleTest executable whose cases CTest lists one by one. Extra arguments are the sources;
# link libraries with target_link_libraries afterwards.
function(quorle_add_test target)
  add_executable(${target} ${ARGN})
  quorle_project_target(${target})
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gtest_main)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "QUORLE_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()
