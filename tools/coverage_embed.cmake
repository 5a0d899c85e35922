# Writes a C++ source file that holds the text of a file, for the command to carry the
# coverage page's template and options within itself.
#   cmake -DINPUT=coverage.vl -DOUTPUT=coverage_vl.cpp -DFUNCTION=coverage_template_text -P coverage_embed.cmake
# HEADER (default coverage.h) is the header that declares the function.
if(NOT DEFINED HEADER)
  set(HEADER coverage.h)
endif()
file(READ ${INPUT} text)
set(delimiter "coverage_text")
string(FIND "${text}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the raw string delimiter )${delimiter}\"")
endif()
file(WRITE ${OUTPUT}.new
"// Made from ${INPUT} by coverage_embed.cmake; do not edit.
#include \"${HEADER}\"

std::string_view ht_cli::${FUNCTION}() {
  return R\"${delimiter}(${text})${delimiter}\";
}
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
