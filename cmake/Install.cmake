# What `cmake --install` puts under the prefix: the two programs and fuzzy-filter, their manual
# pages (built from docs/*.scd when scdoc is installed), the example configuration file, shell
# completions for bash, zsh and fish, and the systemd user unit of the daemon. Test helpers,
# benchmarks and the screenshot tool stay in the build tree.
include(GNUInstallDirs)

# Where each shell looks for completions under the prefix; packagers may move them (Debian's zsh,
# for example, reads packaged completions from share/zsh/vendor-completions).
set(QUORLE_BASH_COMPLETION_DIR "${CMAKE_INSTALL_DATADIR}/bash-completion/completions"
    CACHE STRING "Directory for bash completions, relative to the prefix")
set(QUORLE_ZSH_COMPLETION_DIR "${CMAKE_INSTALL_DATADIR}/zsh/site-functions"
    CACHE STRING "Directory for zsh completions, relative to the prefix")
set(QUORLE_FISH_COMPLETION_DIR "${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d"
    CACHE STRING "Directory for fish completions, relative to the prefix")
set(QUORLE_SYSTEMD_USER_UNIT_DIR "lib/systemd/user"
    CACHE STRING "Directory for the systemd user unit, relative to the prefix")

install(TARGETS quorle quorlectl fuzzy-filter RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(completions ${PROJECT_SOURCE_DIR}/dist/completions)
foreach(program quorle quorlectl)
  install(FILES ${completions}/${program}.bash DESTINATION ${QUORLE_BASH_COMPLETION_DIR}
          RENAME ${program})
  install(FILES ${completions}/_${program} DESTINATION ${QUORLE_ZSH_COMPLETION_DIR})
  install(FILES ${completions}/${program}.fish DESTINATION ${QUORLE_FISH_COMPLETION_DIR})
endforeach()

# The example configuration, beside the documentation; `quorle --print-config` prints the same
# file, built into the program.
install(FILES ${PROJECT_SOURCE_DIR}/dist/config.example.ini DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Manual pages: the scdoc sources are the ones to edit; the roff pages are built from them.
find_program(SCDOC scdoc)
if(SCDOC)
  set(man_pages)
  foreach(page quorle.1 quorlectl.1)
    set(source ${PROJECT_SOURCE_DIR}/docs/${page}.scd)
    set(output ${CMAKE_BINARY_DIR}/man/${page})
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${SCDOC} < ${source} > ${output}
      DEPENDS ${source}
      COMMENT "Building the manual page ${page}")
    list(APPEND man_pages ${output})
  endforeach()
  add_custom_target(man ALL DEPENDS ${man_pages})
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "scdoc not found: the manual pages are not built or installed")
endif()

# The daemon's systemd user unit. @QUORLE_INSTALL_BINDIR@ in it is replaced at install time, so
# its ExecStart names the program where `cmake --install --prefix` put it.
set(unit ${PROJECT_SOURCE_DIR}/dist/systemd/quorle.service.in)
set(configured ${CMAKE_BINARY_DIR}/dist/quorle.service)
install(CODE "
  set(QUORLE_INSTALL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  if(NOT IS_ABSOLUTE \"\${QUORLE_INSTALL_BINDIR}\")
    set(QUORLE_INSTALL_BINDIR \"\${CMAKE_INSTALL_PREFIX}/\${QUORLE_INSTALL_BINDIR}\")
  endif()
  configure_file(\"${unit}\" \"${configured}\" @ONLY)")
install(FILES ${configured} DESTINATION ${QUORLE_SYSTEMD_USER_UNIT_DIR})

if(QUORLE_TESTS)
  # Installs this build tree into a temporary prefix and checks what lands there.
  if(SCDOC)
    set(man_pages_built ON)
  else()
    set(man_pages_built OFF)
  endif()
  add_test(NAME install_test
           COMMAND ${PROJECT_SOURCE_DIR}/dist/tests/install_test.sh ${PROJECT_SOURCE_DIR}
                   ${CMAKE_BINARY_DIR} ${man_pages_built})
  set_tests_properties(install_test PROPERTIES SKIP_RETURN_CODE 77)
endif()
