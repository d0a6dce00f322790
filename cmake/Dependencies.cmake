# Third-party libraries, all from Debian 12 packages (scripts/dev installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(CLI11 REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc data)

pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-randr)
# XTEST types keys in the tests and the benchmarks.
pkg_check_modules(XCB_XTEST REQUIRED IMPORTED_TARGET xcb-xtest)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(PANGO REQUIRED IMPORTED_TARGET pango pangocairo)
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0 gobject-2.0)

if(QUORLE_TESTS)
  find_package(GTest REQUIRED)
endif()
if(QUORLE_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
