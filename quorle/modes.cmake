# The desktop-application and script modes: sources, their libraries, tests and benchmark.
target_sources(quorle_lib PRIVATE src/modes/drun.cpp src/modes/script.cpp)
target_link_libraries(quorle_lib PUBLIC PkgConfig::GLIB quorle_icu)

if(QUORLE_TESTS)
  quorle_add_test(modes_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/drun_test.cpp
                  ${CMAKE_CURRENT_SOURCE_DIR}/tests/script_test.cpp)
  target_link_libraries(modes_test PRIVATE quorle_lib quorle_testing)
endif()

if(QUORLE_BENCHMARKS)
  add_executable(drun_bench bench/drun_bench.cpp)
  quorle_project_target(drun_bench)
  target_link_libraries(drun_bench PRIVATE quorle_lib benchmark::benchmark)
  set_target_properties(drun_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
