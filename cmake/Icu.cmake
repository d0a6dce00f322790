# ICU for our programs: its code from the static archive, its data cut down at build time to what
# we read (scripts/icu-data), so no ICU shared library is loaded and no 30 MB data package is
# linked. Targets link `quorle_icu`.
find_library(ICU_UC_ARCHIVE NAMES libicuuc.a REQUIRED)
find_library(ICU_DATA_ARCHIVE NAMES libicudata.a REQUIRED)
find_program(ICUPKG icupkg PATHS /usr/sbin REQUIRED)
find_program(GENCCODE genccode PATHS /usr/sbin REQUIRED)
string(REGEX MATCH "^[0-9]+" ICU_MAJOR_VERSION "${ICU_VERSION}")

set(QUORLE_ICU_DATA ${CMAKE_BINARY_DIR}/icu-data/icudt${ICU_MAJOR_VERSION}l_dat.S)
add_custom_command(
  OUTPUT ${QUORLE_ICU_DATA}
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/icu-data ${ICU_DATA_ARCHIVE} ${ICU_MAJOR_VERSION}
          ${CMAKE_BINARY_DIR}/icu-data
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/icu-data ${ICU_DATA_ARCHIVE}
  COMMENT "Cutting ICU's data down to the grapheme break rules"
  VERBATIM)
add_library(quorle_icu_data STATIC ${QUORLE_ICU_DATA})

add_library(quorle_icu INTERFACE)
target_include_directories(quorle_icu INTERFACE ${ICU_INCLUDE_DIRS})
# The code archive first: it refers to the data symbol the data library defines.
target_link_libraries(quorle_icu INTERFACE ${ICU_UC_ARCHIVE} quorle_icu_data ${CMAKE_DL_LIBS}
                                           Threads::Threads)
