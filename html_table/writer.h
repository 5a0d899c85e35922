// The table writer: values become cells of the current row.
#ifndef HT_HTML_TABLE_WRITER_H
#define HT_HTML_TABLE_WRITER_H

#include <cstdint>

#include "html_table/values.h"
#include "utils/strutils.h"

/// The HTML of the run.
extern StringBuffer gOutHtml;
/// Cells written into the current row; 0 when no row is open.
extern std::int32_t cellsInRow;
/// Rows finished so far.
extern std::int32_t rowIndex;
/// The largest cellsInRow of any finished row.
extern std::int32_t maxRowCells;
/// Rows opened while set get the red background.
extern bool redRows;
/// Font size chosen by the latest open_cell; 0: no font element.
extern std::int32_t cellFontSize;

/// Writes a value as zero, one or more cells of the current row, opening the row when
/// none is open. A value that is none writes nothing. The caller keeps the value.
/// Does not return for a value that cannot be written.
void write_value(const DataValue *value, std::int32_t colspan, const char *align);

/// Ends the current row (" </tr>\n"), even an empty one.
void end_row();

/// Ends the open row, and with useRowGroups set separates the row groups.
void new_row_group();

/// A cell's opening text with the settings of its column, and its closing text.
void open_cell(std::int32_t colspan, const char *align);
void close_cell();

/// Appends an integer in decimal to a buffer.
void append_int(StringBuffer *buffer, std::int32_t n);

#endif
