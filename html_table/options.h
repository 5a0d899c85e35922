// Table options: the optional third input of a call.
#ifndef HT_HTML_TABLE_OPTIONS_H
#define HT_HTML_TABLE_OPTIONS_H

#include <cstdint>

#include "host/vx.h"
#include "utils/strutils.h"

/// Slots of the row and column settings; at most 99 of them are filled.
constexpr int MAX_FORMAT_ENTRIES = 100;

struct TableOptions {
  StringBuffer tableAttributes;               // "table"
  std::int32_t textSize;                      // "textSize"
  std::int32_t rowSize[MAX_FORMAT_ENTRIES];   // "size" of each of "rows"
  StringBuffer rowAlign[MAX_FORMAT_ENTRIES];  // "align" of each of "rows"
  std::int32_t rowCount;                      // number of "rows"
  std::int32_t colWidth[MAX_FORMAT_ENTRIES];  // "width" of each of "cols"
  std::int32_t colSize[MAX_FORMAT_ENTRIES];   // "size" of each of "cols"
  StringBuffer colAlign[MAX_FORMAT_ENTRIES];  // "align" of each of "cols"
  std::int32_t colCount;                      // number of "cols"
  StringBuffer imageDir;                      // "imageDir"
  std::uint8_t useRowGroups;                  // "useRowGroups"; reset in every call
  std::uint8_t twoColorBarGraphs;             // "twoColorBarGraphs"; kept across calls
  std::uint8_t barGraphBorder;                // "barGraphBorder"; kept across calls
};

/// The options of the current call. twoColorBarGraphs is on at load.
extern TableOptions gTableOptions;

/// Zeroes the fields from tableAttributes to colCount (their buffers were released by
/// release_options at the end of the previous call).
void clear_table_options();

/// Reads an options structure into gTableOptions. Does not return when the options
/// fail a check (not a structure, 100 or more "rows" or "cols", a text option that is
/// not text); the keys read before keep what they set.
void read_options(const vxArray *options);

/// Copies the text of a char array into target. Does not return for other arrays.
void copy_string_option(const vxArray *array, StringBuffer *target);

/// Releases the buffers of imageDir, tableAttributes, rowAlign and colAlign.
void release_options();

/// A real as a whole number: truncated toward zero to 64 bits (NaN, the infinities and
/// reals beyond the range give 0), of which the low 32 bits are kept.
std::int32_t whole_number(double x);

#endif
