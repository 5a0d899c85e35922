/*
 * Tests how values are made from host arrays, read as integers, elements, counts and texts, and
 * released or recycled. Tables of named cases drive most of the tests, and SCOPED_TRACE tells
 * which row failed. Failing reads run through failure_of, whose console text is compared with a
 * complete assertion or template error report. The allocation tests measure the live blocks
 * against a count taken at their start, while the fixture's TearDown makes the same leak check for
 * every test. Host variants, allocation failures and recycling are switched on inside a test and
 * have to be off again when it ends.
 */
#include "html_table/values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/plugin_fixture.h"
#include "vorlan/allocator.h"
#include "vorlan/variant.h"

namespace {

// Failed checks print the unit's path in this form, and assertion_report expects it so.
constexpr const char *UNIT = "html_table/values.cpp";
// Compares unequal even to itself, so a NaN result needs std::isnan and not EXPECT_EQ.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int32_t INT_MAX32 = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t INT_MIN32 = std::numeric_limits<std::int32_t>::min();

// Adds nothing to the fixture; it gives the tests their suite name.
class values_test : public PluginFixture {};

// Our host, and hosts that answer otherwise where the interface leaves them a choice:
// vxIsNumeric true for chars and logicals too, vxGetString returning 0 or -1 whatever it
// copied. The values are the same with each.
std::vector<vorlan::HostVariant> hosts() {
  vorlan::HostVariant numeric_chars;
  numeric_chars.chars_and_logicals_numeric = true;
  numeric_chars.nonzero_scalars_true = true;
  return {vorlan::HostVariant{}, numeric_chars, vorlan::other_host_variant(),
          vorlan::other_host_variant(vorlan::GetStringResult::AlwaysMinusOne)};
}

// One notation and the value it must become. The field that does not belong to the kind is left at
// 0 or empty and is not compared.
struct FromArrayCase {
  const char *name;
  const char *notation;
  std::uint32_t kind;
  double real;                       // for DATA_DOUBLE_TYPE
  std::vector<std::string> strings;  // for DATA_STR_TYPE and DATA_STR_ARRAY_TYPE
};

TEST_F(values_test, host_arrays_become_values_by_their_class) {
  // The rows show where the kinds divide: a single number or logical becomes a double, while an
  // empty array, one with several elements, or a structure, even a single one, stays a reference.
  // Cells are read down the columns, so {'c', 'a'; 'b', ''} gives c, b, a and the empty text.
  const FromArrayCase cases[] = {
      {"one_char_is_a_string", "'x'", DATA_STR_TYPE, 0, {"x"}},
      {"text_unchanged", "'  a <b> '", DATA_STR_TYPE, 0, {"  a <b> "}},
      {"empty_text", "''", DATA_STR_TYPE, 0, {""}},
      {"cell_of_texts_in_order", "{'c', 'a'; 'b', ''}", DATA_STR_ARRAY_TYPE, 0,
       {"c", "b", "a", ""}},
      {"empty_cell", "{}", DATA_STR_ARRAY_TYPE, 0, {}},
      {"double", "2.5", DATA_DOUBLE_TYPE, 2.5, {}},
      {"int8", "int8(-3)", DATA_DOUBLE_TYPE, -3, {}},
      {"uint16", "uint16(7)", DATA_DOUBLE_TYPE, 7, {}},
      {"single", "single(0.5)", DATA_DOUBLE_TYPE, 0.5, {}},
      {"int64", "int64(123456789)", DATA_DOUBLE_TYPE, 123456789, {}},
      {"true", "true", DATA_DOUBLE_TYPE, 1, {}},
      {"false", "false", DATA_DOUBLE_TYPE, 0, {}},
      {"empty_double", "[]", DATA_ARRAY_TYPE, 0, {}},
      {"empty_row", "zeros(1, 0)", DATA_ARRAY_TYPE, 0, {}},
      {"double_vector", "[1 2 3]", DATA_ARRAY_TYPE, 0, {}},
      {"logical_vector", "[true false]", DATA_ARRAY_TYPE, 0, {}},
      {"int32_vector", "int32([1 2])", DATA_ARRAY_TYPE, 0, {}},
      {"one_structure", "struct('a', 1)", DATA_ARRAY_TYPE, 0, {}},
      {"structure_array", "struct('a', {1, 2})", DATA_ARRAY_TYPE, 0, {}},
  };
  for (const vorlan::HostVariant &host : hosts())
  for (const FromArrayCase &c : cases) {
    // Set before the input is built and restored at the end of each round, so that building,
    // conversion and checks all happen under the same host.
    const vorlan::ScopedHostVariant variant(host);
    SCOPED_TRACE(std::string(c.name) + (host == vorlan::HostVariant{} ? "" : " (another host)"));
    const vxArray *input = array_of(c.notation);
    ValuePtr value(value_from_array(input));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->type, c.kind);
    switch (c.kind) {
    case DATA_STR_TYPE:
      // Stops the test here when the count is wrong, before the strings are read.
      ASSERT_EQ(value->strCount, 1);
      EXPECT_EQ(strings_of(value.get()), c.strings);
      break;
    case DATA_STR_ARRAY_TYPE: EXPECT_EQ(strings_of(value.get()), c.strings); break;
    case DATA_DOUBLE_TYPE: EXPECT_EQ(value->doubleValue, c.real); break;
    default: break;
    }
    // Only a reference value holds an array, and it is the input itself.
    EXPECT_EQ(value->array, c.kind == DATA_ARRAY_TYPE ? input : nullptr);
    // Both text kinds are left out, the empty cell among them, for which this test does not settle
    // whether a list exists.
    if (c.kind != DATA_STR_TYPE && c.kind != DATA_STR_ARRAY_TYPE) {
      EXPECT_EQ(value->strArray, nullptr);
    }
  }
}

TEST_F(values_test, texts_longer_than_the_first_room_arrive_whole) {
  for (const vorlan::HostVariant &host : hosts()) {
    const vorlan::ScopedHostVariant variant(host);
    // The lengths lie around the room of 256 that a new string has: just under it, equal to it and
    // well past it.
    for (std::size_t length : {255, 256, 300}) {
      SCOPED_TRACE(length);
      const std::string longText(length, 'q');
      const std::string notation = "'" + longText + "'";
      ValuePtr text(value_from_array(array_of(notation)));
      EXPECT_EQ(strings_of(text.get()), std::vector<std::string>{longText});

      // The long text stands between two short ones, to show that its growth disturbs neither
      // neighbour.
      ValuePtr list(value_from_array(array_of("{'a', " + notation + ", 'b'}")));
      EXPECT_EQ(strings_of(list.get()), (std::vector<std::string>{"a", longText, "b"}));
    }
  }
}

TEST_F(values_test, new_strings_are_empty_with_room_for_256) {
  ValuePtr list(value_new());
  value_make_string_array(list.get(), 3);
  EXPECT_EQ(list->type, DATA_STR_ARRAY_TYPE);
  ASSERT_EQ(list->strCount, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(list->strArray[i].length, 0u);
    EXPECT_EQ(list->strArray[i].maxLength, 256u);
    EXPECT_STREQ(list->strArray[i].string, "");
  }
  // A list of no strings is still a list by its type, as an empty cell needs.
  ValuePtr none(value_new());
  value_make_string_array(none.get(), 0);
  EXPECT_EQ(none->type, DATA_STR_ARRAY_TYPE);
  EXPECT_EQ(none->strCount, 0);
}

TEST_F(values_test, a_cell_that_is_not_text_fails_the_check_and_leaks_nothing) {
  // The number comes third, so that the check fails with two strings already filled and a fourth
  // cell not yet reached.
  const vxArray *input = array_of("{'a', 'b', 3, 'd'}");
  // The error exit leaves value_from_array before value_free gets a value, so the conversion
  // itself has to release what it had built.
  std::string report = failure_of([&] { value_free(value_from_array(input)); });
  EXPECT_EQ(report, assertion_report(UNIT, "vxIsChar(vxGetCell(input, i))",
                                     "vxIsChar(vxGetCell(input, i))"));
  // TearDown checks that the value and the two strings filled before went back.
}

// Lets the first allocation fail, then the second and so on, until a conversion gets through
// without meeting the failure. That round ends the loop, so the test needs no fixed number of
// allocations.
TEST_F(values_test, every_exhausted_allocation_fails_a_check_and_leaks_nothing) {
  // 400 characters exceed the first room of 256, which forces the growth of a string into the
  // sequence.
  const vxArray *input = array_of("{'first', 'second', '" + std::string(400, 'x') + "'}");
  // Counted after the input exists, so that its blocks belong to the baseline.
  const std::size_t liveBefore = vorlan::allocator_stats().live_blocks;
  int failures = 0;
  for (std::uint64_t n = 1;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    vorlan::fail_allocation(n, vorlan::FailMode::Once);
    // Each round must judge only its own report.
    console.clear();
    bool failed = false;
    // The exit is caught here and not by failure_of, which would fail the test in the last round,
    // where the code returns normally.
    try {
      value_free(value_from_array(input));
    } catch (const ErrorExit &) {
      failed = true;
    }
    // In the last round the failure is still pending, and it would otherwise strike some later
    // allocation.
    vorlan::clear_allocation_failure();
    EXPECT_EQ(vorlan::allocator_stats().live_blocks, liveBefore);
    if (!failed) break;
    ++failures;
    // Searching backwards from position 0 can only find the text at the very start, so this tests
    // the beginning of the report.
    EXPECT_EQ(console.text().rfind("failed assertion in ", 0), 0u) << console.text();
  }
  // The record, the block of strings, three strings and the growth of the long one.
  EXPECT_GE(failures, 6);
}

TEST_F(values_test, a_missing_record_fails_its_check) {
  vorlan::fail_allocation(1, vorlan::FailMode::Once);
  EXPECT_EQ(failure_of([] { value_free(value_new()); }),
            assertion_report(UNIT, "output!=NULL", "output!=NULL"));

  // The record is made before the failure is armed, so the allocation that fails is the one for
  // the list of strings.
  ValuePtr text(value_new());
  vorlan::fail_allocation(1, vorlan::FailMode::Once);
  EXPECT_EQ(failure_of([&] { value_make_string(text.get()); }),
            assertion_report(UNIT, "input->strArray != NULL", "input->strArray != NULL"));
}

// While recycling is on, a released record and a one-string list that kept its first
// room come back for the next values, as new ones; stopping releases them.
TEST_F(values_test, recycled_values_come_back_as_new_ones_until_recycling_stops) {
  // The baseline for the counts below: a value with one string takes three blocks, and after each
  // release the difference shows which of them were kept.
  const std::size_t liveBefore = vorlan::allocator_stats().live_blocks;
  value_recycling_start();
  DataValue *text = value_new();
  value_make_string(text);
  strbuf_append(&text->strArray[0], "abc");
  // Remembered only to compare addresses after the release.
  StringBuffer *list = text->strArray;
  value_free(text);
  EXPECT_EQ(vorlan::allocator_stats().live_blocks, liveBefore + 3) << "record, list, string";

  // This counter is compared again after the value is rebuilt; an unchanged number proves that
  // record, list and string were all reused.
  const std::uint64_t allocations = vorlan::allocator_stats().allocations;
  DataValue *again = value_new();
  EXPECT_EQ(again, text);
  // A reused record must not show its former kind or list, and below, the string must have lost
  // its "abc" but kept its room of 256.
  EXPECT_EQ(again->type, 0u);
  EXPECT_EQ(again->strArray, nullptr);
  value_make_string(again);
  EXPECT_EQ(again->strArray, list);
  EXPECT_EQ(again->strCount, 1);
  EXPECT_EQ(again->strArray[0].length, 0u);
  EXPECT_EQ(again->strArray[0].maxLength, 256u);
  EXPECT_STREQ(again->strArray[0].string, "");
  EXPECT_EQ(vorlan::allocator_stats().allocations, allocations);

  // A string that grew past its first room, and a list of strings, are released.
  strbuf_append(&again->strArray[0], std::string(300, 'x').c_str());
  // The 300 characters made the string outgrow its room, so list and string go back and one block
  // of the three remains.
  value_free(again);
  EXPECT_EQ(vorlan::allocator_stats().live_blocks, liveBefore + 1) << "the record alone";
  // Takes the kept record again. Its list has two strings, so on release only the record is kept
  // and the count is again one above the baseline.
  DataValue *texts = value_new();
  value_make_string_array(texts, 2);
  value_free(texts);
  EXPECT_EQ(vorlan::allocator_stats().live_blocks, liveBefore + 1);

  value_recycling_stop();
  EXPECT_EQ(vorlan::allocator_stats().live_blocks, liveBefore);
  // A record released now must leave no block behind, which shows that stopping also ended the
  // keeping.
  value_free(value_new()); // off again: released at once
  EXPECT_EQ(vorlan::allocator_stats().live_blocks, liveBefore);
}

// What recycling keeps has a room of its own: values released past it go back to the
// host at once, and stopping releases the kept ones.
TEST_F(values_test, recycling_keeps_64_records_and_releases_the_others) {
  const std::size_t liveBefore = vorlan::allocator_stats().live_blocks;
  value_recycling_start();
  // Six more than the 64 that are kept, so the release has to show both outcomes.
  std::vector<DataValue *> values(70);
  for (DataValue *&value : values) {
    value = value_new();
    value_make_string(value);
  }
  // 3 * 70 = 210 blocks are live here; releasing all the values leaves 3 * 64 = 192.
  EXPECT_EQ(vorlan::allocator_stats().live_blocks, liveBefore + 3 * 70);
  for (DataValue *value : values) value_free(value);
  EXPECT_EQ(vorlan::allocator_stats().live_blocks, liveBefore + 3 * 64) << "record, list, string";
  // Only records are asked for: 64 come from the kept ones and 6 are new, while the kept lists and
  // strings stay live, which makes 192 + 6 = 198.
  for (DataValue *&value : values) value = value_new(); // the kept ones first, then new ones
  EXPECT_EQ(vorlan::allocator_stats().live_blocks, liveBefore + 3 * 64 + 6);
  // The records come back without lists. Whatever is kept of them must be gone after the stop
  // below.
  for (DataValue *value : values) value_free(value);
  value_recycling_stop();
  EXPECT_EQ(vorlan::allocator_stats().live_blocks, liveBefore);
}

TEST_F(values_test, releasing_keeps_the_host_array_and_accepts_none) {
  // Releasing nothing is allowed and must print nothing, as the empty console at the end confirms.
  value_free(nullptr);
  const vxArray *input = array_of("[4 5 6]");
  value_free(value_from_array(input));
  // release() gives up the ownership, so that value_free is the only one to free the record.
  value_free(array_value(input).release());
  // The array is read after both releases: three elements with 6 as the last show that the
  // references did not take it with them.
  EXPECT_EQ(vorlan::numel(input), 3u);
  EXPECT_EQ(vorlan::element(input, 2), 6.0);
  EXPECT_EQ(console.text(), "");
}

TEST_F(values_test, integers_come_from_integers_and_truncated_reals) {
  // Reals lose their fraction toward zero, so -3.9 gives -3 and -0.5 gives 0. Those beyond the
  // 32-bit range, infinities included, stop at its nearest end, as 1e10 does at 2147483647, and
  // NaN gives 0.
  struct Case {
    ValuePtr value;
    std::int32_t expected;
  } cases[] = {
      {int_value(-7), -7},
      {real_value(3.9), 3},
      {real_value(-3.9), -3},
      {real_value(-0.5), 0},
      {real_value(NaN), 0},
      {real_value(1e10), INT_MAX32},
      {real_value(2147483647.5), INT_MAX32},
      {real_value(-1e10), INT_MIN32},
      {real_value(INFINITY), INT_MAX32},
      {real_value(-INFINITY), INT_MIN32},
  };
  for (const Case &c : cases) {
    // These cases have no names, so the trace shows the kind and the number instead.
    SCOPED_TRACE(c.value->type == DATA_INT_TYPE ? "int " + std::to_string(c.value->intValue)
                                                : "real " + std::to_string(c.value->doubleValue));
    EXPECT_EQ(value_to_int(c.value.get()), c.expected);
  }
}

TEST_F(values_test, counts_of_numbers_and_host_arrays) {
  EXPECT_EQ(value_count(int_value(9).get()), 1);
  EXPECT_EQ(value_count(real_value(NaN).get()), 1);
  // The count covers all dimensions, 2 * 3 = 6 here; for a structure array it is the number of
  // structures and not of fields.
  EXPECT_EQ(value_count(array_value(array_of("zeros(2, 3)")).get()), 6);
  EXPECT_EQ(value_count(array_value(array_of("[]")).get()), 0);
  EXPECT_EQ(value_count(array_value(array_of("struct('a', {1, 2, 3})")).get()), 3);
}

TEST_F(values_test, elements_of_numbers_and_full_double_or_logical_arrays) {
  const vxArray *reals = array_of("[1.5; -2.25; 3]");
  const vxArray *logicals = array_of("[true false true]");
  // Indexes count from 0, and a single number has only index 0. A real gives its integer part but
  // is not limited to 32 bits as in value_to_int: 1e10 comes back whole. Elements of arrays keep
  // their fractions.
  struct Case {
    const char *name;
    ValuePtr value;
    std::int32_t index;
    double expected;
  } cases[] = {
      {"integer", int_value(-4), 0, -4},
      {"real_gives_its_integer_part", real_value(2.75), 0, 2},
      {"negative_real_toward_zero", real_value(-2.75), 0, -2},
      {"huge_real_kept", real_value(1e10), 0, 1e10},
      {"array_first", array_value(reals), 0, 1.5},
      {"array_keeps_fractions", array_value(reals), 1, -2.25},
      {"array_last", array_value(reals), 2, 3},
      {"logical_true", array_value(logicals), 0, 1},
      {"logical_false", array_value(logicals), 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(value_at(c.value.get(), c.index), c.expected);
  }
  // Kept out of the table because the comparison there would fail for NaN even when the result is
  // right.
  EXPECT_TRUE(std::isnan(value_at(real_value(NaN).get(), 0)));
}

TEST_F(values_test, reading_values_fails_with_the_checks_of_each_operation) {
  ValuePtr text = string_value("7");
  ValuePtr list = list_value({"a"});
  // A new record has kind 0, which is none of the kinds that can be counted or indexed.
  ValuePtr fresh(value_new());
  // Misuses that end in a failed check, as opposed to the template errors of the next test. Values
  // made inside the code are temporaries that must be released as the error exit unwinds, or the
  // leak check of TearDown fails.
  struct Case {
    const char *name;
    std::function<void()> code;
    const char *expression;
  } cases[] = {
      {"int_of_none", [] { value_to_int(nullptr); }, "input != NULL"},
      {"count_of_none", [] { value_count(nullptr); }, "input != NULL"},
      {"element_of_none", [] { value_at(nullptr, 0); }, "input != NULL"},
      {"count_of_text", [&] { value_count(text.get()); }, "false"},
      {"count_of_list", [&] { value_count(list.get()); }, "false"},
      {"count_of_kind_0", [&] { value_count(fresh.get()); }, "false"},
      {"second_element_of_a_real", [] { value_at(real_value(2.75).get(), 1); }, "index==0"},
      {"element_before_an_integer", [] { value_at(int_value(1).get(), -1); }, "index==0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // These checks have no message of their own, so the report repeats the expression in the place
    // of the message.
    EXPECT_EQ(failure_of(c.code), assertion_report(UNIT, c.expression, c.expression));
  }
}

TEST_F(values_test, reading_values_of_the_wrong_kind_is_a_template_error) {
  const vxArray *reals = array_of("[1 2 3]");
  ValuePtr text = string_value("7");
  ValuePtr list = list_value({"a", "b"});
  ValuePtr fresh(value_new());
  char buffer[VALUE_TEXT_SIZE];
  const std::string bounds = "Trying to index outside the VORLAN array bounds";
  const std::string notDouble = "Trying to index a non-double or sparse VORLAN array";
  const std::string notNumeric = "Trying to index a non-numeric value";
  const std::string notText = "Could not convert value to a string";
  // The arrays of an unsuitable class are read at index 0, which lies within them, so only their
  // class can cause the error. The empty array is the opposite case: its class is fine, but index
  // 0 is already past its end.
  struct Case {
    const char *name;
    std::function<void()> code;
    std::string message;
  } cases[] = {
      {"int_of_text", [&] { value_to_int(text.get()); }, "Could not convert a value to integer\n"},
      {"int_of_list", [&] { value_to_int(list.get()); }, "Could not convert a value to integer\n"},
      {"int_of_array", [&] { value_to_int(array_value(reals).get()); },
       "Could not convert a value to integer\n"},
      {"index_past_the_end", [&] { value_at(array_value(reals).get(), 3); }, bounds},
      {"index_before_the_start", [&] { value_at(array_value(reals).get(), -1); }, bounds},
      {"logical_past_the_end", [&] { value_at(array_value(array_of("[true false]")).get(), 2); },
       bounds},
      {"empty_array", [&] { value_at(array_value(array_of("[]")).get(), 0); }, bounds},
      {"sparse", [&] { value_at(array_value(array_of("sparse([1 0; 0 2])")).get(), 0); },
       notDouble},
      {"int32", [&] { value_at(array_value(array_of("int32([1 2])")).get(), 0); }, notDouble},
      {"structure", [&] { value_at(array_value(array_of("struct('a', {1, 2})")).get(), 0); },
       notDouble},
      {"index_a_text", [&] { value_at(text.get(), 0); }, notNumeric},
      {"index_a_list", [&] { value_at(list.get(), 0); }, notNumeric},
      {"index_kind_0", [&] { value_at(fresh.get(), 0); }, notNumeric},
      {"text_of_text", [&] { value_to_text(buffer, text.get()); }, notText},
      {"text_of_list", [&] { value_to_text(buffer, list.get()); }, notText},
      {"text_of_array", [&] { value_to_text(buffer, array_value(reals).get()); }, notText},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The element path is empty because no template element has been entered, and the context is
    // that of the root data.
    EXPECT_EQ(failure_of(c.code), template_error_report(c.message, "", "data."));
  }
}

TEST_F(values_test, texts_of_integers_and_reals_as_printf_writes_them) {
  // Reals have six significant digits, as with %g: 123456 is written in full while 1234567 becomes
  // 1.23457e+06, and 0.0001 is the last power of ten before the exponent form, so 0.00001 becomes
  // 1e-05.
  struct Case {
    ValuePtr value;
    const char *expected;
  } cases[] = {
      {int_value(-12), "-12"},
      {int_value(INT_MIN32), "-2147483648"},
      {real_value(0.5), "0.5"},
      {real_value(0.1), "0.1"},
      {real_value(3), "3"},
      {real_value(-0.0), "-0"},
      {real_value(1234567), "1.23457e+06"},
      {real_value(123456), "123456"},
      {real_value(0.0001), "0.0001"},
      {real_value(0.00001), "1e-05"},
      {real_value(1e300), "1e+300"},
      {real_value(2.0 / 3.0), "0.666667"},
      {real_value(INFINITY), "inf"},
      {real_value(-INFINITY), "-inf"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expected);
    // The buffer starts with other text, so that a call that writes nothing cannot pass.
    char buffer[VALUE_TEXT_SIZE] = "junk";
    value_to_text(buffer, c.value.get());
    EXPECT_STREQ(buffer, c.expected);
  }
}

TEST_F(values_test, texts_of_reals_ignore_a_decimal_comma_locale) {
  // Restores the former locale when the test ends, also when it is skipped.
  DecimalCommaLocale german;
  if (!german.active()) GTEST_SKIP() << "no locale with a decimal comma installed";
  char buffer[VALUE_TEXT_SIZE];
  // The two numbers cover both forms a real can take, the plain one and the one with an exponent;
  // each has to keep its decimal point.
  value_to_text(buffer, real_value(0.5).get());
  EXPECT_STREQ(buffer, "0.5");
  value_to_text(buffer, real_value(-1234567.0).get());
  EXPECT_STREQ(buffer, "-1.23457e+06");
}

} // namespace
