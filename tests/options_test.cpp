/*
 * Checks how a struct of options ends up in the global gTableOptions. Each test writes its options
 * in value notation and passes them to read(), which builds the array and runs read_options on it,
 * and then looks at the global. Where a check must fail, read() runs inside failure_of, and the
 * test compares the report it returns or looks at what was stored before the failure. The global
 * outlives a read, so the test on kept switches releases and clears it between reads.
 */
#include "html_table/options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/plugin_fixture.h"
#include "vorlan/functions.h"

namespace {

// Passed to assertion_report as the source file of the failing check, so the expected reports hold
// only while the checks sit in that file.
constexpr const char *UNIT = "html_table/options.cpp";

class options_test : public PluginFixture {
protected:
  void read(const std::string &notation) { read_options(array_of(notation)); }
};

// The text of a text option; "(absent)" when it holds no buffer.
std::string text_of(const StringBuffer &option) {
  // A null string means that nothing was stored. An option read as '' has a non-null string of
  // length 0, and the tests need to tell the two apart.
  return option.string != nullptr ? option.string : "(absent)";
}

TEST_F(options_test, numbers_are_read_as_whole_numbers) {
  // Fractions are cut toward zero, so 2.7 gives 2 and -2.5 gives -2. 4294967298 is 2^32 + 2 and
  // keeps 2, while 2147483648 is 2^31 and becomes INT32_MIN. An array gives its first element, an
  // empty one 0.
  struct Case {
    const char *number;
    std::int32_t expected;
  } cases[] = {
      {"3.9", 3},        {"2.7", 2},    {"-2.5", -2},    {"-0.9", 0},
      {"NaN", 0},        {"Inf", 0},    {"-Inf", 0},     {"1e300", 0},
      {"-1e300", 0},     {"-1", -1},    {"4294967298", 2}, // the low 32 bits
      {"2147483648", INT32_MIN},        {"[4 5]", 4},    {"int8(-7)", -7},
      {"true", 1},       {"[]", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.number);
    // No case expects 99, so a read that stores nothing is noticed even where the expected value
    // is 0.
    gTableOptions.textSize = 99;
    read(std::string("struct('textSize', ") + c.number + ")");
    EXPECT_EQ(gTableOptions.textSize, c.expected);
  }
}

TEST_F(options_test, switches_are_on_when_the_low_8_bits_are_not_0) {
  // The fraction goes first, then the low byte decides: 257 is 0x101 and is on, 256 is 0x100 and
  // is off, and 0.5 becomes 0 and is off.
  struct Case {
    const char *number;
    bool on;
  } cases[] = {
      {"1", true},  {"2", true},    {"-1", true},  {"257", true}, {"1.5", true},
      {"0", false}, {"0.5", false}, {"256", false}, {"-256", false}, {"NaN", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.number);
    const std::string n = c.number;
    read("struct('twoColorBarGraphs', " + n + ", 'barGraphBorder', " + n +
         ", 'useRowGroups', " + n + ")");
    EXPECT_EQ(gTableOptions.twoColorBarGraphs != 0, c.on);
    EXPECT_EQ(gTableOptions.barGraphBorder != 0, c.on);
    EXPECT_EQ(gTableOptions.useRowGroups != 0, c.on);
  }
}

TEST_F(options_test, column_and_row_entries_fill_their_slots) {
  // A cell given to struct spreads over elements, so cols becomes three structs, and element i
  // fills slot i of colWidth, colAlign and colSize.
  read("struct('cols', struct('width', {120, 0, 40}, 'align', {'left', 'right', ''},"
       "                      'size', {2.9, -1, 3}),"
       "       'rows', struct('align', {'center', 'top'}, 'size', {5, 6}))");
  const TableOptions &o = gTableOptions;
  EXPECT_EQ(o.colCount, 3);
  EXPECT_EQ(o.colWidth[0], 120);
  EXPECT_EQ(o.colWidth[1], 0);
  EXPECT_EQ(o.colWidth[2], 40);
  EXPECT_EQ(o.colSize[0], 2);
  EXPECT_EQ(o.colSize[1], -1);
  EXPECT_EQ(o.colSize[2], 3);
  EXPECT_EQ(text_of(o.colAlign[0]), "left");
  EXPECT_EQ(text_of(o.colAlign[1]), "right");
  EXPECT_EQ(text_of(o.colAlign[2]), "");
  // Slot 3 lies past the three entries and holds no buffer, unlike slot 2, which holds an empty
  // text.
  EXPECT_EQ(text_of(o.colAlign[3]), "(absent)");
  EXPECT_EQ(o.rowCount, 2);
  EXPECT_EQ(o.rowSize[1], 6);
  EXPECT_EQ(text_of(o.rowAlign[0]), "center");
  EXPECT_EQ(text_of(o.rowAlign[1]), "top");
}

TEST_F(options_test, entries_without_a_key_leave_their_slot_alone) {
  read("struct('cols', struct('align', {'left', 'right'}))");
  const TableOptions &o = gTableOptions;
  EXPECT_EQ(o.colCount, 2);
  // These zeros are the values from before the read, so the test needs cleared options when it
  // starts.
  EXPECT_EQ(o.colWidth[0], 0);
  EXPECT_EQ(o.colSize[1], 0);
  EXPECT_EQ(o.textSize, 0);
  EXPECT_EQ(text_of(o.tableAttributes), "(absent)");
  EXPECT_EQ(text_of(o.imageDir), "(absent)");
}

TEST_F(options_test, text_options_are_present_even_when_empty) {
  // The key 'ignored' holds a number and has to be passed over without failing a check.
  read("struct('table', 'border=1 width=\"100%\"', 'imageDir', '', 'ignored', 5)");
  EXPECT_EQ(text_of(gTableOptions.tableAttributes), "border=1 width=\"100%\"");
  EXPECT_EQ(text_of(gTableOptions.imageDir), "");
  EXPECT_EQ(gTableOptions.imageDir.length, 0u);
}

TEST_F(options_test, only_the_first_element_of_an_options_array_is_read) {
  read("struct('textSize', {2, 5}, 'imageDir', {'first/', 'second/'})");
  EXPECT_EQ(gTableOptions.textSize, 2);
  EXPECT_EQ(text_of(gTableOptions.imageDir), "first/");
}

TEST_F(options_test, ninety_nine_columns_are_accepted) {
  // cell(1, 99) spreads into 99 structs, the largest count that still meets fieldLength<100.
  read("struct('cols', struct('width', cell(1, 99)))");
  EXPECT_EQ(gTableOptions.colCount, 99);
}

TEST_F(options_test, a_hundred_entries_fail_the_check_with_their_message) {
  struct Case {
    const char *key;
    const char *message;
  } cases[] = {
      {"cols", "Too many col format entries"},
      {"rows", "Too many row format entries"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key);
    // Errors of earlier failures stay on record, so without this the second key would find two.
    vorlan::clear_construct_errors();
    std::string report = failure_of([&] {
      // cell(10, 10) gives a 10-by-10 struct array: the check counts all 100 elements, not one
      // dimension.
      read(std::string("struct('") + c.key + "', struct('size', cell(10, 10)))");
    });
    // The console shows the expression; the message goes only to the error constructor.
    EXPECT_EQ(report, assertion_report(UNIT, "fieldLength<100", c.message));
    // This has to stop the test on a mismatch, because back() needs a record that is not empty.
    ASSERT_EQ(vorlan::construct_errors().size(), 1u);
    EXPECT_EQ(vorlan::construct_errors().back().title, "Assertion");
    EXPECT_EQ(vorlan::construct_errors().back().message, c.message);
    EXPECT_FALSE(vorlan::construct_errors().back().identifier.has_value());
  }
}

TEST_F(options_test, options_of_the_wrong_class_fail_their_check) {
  // struct strips one level of braces, so {{'img'}} leaves the field holding a cell, not a text.
  struct Case {
    const char *notation;
    const char *expression;
  } cases[] = {
      {"5", "vxIsStruct(input)"},
      {"{struct('textSize', 2)}", "vxIsStruct(input)"},
      {"struct('table', 1)", "vxIsChar(input)"},
      {"struct('imageDir', {{'img'}})", "vxIsChar(input)"},
      {"struct('cols', struct('align', {'left', 3}))", "vxIsChar(input)"},
      {"struct('rows', struct('align', true))", "vxIsChar(input)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.notation);
    EXPECT_EQ(failure_of([&] { read(c.notation); }),
              assertion_report(UNIT, c.expression, c.expression));
  }
}

TEST_F(options_test, keys_are_read_in_order_up_to_a_failing_one) {
  // The order is the reader's own, not that of the notation: imageDir is written first but stays
  // absent, while textSize, rows and useRowGroups are written after the failing cols and are
  // stored.
  failure_of([&] {
    read("struct('imageDir', 'img/', 'cols', struct('align', {'left', 3}), 'textSize', 4,"
         "       'rows', struct('align', 'top'), 'useRowGroups', 1)");
  });
  const TableOptions &o = gTableOptions;
  EXPECT_EQ(o.textSize, 4);
  EXPECT_NE(o.useRowGroups, 0);
  EXPECT_EQ(text_of(o.rowAlign[0]), "top");
  // Entries are stored one by one, so 'left' remains although the 3 after it fails.
  EXPECT_EQ(text_of(o.colAlign[0]), "left");
  EXPECT_EQ(text_of(o.imageDir), "(absent)"); // read after "cols"
}

TEST_F(options_test, bar_graph_switches_keep_their_values_when_a_later_read_lacks_them) {
  read("struct('twoColorBarGraphs', 0, 'barGraphBorder', 1)");
  release_options();
  clear_table_options();
  // Neither the release, the clearing nor a read without the two keys may change the switches.
  read("struct('textSize', 3)");
  EXPECT_EQ(gTableOptions.twoColorBarGraphs, 0);
  EXPECT_EQ(gTableOptions.barGraphBorder, 1);

  // Also when the earlier read failed after setting them.
  failure_of([&] {
    // The values are swapped from those above, so that a lost update would show; the 100 rows then
    // fail the count check.
    read("struct('twoColorBarGraphs', 1, 'barGraphBorder', 0,"
         "       'rows', struct('size', cell(1, 100)))");
  });
  release_options();
  clear_table_options();
  read("struct()");
  EXPECT_EQ(gTableOptions.twoColorBarGraphs, 1);
  EXPECT_EQ(gTableOptions.barGraphBorder, 0);
}

TEST_F(options_test, releasing_empties_every_text_option) {
  read("struct('table', 'border=1', 'imageDir', 'img/', 'cols', struct('align', {'a', 'b'}),"
       "       'rows', struct('align', {'c'}))");
  release_options();
  const TableOptions &o = gTableOptions;
  for (const StringBuffer *option : {&o.tableAttributes, &o.imageDir, &o.colAlign[0],
                                     &o.colAlign[1], &o.rowAlign[0]}) {
    EXPECT_EQ(option->string, nullptr);
    EXPECT_EQ(option->length, 0u);
    EXPECT_EQ(option->maxLength, 0u);
  }
}

} // namespace
