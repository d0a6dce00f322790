# Whether `quorle` gets the compact layout (QUORLE_COMPACT_BINARY; README, Build options; the
# figures are in docs/performance.md): every function compiled into a section of its own, the
# ones a popup runs gathered at the start of the code by a linker script that
# scripts/popup-layout writes at link time from quorle/popup-code.txt, and relative relocations
# packed where the linker and the C library can.
#
# AUTO, the default, lays the program out where this toolchain can and keeps the plain layout
# otherwise, silently: a packager's build never fails because of it, and a name the list holds
# that the code no longer has is only a warning. ON requires the layout and fails the link on
# such a name (what CI builds, the `compact` preset). Sets quorle_compact_layout,
# quorle_compact_check and quorle_packed_relocations for quorle/CMakeLists.txt.
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)

set(quorle_compact_layout OFF)
set(quorle_compact_check OFF)
set(quorle_packed_relocations OFF)

# Sets `reason` to why this build cannot have the layout, or leaves it empty.
function(quorle_compact_layout_blocker)
  set(reason "" PARENT_SCOPE)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
  if(CMAKE_INTERPROCEDURAL_OPTIMIZATION OR
     "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type}}" MATCHES "-flto")
    # The objects hold no machine code to find the functions in.
    set(reason "link-time optimisation" PARENT_SCOPE)
    return()
  endif()
  find_program(QUORLE_CXXFILT NAMES ${_CMAKE_TOOLCHAIN_PREFIX}c++filt c++filt)
  find_program(QUORLE_BASH bash)
  find_program(QUORLE_AWK awk)
  foreach(tool CMAKE_READELF QUORLE_CXXFILT QUORLE_BASH QUORLE_AWK)
    if(NOT ${tool})
      set(reason "no ${tool}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  # A linker that reads the script: one function gathered into a section before .text.
  set(script ${CMAKE_BINARY_DIR}/CMakeFiles/quorle-layout-probe.ld)
  file(WRITE ${script} "SECTIONS { .text.popup : { *(.text.startup .text.startup.*) "
                       "*(.text._Z12layout_probev) } } INSERT BEFORE .text;\n")
  set(CMAKE_REQUIRED_FLAGS -ffunction-sections)
  set(CMAKE_REQUIRED_LINK_OPTIONS -Wl,-T,${script})
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_compiles("int layout_probe() { return 1; }\nint main() { return layout_probe(); }"
                            QUORLE_LINKER_TAKES_LAYOUT)
  if(NOT QUORLE_LINKER_TAKES_LAYOUT)
    set(reason "a linker that does not take the linker script (gold, say)" PARENT_SCOPE)
  endif()
endfunction()

if(QUORLE_SANITIZE OR QUORLE_TSAN OR NOT QUORLE_COMPACT_BINARY)
  # The sanitizer builds keep the plain layout: they are for tests, not for memory.
  return()
endif()
quorle_compact_layout_blocker()
if(reason)
  if(QUORLE_COMPACT_BINARY STREQUAL "AUTO")
    message(STATUS "quorle keeps the plain layout: ${reason}")
    return()
  endif()
  message(FATAL_ERROR "QUORLE_COMPACT_BINARY=ON, but this build cannot have it: ${reason}")
endif()
set(quorle_compact_layout ON)
if(NOT QUORLE_COMPACT_BINARY STREQUAL "AUTO")
  set(quorle_compact_check ON)
endif()
add_compile_options(-ffunction-sections)
# Packed relative relocations need binutils 2.38 and glibc 2.36.
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" QUORLE_LINKER_PACKS_RELOCATIONS)
set(quorle_packed_relocations ${QUORLE_LINKER_PACKS_RELOCATIONS})
