/*
 * Checks how one template element becomes a value, and what the error report says when it cannot.
 * The first character of a text decides: '$' gives literal text, '#' a field, '@' a loop counter
 * and a backslash an escape; elements that are not text give a number or a reference. Reports are
 * built from shared run state, the element path in fmtPath and the data levels of the context, so
 * the tests set that state before the failing call. Output and failures are then compared as text.
 */
#include "html_table/element.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "html_table/context.h"
#include "html_table/writer.h"
#include "support/expected_text.h"
#include "support/plugin_fixture.h"
#include "vorlan/array.h"

namespace {

// The two halves of the message around the offending tag, so that a test can put its own text
// between them.
constexpr const char *TAG_MESSAGE_START = "\nThe tag '";
constexpr const char *TAG_MESSAGE_END = "' could not be interpreted.  Possible missing $\n";

// Enters a "ForEach" level as the construct does: the target is resolved first.
void enter(const char *target) { foreach_level_enter(resolve_tag(target), target); }
// Runs the innermost "ForEach" on by whole iterations.
void advance(int iterations) {
  for (int i = 0; i < iterations; ++i) foreach_level_next();
}

class element_test : public PluginFixture {
protected:
  // Evaluates an element written in the value notation.
  ValuePtr evaluate(std::string_view notation) {
    // ValuePtr takes over the raw result, which is null for a row break.
    return ValuePtr(evaluate_element(array_of(notation)));
  }
  // The data-context text of a report, as it stands now.
  static std::string context_text() {
    // The buffer starts zeroed and its string may still be null, which is read as empty text. The
    // text is copied before the buffer is released.
    StringBuffer text{};
    data_context_text(&text);
    std::string result = text.string != nullptr ? text.string : "";
    strbuf_release(&text);
    return result;
  }
};

// Nothing after the '$' is acted on: a second tag, blanks, markup and printf signs come out as
// written. The '\\n' case is a backslash and an n, not a line break.
TEST_F(element_test, text_tags_yield_their_text_after_the_dollar) {
  struct Case {
    const char *notation;
    const char *text;
  } cases[] = {
      {"'$'", ""},
      {"'$Total'", "Total"},
      {"'$#x'", "#x"},
      {"'$ <b>a</b> '", " <b>a</b> "},
      {"'$\\n'", "\\n"},
      {"'$%d%s'", "%d%s"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.notation);
    ValuePtr value = evaluate(c.notation);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->type, DATA_STR_TYPE);
    EXPECT_EQ(strings_of(value.get()), std::vector<std::string>{c.text});
  }
}

// The number of elements decides, not the class: int8(3) becomes the double 3.0 and true becomes
// 1.0. The number is copied out, so array stays null.
TEST_F(element_test, single_elements_are_read_as_reals_whatever_their_class) {
  struct Case {
    const char *notation;
    double real;
  } cases[] = {
      {"5", 5.0},          {"-2.5", -2.5},  {"int8(3)", 3.0}, {"uint64(7)", 7.0},
      {"single(0.5)", 0.5}, {"true", 1.0},  {"false", 0.0},
      // No class test: a 1x1 structure is one element too, read as the host reads it.
      {"struct('a', 9)", 0.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.notation);
    ValuePtr value = evaluate(c.notation);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->type, DATA_DOUBLE_TYPE);
    EXPECT_EQ(value->doubleValue, c.real);
    EXPECT_EQ(value->array, nullptr);
  }
}

// Empty arrays and those with several elements are not converted. The value holds the element's
// own address, so the element has to outlive it.
TEST_F(element_test, other_arrays_yield_a_reference_to_themselves) {
  for (const char *notation : {"[1 2 3]", "[]", "[true false]", "struct('a', {1, 2})"}) {
    SCOPED_TRACE(notation);
    const vxArray *element = array_of(notation);
    ValuePtr value(evaluate_element(element));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->type, DATA_ARRAY_TYPE);
    EXPECT_EQ(value->array, element);
  }
}

TEST_F(element_test, field_tags_yield_the_field_as_a_value) {
  // struct spreads a cell over the elements of its result, so the doubled braces are needed to
  // keep 'list' as one field with two texts.
  use_data("struct('title', 'Report', 'n', int16(4), 'list', {{'a', 'b'}}, 'v', [1 2])");
  ValuePtr title = evaluate("'#title'");
  EXPECT_EQ(title->type, DATA_STR_TYPE);
  EXPECT_EQ(strings_of(title.get()), std::vector<std::string>{"Report"});
  ValuePtr n = evaluate("'#n'");
  EXPECT_EQ(n->type, DATA_DOUBLE_TYPE);
  EXPECT_EQ(n->doubleValue, 4.0);
  ValuePtr list = evaluate("'#list'");
  EXPECT_EQ(list->type, DATA_STR_ARRAY_TYPE);
  EXPECT_EQ(strings_of(list.get()), (std::vector<std::string>{"a", "b"}));
  ValuePtr v = evaluate("'#v'");
  EXPECT_EQ(v->type, DATA_ARRAY_TYPE);
  EXPECT_EQ(v->array, vorlan::field(ctxStack[0], 0, "v"));
  // Evaluating a field tag only fetches the value; output comes from write_value.
  EXPECT_EQ(html(), "");
}

// The outer loop has moved on once and the inner one has just been entered, so '@2' gives 2 and
// '@1' gives 1. Counters come as integers, unlike numeric elements, which come as doubles.
TEST_F(element_test, counter_tags_yield_the_one_based_iteration) {
  loop_level_enter();
  loop_level_next();
  loop_level_enter();
  ValuePtr inner = evaluate("'@1'");
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->type, DATA_INT_TYPE);
  EXPECT_EQ(inner->intValue, 1);
  ValuePtr outer = evaluate("'@2'");
  EXPECT_EQ(outer->type, DATA_INT_TYPE);
  EXPECT_EQ(outer->intValue, 2);
}

TEST_F(element_test, the_row_break_ends_the_row_and_yields_no_value) {
  // Writes a cell first, so that the break has an open row to close.
  write_value(string_value("a").get(), 1, nullptr);
  EXPECT_EQ(evaluate("'\\n'"), nullptr);
  EXPECT_EQ(html(), " <tr>  <td > a </td> </tr>\n");
  EXPECT_EQ(rowIndex, 1);
  EXPECT_EQ(cellsInRow, 0);
  // Only the second character is looked at.
  EXPECT_EQ(evaluate("'\\nonsense'"), nullptr);
  // A break with no cell since the last one still counts as a row.
  EXPECT_EQ(rowIndex, 2);
}

// The character after the backslash is matched by case, so 'N' is refused, and so is a backslash
// with nothing after it.
TEST_F(element_test, other_escapes_are_unrecognized) {
  for (const char *notation : {"'\\t'", "'\\'", "'\\N'"}) {
    SCOPED_TRACE(notation);
    EXPECT_EQ(failure_of([&] { evaluate(notation); }),
              template_error_report("Unrecognized escape sequence", "", "data."));
  }
  EXPECT_EQ(html(), "");
}

// The tag character has to come first: a blank before '$' makes the text unknown. Texts with
// printf signs must appear in the message unchanged, so they must not be used as a format.
TEST_F(element_test, text_without_a_known_tag_could_not_be_interpreted) {
  struct Case {
    const char *notation;
    const char *text;
  } cases[] = {
      {"''", ""},
      {"'abc'", "abc"},
      {"'%d'", "%d"},
      {"'%s%s%n'", "%s%s%n"},
      {"' $x'", " $x"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.notation);
    EXPECT_EQ(failure_of([&] { evaluate(c.notation); }),
              template_error_report(std::string(TAG_MESSAGE_START) + c.text + TAG_MESSAGE_END,
                                    "", "data."));
  }
}

TEST_F(element_test, a_very_long_unknown_tag_is_reported_without_overflow) {
  const std::string tag(5000, 'z');
  std::string report = failure_of([&] { evaluate("'" + tag + "'"); });
  EXPECT_TRUE(is_template_error(report)) << report.substr(0, 200);
  // Looks for the first 1000 characters only, which leaves the report free to cut the tag.
  EXPECT_NE(report.find(TAG_MESSAGE_START + tag.substr(0, 1000)), std::string::npos);
}

// Positions are stored from 0 and shown from 1, so 1, 3, 0 becomes {2}{4}{1}. format_error takes
// finished text, so the '%s' stays as it is.
TEST_F(element_test, the_report_shows_message_path_and_data_context) {
  fmtDepth = 3;
  fmtPath[0] = 1;
  fmtPath[1] = 3;
  fmtPath[2] = 0;
  EXPECT_EQ(failure_of([] { format_error("Line one\nline two %s"); }),
            TOP_LEVEL_ERROR("Line one\nline two %s", "{2}{4}{1}"));
}

TEST_F(element_test, the_report_cuts_formatted_messages_at_2048_characters) {
  const std::string longText(3000, 'm');
  std::string report = failure_of([&] { format_errorf("<%s>", longText.c_str()); });
  // 2047 characters and the terminator.
  const std::string cut = std::string(1, '<').append(longText, 0, 2046);
  EXPECT_EQ(report, template_error_report(cut, "", "data."));
}

TEST_F(element_test, the_data_context_names_each_level_one_based) {
  // The five-element cell makes the root a 1x5 array with the same items in each element. The root
  // still shows as 'data.' without an index until a "ForEach" runs over it.
  use_data("struct('n', {1, 2, 3, 4, 5}, 'items', struct('label', {'a', 'b'},"
           "       'sub', struct('name', {'x', 'y'})))");
  EXPECT_EQ(context_text(), "data.");

  enter("#items");
  EXPECT_EQ(context_text(), "data.items(1).");
  advance(1);
  enter("#sub");
  advance(1);
  loop_level_enter(); // a "ForN" adds no data level
  EXPECT_EQ(context_text(), "data.items(2).sub(2).");
  loop_level_leave();
  foreach_level_leave();
  foreach_level_leave();

  // A level over the root puts its index on 'data' itself: four iterations on from the first gives
  // data(5). Levels entered inside it follow with their own names and indexes.
  enter("#.");
  advance(4);
  EXPECT_EQ(context_text(), "data(5).");
  enter("#items");
  EXPECT_EQ(context_text(), "data(5).items(1).");
  enter("#<items.sub");
  advance(1);
  EXPECT_EQ(context_text(), "data(5).items(1).<items.sub(2).");
}

// A push adds a level at position 0, which the construct then moves along; the outer position
// stays, so 4, 2, 6 shows as {5}{3}{7}. Popping both levels brings back {5}.
TEST_F(element_test, the_element_path_follows_the_construct_levels) {
  fmtDepth = 1;
  fmtPath[0] = 4;
  push_element_level();
  EXPECT_EQ(fmtDepth, 2);
  EXPECT_EQ(fmtPath[1], 0);
  fmtPath[1] = 2;
  push_element_level();
  fmtPath[2] = 6;
  EXPECT_EQ(failure_of([] { format_error("x"); }),
            template_error_report("x", "{5}{3}{7}", "data."));
  pop_element_level();
  pop_element_level();
  EXPECT_EQ(fmtDepth, 1);
  EXPECT_EQ(failure_of([] { format_error("x"); }),
            template_error_report("x", "{5}", "data."));
}

TEST_F(element_test, the_element_path_holds_512_levels_and_no_more) {
  for (int i = 0; i < FMT_PATH_SIZE; ++i) push_element_level();
  EXPECT_EQ(fmtDepth, FMT_PATH_SIZE);
  std::string report = failure_of([] { push_element_level(); });
  EXPECT_TRUE(is_template_error(report)) << report.substr(0, 200);
  std::string fullPath;
  for (int i = 0; i < FMT_PATH_SIZE; ++i) fullPath += "{1}";
  // The refused push must leave the path whole. The line break after the last {1} makes sure that
  // no level beyond the limit is shown.
  EXPECT_NE(report.find("    FORMAT" + fullPath + "\n"), std::string::npos);
}

// The same template is run in two places, so the expected reports differ only in their data
// context.
struct ExampleCase {
  const char *name;
  const char *data;
  bool insideRootLevel; // the template runs inside a "ForEach" over '#.' at element 5
  const char *context;
};

// GoogleTest finds this function through the type's namespace and prints the case by name; without
// it a failure would show the raw bytes of the structure.
void PrintTo(const ExampleCase &c, std::ostream *os) { *os << c.name; }

class element_example_test : public PluginFixture,
                             public ::testing::WithParamInterface<ExampleCase> {};

TEST_P(element_example_test, reports_the_missing_field_with_path_and_context) {
  // {'$Total', {'ForEach', '#items', '#label', '#missing'}}, with the run state driven as
  // the entry point and the "ForEach" construct drive it; the first iteration stops at
  // '#missing'.
  const ExampleCase &c = GetParam();
  use_data(c.data);
  const vxArray *format = array_of("{'$Total', {'ForEach', '#items', '#label', '#missing'}}");
  if (c.insideRootLevel) {
    enter("#.");
    advance(4);
  }
  fmtDepth = 1;
  fmtPath[0] = 0;
  ValuePtr total(evaluate_element(vorlan::cell(format, 0)));
  write_value(total.get(), 1, nullptr);

  // The outer position is set before the push, so that {2} stays in the path while the construct
  // runs.
  fmtPath[0] = 1;
  const vxArray *construct = vorlan::cell(format, 1);
  push_element_level();
  // The construct's own name is position 0, so '#items' is 1, '#label' 2 and '#missing' 3, which
  // the report shows as {4}.
  fmtPath[fmtDepth - 1] = 1;
  enter("#items");
  fmtPath[fmtDepth - 1] = 2;
  ValuePtr label(evaluate_element(vorlan::cell(construct, 2)));
  write_value(label.get(), 1, nullptr);
  fmtPath[fmtDepth - 1] = 3;
  EXPECT_EQ(failure_of([&] { evaluate_element(vorlan::cell(construct, 3)); }),
            template_error_report(
                "Could not find field 'missing' \nreferenced by the tag '#missing'\n\n",
                "{2}{4}", c.context));
  // Cells written before the failure remain, and the row is still open, with no closing tag.
  EXPECT_EQ(html(), " <tr>  <td > Total </td> <td > a </td>");
}

// The last argument builds the test names from the case names, which must therefore be unique and
// contain only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    element_test, element_example_test,
    ::testing::Values(
        ExampleCase{"at_the_top", "struct('items', struct('label', {'a', 'b'}))", false,
                    "data.items(1)."},
        ExampleCase{"inside_a_foreach_over_the_data",
                    "struct('n', {1, 2, 3, 4, 5}, 'items', struct('label', {'a', 'b'}))", true,
                    "data(5).items(1)."}),
    [](const ::testing::TestParamInfo<ExampleCase> &info) { return std::string(info.param.name); });

} // namespace
