# ICU for our programs; targets link `quorle_icu`.
#
# By default that is the shared libicuuc (and the ICU data library behind it), as a distribution
# ships it. With QUORLE_TRIMMED_ICU, ICU's code comes from the static archive and its data is cut
# down at build time to what we read (scripts/icu-data): no ICU shared library is loaded and no
# 30 MB data library is mapped at every popup start.
add_library(quorle_icu INTERFACE)

if(NOT QUORLE_TRIMMED_ICU)
  find_package(ICU REQUIRED COMPONENTS uc)
  target_link_libraries(quorle_icu INTERFACE ICU::uc)
  return()
endif()

find_package(ICU REQUIRED COMPONENTS uc data)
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

target_include_directories(quorle_icu INTERFACE ${ICU_INCLUDE_DIRS})
# The code archive first: it refers to the data symbol the data library defines.
target_link_libraries(quorle_icu INTERFACE ${ICU_UC_ARCHIVE} quorle_icu_data ${CMAKE_DL_LIBS}
                                           Threads::Threads)
