// The table writer: cells with their column's settings, rows and row groups.
#include "html_table/writer.h"

#include <charconv>

#include "html_table/element.h"
#include "html_table/options.h"

StringBuffer gOutHtml;
std::int32_t cellsInRow = 0;
std::int32_t rowIndex = 0;
std::int32_t maxRowCells = 0;
bool redRows = false;
std::int32_t cellFontSize = 0;

void append_int(StringBuffer *buffer, std::int32_t n) {
  char text[16];
  *std::to_chars(text, text + sizeof text - 1, n).ptr = '\0';
  strbuf_append(buffer, text);
}

namespace {

// The cell's column: its place in the row, capped at the last configured column; -1
// when no column is configured.
std::int32_t current_column() {
  const std::int32_t count = gTableOptions.colCount;
  return cellsInRow < count ? cellsInRow : count - 1;
}

// Ends the row in the counters, writing nothing.
void finish_row() {
  if (cellsInRow > maxRowCells) maxRowCells = cellsInRow;
  cellsInRow = 0;
  ++rowIndex;
}

void write_cell(const char *content, std::int32_t colspan, const char *align) {
  open_cell(colspan, align);
  strbuf_append(&gOutHtml, content);
  close_cell();
  ++cellsInRow;
}

} // namespace

void open_cell(std::int32_t colspan, const char *align) {
  const TableOptions &o = gTableOptions;
  const std::int32_t col = current_column();
  strbuf_append(&gOutHtml, " <td ");
  if (rowIndex == 0 && o.colCount > 0 && o.colWidth[col] > 0) {
    strbuf_append(&gOutHtml, " width=\"");
    append_int(&gOutHtml, o.colWidth[col]);
    strbuf_append(&gOutHtml, "\"");
  }
  if (colspan != 1) {
    strbuf_append(&gOutHtml, " colspan=");
    append_int(&gOutHtml, colspan);
  }
  if (align != nullptr) {
    strbuf_append(&gOutHtml, " align=");
    strbuf_append(&gOutHtml, align);
  } else if (col >= 0 && o.colAlign[col].string != nullptr) {
    strbuf_append(&gOutHtml, " align=");
    strbuf_append(&gOutHtml, o.colAlign[col].string);
  }
  if (col >= 0 && o.colSize[col] > 0) cellFontSize = o.colSize[col];
  else if (o.textSize > 0) cellFontSize = o.textSize;
  else cellFontSize = 0;
  strbuf_append(&gOutHtml, "> ");
  if (cellFontSize != 0) {
    strbuf_append(&gOutHtml, " <font size=\"");
    append_int(&gOutHtml, cellFontSize);
    strbuf_append(&gOutHtml, "\"> ");
  }
}

void close_cell() {
  if (cellFontSize != 0) strbuf_append(&gOutHtml, "</font>");
  strbuf_append(&gOutHtml, " </td>");
}

void write_value(const DataValue *value, std::int32_t colspan, const char *align) {
  if (value == nullptr) return;
  if (cellsInRow == 0) strbuf_append(&gOutHtml, redRows ? " <tr bgcolor=#FFD0D0> " : " <tr> ");
  switch (value->type) {
  case DATA_INT_TYPE: {
    char text[VALUE_TEXT_SIZE];
    value_to_text(text, value);
    write_cell(text, colspan, align);
    break;
  }
  case DATA_STR_TYPE: write_cell(value->strArray[0].string, colspan, align); break;
  case DATA_STR_ARRAY_TYPE:
    for (std::int32_t i = 0; i < value->strCount; ++i)
      write_cell(value->strArray[i].string, colspan, align);
    break;
  case DATA_DOUBLE_TYPE: {
    char text[VALUE_TEXT_SIZE] = "-";
    if (!vxIsNaN(value->doubleValue)) value_to_text(text, value);
    write_cell(text, colspan, align);
    break;
  }
  default: format_error("Value could not be written to output");
  }
}

void end_row() {
  strbuf_append(&gOutHtml, " </tr>\n");
  finish_row();
}

void new_row_group() {
  const bool row_open = cellsInRow > 0;
  std::int32_t n = maxRowCells;
  if (row_open) {
    strbuf_append(&gOutHtml, "</tr>\n");
    n = cellsInRow;
  }
  if (gTableOptions.useRowGroups) {
    strbuf_append(&gOutHtml, "</tbody>\n");
    strbuf_append(&gOutHtml, " <tr> <td height=2 colspan=");
    append_int(&gOutHtml, n);
    strbuf_append(&gOutHtml, "></td></tr>\n");
    strbuf_append(&gOutHtml, "<tbody>\n");
  }
  if (row_open) finish_row();
}
