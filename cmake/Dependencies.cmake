# Third-party libraries, all from Debian 12 packages (scripts/dev installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(CLI11 REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
# Logging and formatting are compiled into our programs (their header-only forms): as shared
# libraries they were two more libraries, and the C++ runtime behind them, to load at every
# popup start.
add_library(quorle_spdlog INTERFACE)
target_compile_definitions(quorle_spdlog INTERFACE SPDLOG_FMT_EXTERNAL)
target_link_libraries(quorle_spdlog INTERFACE fmt::fmt-header-only Threads::Threads)
include(${CMAKE_CURRENT_LIST_DIR}/Icu.cmake)

pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-randr)
# The server's keyboard map, for the layout a user types with.
pkg_check_modules(XKBCOMMON_X11 REQUIRED IMPORTED_TARGET xkbcommon-x11 xkbcommon xcb-xkb)
# XTEST types keys in the tests and the benchmarks.
pkg_check_modules(XCB_XTEST REQUIRED IMPORTED_TARGET xcb-xtest)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
# pangoft2 and fontconfig, which pangocairo loads anyway, tell which font a family resolves to.
pkg_check_modules(PANGO REQUIRED IMPORTED_TARGET pango pangocairo pangoft2 fontconfig)
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0 gobject-2.0)
# SVG icons (PNG ones are cairo's): the headers at build time, the library opened when the first
# SVG is drawn.
pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET librsvg-2.0)

if(QUORLE_TESTS)
  find_package(GTest REQUIRED)
endif()
# From here on QUORLE_BENCHMARKS is ON or OFF: AUTO turns into whether Google Benchmark is there.
if(QUORLE_BENCHMARKS STREQUAL "AUTO")
  find_package(benchmark QUIET)
  if(benchmark_FOUND)
    set(QUORLE_BENCHMARKS ON)
  else()
    set(QUORLE_BENCHMARKS OFF)
    message(STATUS "Google Benchmark not found: the benchmarks are not built")
  endif()
elseif(QUORLE_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
