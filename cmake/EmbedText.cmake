# Writes a C++ header that holds a file's bytes, so that a program prints the file exactly as the
# source tree has it, with no copy to keep in step. Run at build time (cmake -P):
#
#   cmake -DINPUT=FILE -DOUTPUT=HEADER -DNAME=IDENTIFIER -P EmbedText.cmake
#
# The header defines `quorle::embedded::IDENTIFIER`, a std::string_view of the bytes.
foreach(variable INPUT OUTPUT NAME)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "EmbedText.cmake: ${variable} is not set")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
# Each byte as a character literal, sixteen to a line.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('[^']+',){16})" "\\1\n    " bytes "${bytes}")

file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT} at build time by cmake/EmbedText.cmake.
#pragma once

#include <string_view>

namespace quorle::embedded {

inline constexpr char ${NAME}_bytes[] = {
    ${bytes}'\\0'};
inline constexpr std::string_view ${NAME}{${NAME}_bytes, ${size}};

}  // namespace quorle::embedded
")
# Unchanged content keeps its time stamp, so what includes it is not rebuilt.
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
