# The search module of the launcher, the fuzzy-filter program that ranks standard input with it,
# and its tests. Included from quorle/CMakeLists.txt.
target_sources(quorle_lib PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src/search.cpp)

add_executable(fuzzy-filter ${CMAKE_CURRENT_SOURCE_DIR}/tools/fuzzy_filter.cpp)
quorle_project_target(fuzzy-filter)
target_link_libraries(fuzzy-filter PRIVATE quorle_lib CLI11::CLI11 Threads::Threads)

if(QUORLE_TESTS)
  quorle_add_test(search_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/search_test.cpp)
  target_link_libraries(search_test PRIVATE quorle_lib)
  add_dependencies(search_test fuzzy-filter)
endif()
