// The table writer: cells with their column's settings, rows and row groups.
#include "html_table/writer.h"

#include <charconv>
#include <cstring>

#include "html_table/element.h"
#include "html_table/options.h"

// Turns values into HTML table cells appended to one global buffer, with the row state kept in the
// globals beside it. write_value opens a row when cellsInRow is 0, then passes each text through
// open_cell, the content and close_cell. The row stays open across calls until end_row or
// new_row_group closes it and finish_row updates the counters.
StringBuffer gOutHtml;
std::int32_t cellsInRow = 0;
std::int32_t rowIndex = 0;
std::int32_t maxRowCells = 0;
bool redRows = false;
std::int32_t cellFontSize = 0;

void append_int(StringBuffer *buffer, std::int32_t n) {
  char text[16];
  // to_chars writes no terminator, so one byte is held back for it; the longest value,
  // -2147483648, needs 11 characters.
  char *end = std::to_chars(text, text + sizeof text - 1, n).ptr;
  *end = '\0';
  strbuf_append_n(buffer, text, static_cast<std::size_t>(end - text));
}

namespace {

// The cell's column: its place in the row, capped at the last configured column; -1
// when no column is configured.
std::int32_t current_column() {
  const std::int32_t count = gTableOptions.colCount;
  // With 3 columns configured, cells 0 to 4 use columns 0, 1, 2, 2, 2.
  return cellsInRow < count ? cellsInRow : count - 1;
}

// Ends the row in the counters, writing nothing.
void finish_row() {
  if (cellsInRow > maxRowCells) maxRowCells = cellsInRow;
  cellsInRow = 0;
  ++rowIndex;
}

void write_cell(const char *content, std::size_t length, std::int32_t colspan,
                const char *align) {
  open_cell(colspan, align);
  strbuf_append_n(&gOutHtml, content, length);
  close_cell();
  // Counted only after the cell is written, because open_cell reads cellsInRow as this cell's
  // zero-based position.
  ++cellsInRow;
}

} // namespace

void open_cell(std::int32_t colspan, const char *align) {
  const TableOptions &o = gTableOptions;
  const std::int32_t col = current_column();
  strbuf_append_literal(&gOutHtml, " <td ");
  // Widths go on the first row only. The colCount test must precede the lookup, as col is -1
  // without configured columns.
  if (rowIndex == 0 && o.colCount > 0 && o.colWidth[col] > 0) {
    strbuf_append_literal(&gOutHtml, " width=\"");
    append_int(&gOutHtml, o.colWidth[col]);
    strbuf_append_literal(&gOutHtml, "\"");
  }
  if (colspan != 1) {
    strbuf_append_literal(&gOutHtml, " colspan=");
    append_int(&gOutHtml, colspan);
  }
  if (align != nullptr) {
    strbuf_append_literal(&gOutHtml, " align=");
    strbuf_append(&gOutHtml, align);
  } else if (col >= 0 && o.colAlign[col].string != nullptr) {
    strbuf_append_literal(&gOutHtml, " align=");
    strbuf_append(&gOutHtml, o.colAlign[col].string);
  }
  // The column's size wins over the general one. The choice stays in a global so that close_cell
  // knows whether a font element needs closing.
  if (col >= 0 && o.colSize[col] > 0) cellFontSize = o.colSize[col];
  else if (o.textSize > 0) cellFontSize = o.textSize;
  else cellFontSize = 0;
  strbuf_append_literal(&gOutHtml, "> ");
  if (cellFontSize != 0) {
    strbuf_append_literal(&gOutHtml, " <font size=\"");
    append_int(&gOutHtml, cellFontSize);
    strbuf_append_literal(&gOutHtml, "\"> ");
  }
}

void close_cell() {
  if (cellFontSize != 0) strbuf_append_literal(&gOutHtml, "</font>");
  strbuf_append_literal(&gOutHtml, " </td>");
}

void write_value(const DataValue *value, std::int32_t colspan, const char *align) {
  if (value == nullptr) return;
  if (cellsInRow == 0) {
    // redRows is read only here, so changing it in mid-row affects the next row.
    if (redRows) strbuf_append_literal(&gOutHtml, " <tr bgcolor=#FFD0D0> ");
    else strbuf_append_literal(&gOutHtml, " <tr> ");
  }
  switch (value->type) {
  case DATA_INT_TYPE: {
    char text[VALUE_TEXT_SIZE];
    value_to_text(text, value);
    write_cell(text, std::strlen(text), colspan, align);
    break;
  }
  // A value's string keeps its length, which is that of its text.
  case DATA_STR_TYPE:
    write_cell(value->strArray[0].string, value->strArray[0].length, colspan, align);
    break;
  case DATA_STR_ARRAY_TYPE:
    // Each string gets its own cell, with the same colspan and align.
    for (std::int32_t i = 0; i < value->strCount; ++i)
      write_cell(value->strArray[i].string, value->strArray[i].length, colspan, align);
    break;
  case DATA_DOUBLE_TYPE: {
    // NaN keeps this preset dash.
    char text[VALUE_TEXT_SIZE] = "-";
    if (!vxIsNaN(value->doubleValue)) value_to_text(text, value);
    write_cell(text, std::strlen(text), colspan, align);
    break;
  }
  default: format_error("Value could not be written to output");
  }
}

void end_row() {
  strbuf_append_literal(&gOutHtml, " </tr>\n");
  finish_row();
}

void new_row_group() {
  const bool row_open = cellsInRow > 0;
  std::int32_t n = maxRowCells;
  if (row_open) {
    strbuf_append_literal(&gOutHtml, "</tr>\n");
    // The separator spans the open row's cells, or the widest finished row when none is open.
    n = cellsInRow;
  }
  if (gTableOptions.useRowGroups) {
    strbuf_append_literal(&gOutHtml, "</tbody>\n");
    strbuf_append_literal(&gOutHtml, " <tr> <td height=2 colspan=");
    append_int(&gOutHtml, n);
    strbuf_append_literal(&gOutHtml, "></td></tr>\n");
    strbuf_append_literal(&gOutHtml, "<tbody>\n");
  }
  // Left until last, since it resets cellsInRow; the separator row itself is not counted in
  // rowIndex.
  if (row_open) finish_row();
}
