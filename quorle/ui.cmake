# The popup view and its tests; included from this directory's CMakeLists.txt.
target_sources(quorle_lib PRIVATE src/ui/popup.cpp)

if(QUORLE_TESTS)
  quorle_add_test(popup_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/popup_test.cpp)
  target_link_libraries(popup_test PRIVATE quorle_lib quorle_testing)
endif()
