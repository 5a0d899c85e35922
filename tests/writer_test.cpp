/*
 * Drives the table writer through write_value, end_row and new_row_group and compares the HTML
 * they append, character for character, with the expected text. The writer keeps its state in
 * globals: gOutHtml grows with each call, cellsInRow picks the column and tells whether a row is
 * open, and rowIndex and maxRowCells change as rows end. The order of calls within a test is
 * therefore part of what is tested. Expectations assume empty output and zero counters at the
 * start, so tests that loop over cases clear gOutHtml and cellsInRow themselves.
 */
#include "html_table/writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include "html_table/options.h"
#include "support/plugin_fixture.h"

namespace {

class writer_test : public PluginFixture {
protected:
  // Configures column i (0-based); align nullptr leaves it without an alignment.
  static void set_column(int i, std::int32_t width, const char *align, std::int32_t size) {
    gTableOptions.colWidth[i] = width;
    // A nullptr skips the assignment and does not clear the slot, so an alignment set earlier for
    // this column would remain.
    if (align != nullptr) strbuf_assign(&gTableOptions.colAlign[i], align);
    gTableOptions.colSize[i] = size;
    // The count only grows, so columns can be set in any order; a test that needs a smaller count
    // must assign colCount directly.
    if (gTableOptions.colCount < i + 1) gTableOptions.colCount = i + 1;
  }
};

// Writes a value as the entry point does: colspan 1 and no alignment of its own.
void write(const ValuePtr &value) { write_value(value.get(), 1, nullptr); }

// A cell as open_cell and close_cell write it: attrs between " <td " and "> ".
std::string cell(const std::string &attrs, const std::string &content, std::int32_t font = 0) {
  // Attributes bring their own leading space, so cell(" align=left", "a") gives " <td  align=left>
  // a </td>" with two spaces after "td". A font of 0 stands for no font element at all.
  if (font == 0) return " <td " + attrs + "> " + content + " </td>";
  return " <td " + attrs + "> " + " <font" + " size=\"" + std::to_string(font) + "\"" + "> " +
         content + "</font>" + " </td>";
}

// The expected text is spelled out without cell(), so the helper's layout is checked independently
// too. Both column sizes are 0, so both cells take the text size 2; the width 0 of the second
// column writes no width attribute.
TEST_F(writer_test, the_example_row_is_written_piece_by_piece) {
  set_column(0, 120, nullptr, 0);
  set_column(1, 0, "right", 0);
  gTableOptions.textSize = 2;
  write(string_value("Total"));
  write(real_value(7));
  end_row();
  EXPECT_EQ(html(), std::string(" <tr> ") + " <td " + " width=\"120\"" + "> " + " <font" +
                        " size=\"2\"" + "> " + "Total" + "</font>" + " </td>" + " <td " +
                        " align=" + "right" + "> " + " <font" + " size=\"2\"" + "> " + "7" +
                        "</font>" + " </td>" + " </tr>\n");
  EXPECT_EQ(rowIndex, 1);
  EXPECT_EQ(cellsInRow, 0);
  EXPECT_EQ(maxRowCells, 2);
}

TEST_F(writer_test, the_example_row_without_options) {
  write(string_value("Total"));
  write(real_value(7));
  end_row();
  EXPECT_EQ(html(), " <tr>  <td > Total </td> <td > 7 </td> </tr>\n");
}

// With colCount 2 the third cell, index 2, falls back to slot 1 and gets both its alignment and
// its font size 3.
TEST_F(writer_test, cells_past_the_last_column_use_its_settings) {
  set_column(0, 0, "left", 0);
  set_column(1, 0, "right", 3);
  write(list_value({"a", "b", "c"}));
  EXPECT_EQ(html(), " <tr> " + cell(" align=left", "a") + cell(" align=right", "b", 3) +
                        cell(" align=right", "c", 3));
  EXPECT_EQ(cellsInRow, 3);
}

TEST_F(writer_test, without_configured_columns_no_column_setting_applies) {
  // Settings in slot 0 that colCount 0 does not reach.
  gTableOptions.colWidth[0] = 50;
  gTableOptions.colSize[0] = 4;
  strbuf_assign(&gTableOptions.colAlign[0], "left");
  write(int_value(1));
  EXPECT_EQ(html(), " <tr> " + cell("", "1"));
}

// Widths depend on rowIndex being 0; end_row raises it to 1, so "b" in the same column gets none.
TEST_F(writer_test, widths_only_in_the_first_row) {
  set_column(0, 30, nullptr, 0);
  write(string_value("a"));
  end_row();
  write(string_value("b"));
  EXPECT_EQ(html(), " <tr> " + cell(" width=\"30\"", "a") + " </tr>\n <tr> " + cell("", "b"));
}

// end_row writes its closing tag and counts a row even when no cell was written. The first real
// cell then stands in row 2, too late for a width.
TEST_F(writer_test, a_row_break_before_the_first_cell_keeps_widths_out) {
  set_column(0, 30, nullptr, 0);
  end_row();
  EXPECT_EQ(rowIndex, 1);
  EXPECT_EQ(maxRowCells, 0);
  end_row();
  EXPECT_EQ(rowIndex, 2);
  write(string_value("a"));
  EXPECT_EQ(html(), " </tr>\n </tr>\n <tr> " + cell("", "a"));
}

TEST_F(writer_test, a_span_other_than_1_is_written_and_counts_as_one_cell) {
  struct Case {
    std::int32_t colspan;
    const char *attrs;
  } cases[] = {
      {1, ""}, {3, " colspan=3"}, {0, " colspan=0"}, {-2, " colspan=-2"},
      {std::numeric_limits<std::int32_t>::min(), " colspan=-2147483648"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.colspan);
    // Both resets are needed: a cell opens a row only while cellsInRow is 0, so without them later
    // cases would lack the leading " <tr> " and still hold earlier output.
    strbuf_assign(&gOutHtml, "");
    cellsInRow = 0;
    write_value(string_value("x").get(), c.colspan, nullptr);
    EXPECT_EQ(html(), " <tr> " + cell(c.attrs, "x"));
    EXPECT_EQ(cellsInRow, 1);
  }
}

TEST_F(writer_test, the_cell_after_a_spanning_one_takes_the_next_column) {
  set_column(0, 0, "left", 0);
  set_column(1, 0, "right", 0);
  write_value(string_value("wide").get(), 3, nullptr);
  write(string_value("next"));
  EXPECT_EQ(html(),
            " <tr> " + cell(" colspan=3 align=left", "wide") + cell(" align=right", "next"));
}

// "b" has neither its own nor a column alignment, so no attribute is written. The quotes around
// justify are the caller's own. "d" is the fourth cell and falls back to the last column, slot 2,
// hence right.
TEST_F(writer_test, an_explicit_alignment_wins_and_is_written_unquoted) {
  set_column(0, 0, "left", 0);
  set_column(1, 0, nullptr, 0);
  set_column(2, 0, "right", 0);
  write_value(string_value("a").get(), 1, "center");
  write(string_value("b"));
  write_value(string_value("c").get(), 2, "\"justify\"");
  write(string_value("d"));
  EXPECT_EQ(html(), " <tr> " + cell(" align=center", "a") + cell("", "b") +
                        cell(" colspan=2 align=\"justify\"", "c") + cell(" align=right", "d"));
}

TEST_F(writer_test, an_alignment_with_white_space_is_written_as_it_comes) {
  // The author's further words are attributes of the cell.
  set_column(0, 0, "center nowrap", 0);
  write(string_value("a"));
  write_value(string_value("b").get(), 1, "left valign=top");
  EXPECT_EQ(html(), " <tr> " + cell(" align=center nowrap", "a") + cell(" align=left valign=top", "b"));
}

// A positive column size wins, then a positive text size, otherwise no font element is written;
// negative sizes count as unset.
TEST_F(writer_test, font_size_falls_back_to_the_text_size) {
  struct Case {
    const char *name;
    std::int32_t colSize;
    std::int32_t textSize;
    bool configured;
    std::int32_t font;
  } cases[] = {
      {"column_size", 3, 2, true, 3},
      {"zero_column_size", 0, 2, true, 2},
      {"negative_column_size", -1, 2, true, 2},
      {"neither", 0, 0, true, 0},
      {"negative_text_size", -4, -1, true, 0},
      {"no_columns", 0, 4, false, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    strbuf_assign(&gOutHtml, "");
    cellsInRow = 0;
    gTableOptions.colCount = c.configured ? 1 : 0;
    gTableOptions.colSize[0] = c.colSize;
    gTableOptions.textSize = c.textSize;
    write(string_value("x"));
    EXPECT_EQ(html(), " <tr> " + cell("", "x", c.font));
  }
}

// Reals keep six significant digits, so 1234567 becomes 1.23457e+06, and NaN becomes a dash.
// Strings pass through unescaped, and an empty one still makes a cell.
TEST_F(writer_test, values_become_cells_by_their_kind) {
  struct Case {
    const char *name;
    ValuePtr value;
    const char *content;
  } cases[] = {
      {"integer", int_value(-12), "-12"},
      {"real", real_value(7), "7"},
      {"fraction", real_value(0.5), "0.5"},
      {"six_digits", real_value(1234567), "1.23457e+06"},
      {"not_a_number", real_value(std::numeric_limits<double>::quiet_NaN()), "-"},
      {"html_unescaped", string_value("<b>&amp;</b>"), "<b>&amp;</b>"},
      {"empty_string", string_value(""), ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    strbuf_assign(&gOutHtml, "");
    cellsInRow = 0;
    write(c.value);
    EXPECT_EQ(html(), " <tr> " + cell("", c.content));
  }
}

TEST_F(writer_test, reals_ignore_a_decimal_comma_locale) {
  DecimalCommaLocale german;
  // Without such a locale the test would pass without having checked anything, so it is reported
  // as skipped.
  if (!german.active()) GTEST_SKIP() << "no locale with a decimal comma installed";
  write(real_value(0.5));
  EXPECT_EQ(html(), " <tr> " + cell("", "0.5"));
}

TEST_F(writer_test, none_writes_nothing_not_even_the_row) {
  write_value(nullptr, 1, nullptr);
  EXPECT_EQ(html(), "");
  EXPECT_EQ(cellsInRow, 0);
}

// The empty list leaves cellsInRow at 0, so the next write takes the row as not yet open and
// writes a second " <tr> ".
TEST_F(writer_test, an_empty_list_opens_a_row_but_writes_no_cell) {
  write(list_value({}));
  EXPECT_EQ(cellsInRow, 0);
  write(list_value({"a", "b"}));
  EXPECT_EQ(html(), " <tr>  <tr> " + cell("", "a") + cell("", "b"));
  EXPECT_EQ(cellsInRow, 2);
}

// The colour is read when a row's first cell opens it: "b" joins a row already opened plain, "c"
// opens a red one, and "d" opens after the flag is cleared.
TEST_F(writer_test, only_rows_opened_while_red_is_set_are_red) {
  write(string_value("a"));
  redRows = true;
  write(string_value("b"));
  end_row();
  write(string_value("c"));
  end_row();
  redRows = false;
  write(string_value("d"));
  EXPECT_EQ(html(), " <tr> " + cell("", "a") + cell("", "b") + " </tr>\n" +
                        " <tr bgcolor=#FFD0D0> " + cell("", "c") + " </tr>\n" + " <tr> " +
                        cell("", "d"));
}

TEST_F(writer_test, ending_a_row_keeps_the_largest_count) {
  write(list_value({"a", "b", "c"}));
  end_row();
  write(string_value("d"));
  end_row();
  EXPECT_EQ(maxRowCells, 3);
  EXPECT_EQ(rowIndex, 2);
  EXPECT_EQ(cellsInRow, 0);
}

struct RowGroupCase {
  const char *name;
  bool useRowGroups;
  int finishedRowCells; // cells of a row finished before; -1: none
  int openCells;        // cells of the open row
  std::int32_t openColspan;
  std::string expected; // written by new_row_group
  std::int32_t rowIndexAfter;
  std::int32_t maxRowCellsAfter;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RowGroupCase; failures then show the case name instead of raw bytes.
void PrintTo(const RowGroupCase &c, std::ostream *os) { *os << c.name; }

class writer_row_group_test : public PluginFixture,
                              public ::testing::WithParamInterface<RowGroupCase> {};

// The spacer row stands between the two tbody elements, belonging to neither group.
std::string spacer(int span) {
  return "</tbody>\n <tr> <td height=2 colspan=" + std::to_string(span) + "></td></tr>\n<tbody>\n";
}

TEST_P(writer_row_group_test, breaks_the_row_and_separates_the_groups) {
  const RowGroupCase &c = GetParam();
  gTableOptions.useRowGroups = c.useRowGroups;
  if (c.finishedRowCells >= 0) {
    write(list_value(std::vector<std::string>(c.finishedRowCells, "f")));
    end_row();
  }
  for (int i = 0; i < c.openCells; ++i) {
    write_value(string_value("o").get(), c.openColspan, nullptr);
  }
  const std::string before = html();
  new_row_group();
  // This must be fatal: if the output had become shorter than before, the substr on the next line
  // would throw.
  ASSERT_EQ(html().substr(0, before.size()), before);
  EXPECT_EQ(html().substr(before.size()), c.expected);
  EXPECT_EQ(cellsInRow, 0);
  EXPECT_EQ(rowIndex, c.rowIndexAfter);
  EXPECT_EQ(maxRowCells, c.maxRowCellsAfter);
}

// An open row is closed in both modes, with "</tr>\n" lacking end_row's leading space; only the
// spacer depends on useRowGroups. It spans the cells of the row just closed, or maxRowCells when
// none was open: after a row of 4, an open row of 1 gives spacer(1), while 3 finished cells and no
// open row give spacer(3).
INSTANTIATE_TEST_SUITE_P(
    writer_test, writer_row_group_test,
    ::testing::Values(
        RowGroupCase{"off_no_row_open", false, -1, 0, 1, "", 0, 0},
        RowGroupCase{"off_after_a_row", false, 2, 0, 1, "", 1, 2},
        RowGroupCase{"off_row_open", false, -1, 2, 1, "</tr>\n", 1, 2},
        RowGroupCase{"on_row_open", true, -1, 2, 1, "</tr>\n" + spacer(2), 1, 2},
        RowGroupCase{"on_row_open_after_a_longer_row", true, 4, 1, 1, "</tr>\n" + spacer(1), 2, 4},
        RowGroupCase{"on_spans_cells_not_columns", true, -1, 1, 3, "</tr>\n" + spacer(1), 1, 1},
        RowGroupCase{"on_no_row_open_spans_the_widest_row", true, 3, 0, 1, spacer(3), 1, 3},
        RowGroupCase{"on_before_any_row", true, -1, 0, 1, spacer(0), 0, 0}),
    [](const ::testing::TestParamInfo<RowGroupCase> &info) {
      // GoogleTest accepts only letters, digits and underscores in these names, and they must be
      // unique within the suite.
      return std::string(info.param.name);
    });

// The row is opened before the value's kind is found unwritable, and no cell is counted, so
// cellsInRow stays 0 after the failure. A freshly made value fails with the same report as an
// array.
TEST_F(writer_test, a_host_array_cannot_be_written) {
  struct Case {
    const char *name;
    ValuePtr value;
  } cases[] = {
      {"array", array_value(array_of("[1 2 3]"))},
      {"kind_0", ValuePtr(value_new())},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    strbuf_assign(&gOutHtml, "");
    cellsInRow = 0;
    EXPECT_EQ(failure_of([&] { write(c.value); }),
              template_error_report("Value could not be written to output", "", "data."));
    // The row opening stays written.
    EXPECT_EQ(html(), " <tr> ");
    EXPECT_EQ(cellsInRow, 0);
  }
}

} // namespace
