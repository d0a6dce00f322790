# The control socket, its server and the daemon loop: sources, tests and the user service.
target_sources(quorle_lib PRIVATE src/ipc/protocol.cpp src/ipc/server.cpp src/daemon.cpp)

if(QUORLE_TESTS)
  # The protocol, the queue and the server in this process, on real sockets.
  quorle_add_test(ipc_server_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/ipc_server_test.cpp)
  target_link_libraries(ipc_server_test PRIVATE quorle_lib quorle_testing)

  # The daemon as users start it: `quorle --daemon` with a private runtime directory.
  quorle_add_test(daemon_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/daemon_test.cpp)
  target_link_libraries(daemon_test PRIVATE quorle_lib quorle_testing)
  add_dependencies(daemon_test quorle)
endif()

# The user service, pointing at the installed program.
include(GNUInstallDirs)
set(QUORLE_INSTALL_BINDIR ${CMAKE_INSTALL_FULL_BINDIR})
configure_file(${PROJECT_SOURCE_DIR}/dist/systemd/quorle.service.in
               ${CMAKE_BINARY_DIR}/dist/systemd/quorle.service @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/dist/systemd/quorle.service DESTINATION lib/systemd/user)

if(QUORLE_BENCHMARKS)
  # Measures a running daemon from outside: round trips, a burst of clients, idle cost.
  add_executable(daemon-bench bench/daemon_bench.cpp)
  quorle_project_target(daemon-bench)
  target_link_libraries(daemon-bench PRIVATE quorle_lib)
  set_target_properties(daemon-bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
