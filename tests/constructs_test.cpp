// Constructs end to end: the frame and keyword dispatch, the index and call constructs,
// "CellFormat" and "Cat", through the loaded plug-in.
#include <gtest/gtest.h>

#include <string>

#include "support/expected_text.h"
#include "support/plugin_cases.h"

namespace {

using ht_test::PluginCase;

// Fixes the source file name so that a case states only the failed expression. It has to expand to
// a string literal, because ALIGNMENT_NOT_TEXT joins it to the text before it by adjacency.
#define CONSTRUCTS_ASSERTION(expression) ASSERTION("html_table/constructs.cpp", expression)

// Shared by the three CellFormat cases whose alignment cell gives a number, a list or nothing. The
// explanatory message comes first and the failed check follows it, so the order of the two
// literals matters.
const char *const ALIGNMENT_NOT_TEXT =
    "\nThe third tag in the {'C',...} construct should be a string.\n"
    CONSTRUCTS_ASSERTION("false");

// Rows: {name, template, data, options (nullptr: two inputs), HTML, console text}.
const PluginCase KEYWORDS[] = {
    {"number_in_the_keyword_cell_is_reported_at_the_keyword", R"({'$a', {5, '$b'}})",
     nullptr, nullptr, TABLE_START ROW CELL("a"),
     TEMPLATE_ERROR("Expected a character keyword", "{2}{1}", "data.")},
    {"empty_cell_array_has_no_keyword", R"({'$a', {}})", nullptr, nullptr,
     TABLE_START ROW CELL("a"), TEMPLATE_ERROR("Expected a character keyword", "{2}{1}", "data.")},
    {"unknown_first_character_is_an_unrecognized_tag", R"({{'Q', '$b'}})", nullptr, nullptr,
     TABLE_START, TEMPLATE_ERROR("Unrecognized cell tag, \"Q\".", "{1}{1}", "data.")},
    {"empty_keyword_leaves_the_quotes_empty", R"({{'', '$b'}})", nullptr, nullptr, TABLE_START,
     TEMPLATE_ERROR("Unrecognized cell tag, \"\".", "{1}{1}", "data.")},
    {"lower_case_cat_is_unrecognized", R"({{'cat', '$b'}})", nullptr, nullptr, TABLE_START,
     TEMPLATE_ERROR("Unrecognized cell tag, \"cat\".", "{1}{1}", "data.")},
    {"lower_case_if_is_unrecognized", R"({{'if', 1, '$b'}})", nullptr, nullptr, TABLE_START,
     TEMPLATE_ERROR("Unrecognized cell tag, \"if\".", "{1}{1}", "data.")},
    {"foreach_with_a_trailing_blank_fails_the_check", R"({{'ForEach ', '#.', '$x'}})",
     nullptr, nullptr, TABLE_START, CONSTRUCTS_ASSERTION("false")},
    {"unknown_keyword_beginning_with_F_fails_the_check", R"({{'Fxyz'}})", nullptr, nullptr,
     TABLE_START, CONSTRUCTS_ASSERTION("false")},
    // Its cells are not looked at: the value of kind 0 fails only when written.
    {"unknown_keyword_beginning_with_C_yields_a_value_that_cannot_be_written",
     R"({{'CAT', 'bogus'}})", nullptr, nullptr, TABLE_START ROW,
     TEMPLATE_ERROR("Value could not be written to output", "{1}", "data.")},
    {"any_keyword_beginning_with_I_is_the_conditional",
     R"({{'I', 1, '$a'}, {'If', 1, '$b'}, {'Ifx', 0, '$c', 'Else', '$d'}})", nullptr, nullptr,
     TABLE_START ROW CELL("a") CELL("b") CELL("d") TABLE_END, ""},
    {"percent_and_any_keyword_beginning_with_R_are_postfix_expressions",
     R"({{'%', 7, 2, '-'}, {'Rpn', 7, 2, '/'}, {'R', 1, 2, '<'}})", nullptr, nullptr,
     TABLE_START ROW CELL("5") CELL("3.5") CELL("1") TABLE_END, ""},
    {"cells_of_a_two_dimensional_construct_go_in_linear_order", R"({{'Cat', '$b'; '$a', '$c'}})",
     nullptr, nullptr, TABLE_START ROW CELL("abc") TABLE_END, ""},
    {"error_in_cell_four_of_the_second_element_has_the_path_2_4",
     R"({'$a', {'Cat', '$b', '$c', 'bogus'}})", nullptr, nullptr, TABLE_START ROW CELL("a"),
     TEMPLATE_ERROR(UNINTERPRETABLE("bogus"), "{2}{4}", "data.")},
    {"error_in_a_nested_construct_has_a_level_per_construct",
     R"({'$a', {'If', 1, '$b', {'Cat', '$c', 'bogus'}}})", nullptr, nullptr,
     TABLE_START ROW CELL("a") CELL("b"),
     TEMPLATE_ERROR(UNINTERPRETABLE("bogus"), "{2}{4}{3}", "data.")},
};

// One structure serves every index case. The double braces keep a cell array whole as a field
// value, because struct() spreads a single-braced cell array over the elements of a structure
// array. 'w' uses that on purpose: items becomes two elements, with w [5 6] and w [7 8]. The
// fields n, s, word and sp are there to be refused, and e is there to be empty.
const char *const INDEX_DATA =
    "struct('m', [1 2; 3 4], 'v', [10 20 30], 'letters', {{'a', 'b'}}, "
    "'flags', [true false], 'mixed', {{'x', 7, {'p', 'q'}}}, 'e', [], "
    "'items', struct('w', {[5 6], [7 8]}), "
    "'n', int32([1 2]), 's', struct('a', 1), 'word', 'ab', 'sp', sparse([1 0; 0 2]))";

const PluginCase INDEX[] = {
    {"subscripts_read_row_then_column_and_reals_are_truncated",
     R"({{'#m', 2, 1}, {'#m', 1.9, 1}, {'#m', 1, 2}, {'#v', 3}})", INDEX_DATA, nullptr,
     TABLE_START ROW CELL("3") CELL("1") CELL("2") CELL("30") TABLE_END, ""},
    {"last_subscript_runs_over_the_remaining_dimensions",
     R"({{'#m', 4}, {'#m', 3}, {'#m', 2, 2, 1, 1}})", INDEX_DATA, nullptr,
     TABLE_START ROW CELL("4") CELL("2") CELL("4") TABLE_END, ""},
    {"keyword_alone_reads_the_first_element", R"({{'#m'}, {'#letters'}})", INDEX_DATA, nullptr,
     TABLE_START ROW CELL("1") CELL("a") TABLE_END, ""},
    {"cell_elements_become_text_numbers_or_lists",
     R"({{'#letters', 2}, {'#mixed', 2}, {'#mixed', 3}, {'#mixed', 1}})", INDEX_DATA, nullptr,
     TABLE_START ROW CELL("b") CELL("7") CELL("p") CELL("q") CELL("x") TABLE_END, ""},
    {"logical_elements_are_read_as_zero_or_one", R"({{'#flags', 2}, {'#flags', 1}})",
     INDEX_DATA, nullptr, TABLE_START ROW CELL("0") CELL("1") TABLE_END, ""},
    {"loop_counters_are_subscripts_and_the_tag_reads_the_current_element",
     R"({{'ForEach', '#items', {'#w', 2}, {'#<v', '@1'}}})", INDEX_DATA, nullptr,
     TABLE_START ROW CELL("6") CELL("10") CELL("8") CELL("20") TABLE_END, ""},
    {"text_subscript_is_reported_at_its_cell", R"({{'#m', 1, '$1'}})", INDEX_DATA, nullptr,
     TABLE_START, TEMPLATE_ERROR("Expected a scalar numeric value", "{1}{3}", "data.")},
    {"subscript_cell_that_yields_nothing_is_not_numeric", R"({{'#m', {'ForN', 1, '$w'}}})",
     INDEX_DATA, nullptr, TABLE_START ROW CELL("w"),
     TEMPLATE_ERROR("Expected a scalar numeric value", "{1}{2}", "data.")},
    {"all_subscripts_are_evaluated_before_any_is_checked",
     R"({{'#m', '$1', {'ForN', 1, '$w'}}})", INDEX_DATA, nullptr, TABLE_START ROW CELL("w"),
     TEMPLATE_ERROR("Expected a scalar numeric value", "{1}{2}", "data.")},
    {"subscripts_are_evaluated_before_the_tag_is_resolved",
     R"({{'#missing', 1, {'ForN', 1, '$w'}}})", INDEX_DATA, nullptr, TABLE_START ROW CELL("w"),
     TEMPLATE_ERROR(MISSING_FIELD("missing", "#missing"), "{1}{3}", "data.")},
    {"tag_of_a_keyword_alone_is_reported_at_the_keyword", R"({{'#missing'}})", INDEX_DATA,
     nullptr, TABLE_START, TEMPLATE_ERROR(MISSING_FIELD("missing", "#missing"), "{1}{1}", "data.")},
    {"structure_cannot_be_indexed", R"({{'#s', 1}})", INDEX_DATA, nullptr, TABLE_START,
     TEMPLATE_ERROR("Variable being indexed is not a cell array or full double array", "{1}{1}",
                    "data.")},
    {"int32_array_cannot_be_indexed", R"({{'#n', 1}})", INDEX_DATA, nullptr, TABLE_START,
     TEMPLATE_ERROR("Variable being indexed is not a cell array or full double array", "{1}{1}",
                    "data.")},
    {"text_cannot_be_indexed", R"({{'#word', 1}})", INDEX_DATA, nullptr, TABLE_START,
     TEMPLATE_ERROR("Variable being indexed is not a cell array or full double array", "{1}{1}",
                    "data.")},
    {"sparse_array_cannot_be_indexed", R"({{'#sp', 1, 1}})", INDEX_DATA, nullptr, TABLE_START,
     TEMPLATE_ERROR("Variable being indexed is not a cell array or full double array", "{1}{1}",
                    "data.")},
    {"zero_subscript_is_reported_at_the_keyword", R"({'$a', {'#m', 0, 1}})", INDEX_DATA,
     nullptr, TABLE_START ROW CELL("a"),
     TEMPLATE_ERROR("Subscript 1 of the index construct '#m' is 0; subscripts start at 1",
                    "{2}{1}", "data.")},
    {"negative_subscript_names_its_position", R"({{'#m', 1, -1}})", INDEX_DATA, nullptr,
     TABLE_START,
     TEMPLATE_ERROR("Subscript 2 of the index construct '#m' is -1; subscripts start at 1",
                    "{1}{1}", "data.")},
    {"subscript_below_one_truncates_to_zero", R"({{'#v', 0.5}})", INDEX_DATA, nullptr,
     TABLE_START,
     TEMPLATE_ERROR("Subscript 1 of the index construct '#v' is 0; subscripts start at 1",
                    "{1}{1}", "data.")},
    {"linear_subscript_past_the_last_element_is_outside", R"({{'#m', 5}})", INDEX_DATA, nullptr,
     TABLE_START,
     TEMPLATE_ERROR("Subscript 1 of the index construct '#m' is 5, outside the array", "{1}{1}",
                    "data.")},
    {"row_past_the_last_row_is_outside", R"({{'#m', 3, 1}})", INDEX_DATA, nullptr, TABLE_START,
     TEMPLATE_ERROR("Subscript 1 of the index construct '#m' is 3, outside the array", "{1}{1}",
                    "data.")},
    {"column_past_the_last_column_is_outside", R"({{'#m', 1, 3}})", INDEX_DATA, nullptr,
     TABLE_START,
     TEMPLATE_ERROR("Subscript 2 of the index construct '#m' is 3, outside the array", "{1}{1}",
                    "data.")},
    {"subscript_beyond_the_dimensions_must_be_one", R"({{'#m', 1, 1, 2}})", INDEX_DATA, nullptr,
     TABLE_START,
     TEMPLATE_ERROR("Subscript 3 of the index construct '#m' is 2, outside the array", "{1}{1}",
                    "data.")},
    {"cell_element_past_the_end_is_outside", R"({{'#letters', 3}})", INDEX_DATA, nullptr,
     TABLE_START,
     TEMPLATE_ERROR("Subscript 1 of the index construct '#letters' is 3, outside the array",
                    "{1}{1}", "data.")},
    {"huge_subscript_is_outside", R"({{'#v', 1e10}})", INDEX_DATA, nullptr, TABLE_START,
     TEMPLATE_ERROR("Subscript 1 of the index construct '#v' is {ANY}, outside the array",
                    "{1}{1}", "data.")},
    {"empty_array_has_no_first_element", R"({{'#e'}})", INDEX_DATA, nullptr, TABLE_START,
     TEMPLATE_ERROR("The index construct '#e' reads from an empty array", "{1}{1}", "data.")},
    {"empty_array_has_no_element_one", R"({{'#e', 1}})", INDEX_DATA, nullptr, TABLE_START,
     TEMPLATE_ERROR("Subscript 1 of the index construct '#e' is 1, outside the array", "{1}{1}",
                    "data.")},
    {"outside_subscript_in_a_loop_names_the_tag_as_written",
     R"({{'ForEach', '#items', {'#<v', 4}}})", INDEX_DATA, nullptr, TABLE_START,
     TEMPLATE_ERROR("Subscript 1 of the index construct '#<v' is 4, outside the array",
                    "{1}{3}{1}", "data.items(1).")},
};

// Output already written shows how far evaluation got. In the second case cell 2 writes x twice,
// '#missing' then fails at cell 3, and no y appears because cell 4 is not reached. An error raised
// inside the function carries the path of the argument evaluated last, so with three arguments it
// is {1}{4}, since the keyword takes cell 1.
const PluginCase CALLS[] = {
    {"arguments_are_passed_in_cell_order", R"({{'&in_covratios', 3, 4}})", nullptr, nullptr,
     TABLE_START ROW CELL("3/4") TABLE_END, ""},
    {"arguments_are_evaluated_in_order_and_stop_at_the_first_error",
     R"({{'&in_covratios', {'ForN', 2, '$x'}, '#missing', {'ForN', 1, '$y'}}})", nullptr,
     nullptr, TABLE_START ROW CELL("x") CELL("x"),
     TEMPLATE_ERROR(MISSING_FIELD("missing", "#missing"), "{1}{3}", "data.")},
    // One argument is too few for the function: its check runs after the argument wrote.
    {"arguments_are_evaluated_before_the_function_runs",
     R"({{'&in_covratios', {'CellFormat', '$x'}}})", nullptr, nullptr, TABLE_START ROW CELL("x"),
     ASSERTION("{ANY}", "argCnt>=2")},
    // The third argument of a ratio is an element number, which text is not.
    {"error_in_the_function_is_reported_at_the_last_argument",
     R"({{'&in_covratios', 3, 4, '$x'}})", nullptr, nullptr, TABLE_START,
     TEMPLATE_ERROR("Could not convert a value to integer\n", "{1}{4}", "data.")},
};

// The double braces make list a single field holding two strings; single braces would give a
// structure array of two elements instead.
const char *const CELLFORMAT_DATA = "struct('name', 'Alpha', 'list', {{'p', 'q'}})";

// The cells are written as value, span, alignment but evaluated as span, alignment, value. The
// nested 'ForN' constructs make that visible by writing a cell when they run: in the alignment
// case a is written before v, and the formatted V comes last. A failing span or alignment
// therefore leaves no trace of the value. Spans of 2.7 and 0 give colspan=2 and colspan=0, while 1
// gives no attribute. The alignment '$' is an empty text, which still counts as given and writes
// align= instead of taking the column's right. Formatted cells have two blanks after td.
const PluginCase CELLFORMAT[] = {
    {"value_alone_is_one_plain_cell", R"({{'CellFormat', '#name'}})", CELLFORMAT_DATA, nullptr,
     TABLE_START ROW CELL("Alpha") TABLE_END, ""},
    {"span_and_alignment_are_written_on_the_cell", R"({{'CellFormat', '#name', 2, '$center'}})",
     CELLFORMAT_DATA, nullptr,
     TABLE_START ROW " <td  colspan=2 align=center> Alpha </td>" TABLE_END, ""},
    {"span_is_truncated", R"({{'CellFormat', '#name', 2.7}})", CELLFORMAT_DATA, nullptr,
     TABLE_START ROW " <td  colspan=2> Alpha </td>" TABLE_END, ""},
    {"span_of_one_writes_no_attribute_and_zero_is_written",
     R"({{'CellFormat', '$a', 1}, {'CellFormat', '$b', 0}})", CELLFORMAT_DATA, nullptr,
     TABLE_START ROW CELL("a") " <td  colspan=0> b </td>" TABLE_END, ""},
    {"loop_counter_is_a_span", R"({{'ForN', 2, {'CellFormat', '$x', '@1'}}})", CELLFORMAT_DATA,
     nullptr, TABLE_START ROW CELL("x") " <td  colspan=2> x </td>" TABLE_END, ""},
    {"list_writes_one_cell_per_string_with_the_same_format",
     R"({{'CellFormat', '#list', 3, '$left'}})", CELLFORMAT_DATA, nullptr,
     TABLE_START ROW " <td  colspan=3 align=left> p </td> <td  colspan=3 align=left> q </td>"
         TABLE_END,
     ""},
    {"own_alignment_even_empty_wins_over_the_column_and_without_one_the_column_applies",
     R"({{'CellFormat', '$a', 1, '$left'}, {'CellFormat', '$b', 2}, {'CellFormat', '$c', 1, '$'}})",
     CELLFORMAT_DATA, "struct('cols', struct('align', {'right', 'right'}))",
     TABLE_START ROW " <td  align=left> a </td> <td  colspan=2 align=right> b </td>"
                    " <td  align=> c </td>" TABLE_END,
     ""},
    {"value_that_yields_nothing_writes_nothing",
     R"({{'CellFormat', {'ForN', 0, '$x'}, 2, '$left'}})",
     CELLFORMAT_DATA, nullptr, TABLE_START TABLE_END, ""},
    {"cells_after_the_alignment_are_never_evaluated",
     R"({{'CellFormat', '$v', 1, '$left', 'bogus', {'ForN', 1, '$x'}}})", CELLFORMAT_DATA,
     nullptr, TABLE_START ROW " <td  align=left> v </td>" TABLE_END, ""},
    {"alignment_is_evaluated_before_the_value",
     "{{'CellFormat', {'Cat', {'ForN', 1, '$v'}, '$V'}, 2, ...\n"
     "  {'Cat', {'ForN', 1, '$a'}, '$left'}}}",
     CELLFORMAT_DATA, nullptr,
     TABLE_START ROW CELL("a") CELL("v") " <td  colspan=2 align=left> V </td>" TABLE_END, ""},
    {"span_is_evaluated_before_the_alignment_and_the_value",
     R"({{'CellFormat', {'ForN', 1, '$v'}, '#missing', {'Cat', {'ForN', 1, '$a'}, '$left'}}})",
     CELLFORMAT_DATA, nullptr, TABLE_START,
     TEMPLATE_ERROR(MISSING_FIELD("missing", "#missing"), "{1}{3}", "data.")},
    {"alignment_error_comes_before_the_value_is_written",
     R"({{'CellFormat', {'ForN', 1, '$v'}, 2, '#missing'}})", CELLFORMAT_DATA, nullptr,
     TABLE_START, TEMPLATE_ERROR(MISSING_FIELD("missing", "#missing"), "{1}{4}", "data.")},
    {"value_error_is_reported_at_cell_two", R"({{'CellFormat', '#missing', 2, '$left'}})",
     CELLFORMAT_DATA, nullptr, TABLE_START,
     TEMPLATE_ERROR(MISSING_FIELD("missing", "#missing"), "{1}{2}", "data.")},
    {"numeric_alignment_fails_the_check", R"({{'CellFormat', '#name', 2, 5}})", CELLFORMAT_DATA,
     nullptr, TABLE_START, ALIGNMENT_NOT_TEXT},
    {"list_alignment_fails_the_check", R"({{'CellFormat', '#name', 2, '#list'}})",
     CELLFORMAT_DATA, nullptr, TABLE_START, ALIGNMENT_NOT_TEXT},
    {"alignment_that_yields_nothing_fails_the_check",
     R"({{'CellFormat', '#name', 2, {'ForN', 1, '$x'}}})", CELLFORMAT_DATA, nullptr,
     TABLE_START ROW CELL("x"), ALIGNMENT_NOT_TEXT},
    {"text_span_is_not_an_integer", R"({{'CellFormat', '#name', '$2'}})", CELLFORMAT_DATA,
     nullptr, TABLE_START,
     TEMPLATE_ERROR("Could not convert a value to integer\n", "{1}{3}", "data.")},
    {"span_that_yields_nothing_fails_the_check", R"({{'CellFormat', '#name', {'ForN', 1, '$s'}}})",
     CELLFORMAT_DATA, nullptr, TABLE_START ROW CELL("s"),
     ASSERTION("html_table/values.cpp", "input != NULL")},
    {"keyword_alone_has_no_value_to_write", R"({'$a', {'CellFormat'}})", CELLFORMAT_DATA,
     nullptr, TABLE_START ROW CELL("a"),
     TEMPLATE_ERROR("CellFormat construct requires a value to write", "{2}{1}", "data.")},
};

// 'none' needs its double braces: struct() given a bare {} returns an empty structure array,
// whereas {{}} gives one structure whose field is an empty list.
const char *const CAT_DATA =
    "struct('name', 'Alpha', 'count', 3, 'list', {{'p', 'q'}}, 'none', {{}}, 'v', [1 2])";

// Joining happens in a second pass, after every part has been evaluated. That is why w is written
// although '#v', which stands before it, cannot become text, and why the error still names the
// cell of '#v', {1}{2}. A part that writes cells itself puts them ahead of the joined cell in the
// same row: x, x, then ab. Reals keep six significant digits, so 1234567 becomes 1.23457e+06,
// while the counter '@1' joins as 1 and then 2. An empty list adds nothing, so p, |, nothing and |
// make p||.
const PluginCase CAT[] = {
    {"keyword_alone_is_an_empty_cell", R"({{'Cat'}})", CAT_DATA, nullptr,
     TABLE_START ROW CELL("") TABLE_END, ""},
    {"parts_are_joined_in_order", R"({{'Cat', '#name', '$ (', '#count', '$)'}})", CAT_DATA,
     nullptr, TABLE_START ROW CELL("Alpha (3)") TABLE_END, ""},
    {"writing_part_writes_its_cells_first_and_adds_nothing",
     R"({{'Cat', '$a', {'ForN', 2, '$x'}, '$b'}})", CAT_DATA, nullptr,
     TABLE_START ROW CELL("x") CELL("x") CELL("ab") TABLE_END, ""},
    {"counters_join_as_integers_and_reals_in_general_format",
     R"({{'ForN', 2, {'Cat', '$n', '@1', '$=', 0.5, '$ ', 1234567}}})", CAT_DATA, nullptr,
     TABLE_START ROW CELL("n1=0.5 1.23457e+06") CELL("n2=0.5 1.23457e+06") TABLE_END, ""},
    {"list_contributes_its_first_string_and_an_empty_one_nothing",
     R"({{'Cat', '#list', '$|', '#none', '$|'}})", CAT_DATA, nullptr,
     TABLE_START ROW CELL("p||") TABLE_END, ""},
    {"numeric_vector_has_no_text", R"({{'Cat', '$a', '#v', '$b'}})", CAT_DATA, nullptr,
     TABLE_START, TEMPLATE_ERROR("Could not convert value to a string", "{1}{3}", "data.")},
    {"all_parts_are_evaluated_before_any_is_joined", R"({{'Cat', '#v', {'ForN', 1, '$w'}}})",
     CAT_DATA, nullptr, TABLE_START ROW CELL("w"),
     TEMPLATE_ERROR("Could not convert value to a string", "{1}{2}", "data.")},
};

// Holds no state of its own; it exists so that the five tables can share one test body, with a
// table row as the parameter.
class construct_cases : public ::testing::TestWithParam<PluginCase> {};

// The row carries both the inputs and the expected results, so a new behaviour is covered by
// adding a row and needs no new test code.
TEST_P(construct_cases, gives_the_expected_html_and_console_text) {
  ht_test::check_case(GetParam());
}

// ValuesIn takes the array's size from its type, so an added row runs without further
// registration. The names that case_name returns must be unique within a table and hold only
// letters, digits and underscores, or googletest rejects them.
INSTANTIATE_TEST_SUITE_P(keywords, construct_cases, ::testing::ValuesIn(KEYWORDS),
                         ht_test::case_name);
INSTANTIATE_TEST_SUITE_P(index, construct_cases, ::testing::ValuesIn(INDEX), ht_test::case_name);
// Row names need to be unique only within one instantiation, since the prefix keeps the tables
// apart.
INSTANTIATE_TEST_SUITE_P(calls, construct_cases, ::testing::ValuesIn(CALLS), ht_test::case_name);
// A row added to CELLFORMAT should choose values that write when evaluated if it is meant to prove
// an order.
INSTANTIATE_TEST_SUITE_P(cellformat, construct_cases, ::testing::ValuesIn(CELLFORMAT),
                         ht_test::case_name);
// Each table needs its own instantiation; rows of an array that is not listed here would compile
// but not run.
INSTANTIATE_TEST_SUITE_P(cat, construct_cases, ::testing::ValuesIn(CAT), ht_test::case_name);

// A template of one construct: the keyword and `parts` copies of the cell, given in
// notation.
std::string template_of(const std::string &keyword, int parts, const std::string &part) {
  // The outer braces are the template and the inner ones the construct. The keyword is quoted
  // here, but the part goes in as it is, so callers bring their own quotes: "Cat", 2 and "'$a'"
  // give {{'Cat', '$a', '$a'}}.
  std::string text = "{{'";
  text += keyword;
  text += '\'';
  // Every part brings its own leading comma, so zero parts still give a valid construct with the
  // keyword alone. The construct has parts + 1 cells.
  for (int i = 0; i < parts; ++i) {
    text += ", ";
    text += part;
  }
  text += "}}";
  return text;
}

// The largest construct that passes; together with the next test it pins the limit from both
// sides.
TEST(construct_test, forty_seven_cells_are_accepted) {
  // The keyword counts as a cell, so 46 parts make 47.
  const std::string format = template_of("Cat", 46, "'$a'");
  // Written out by hand because CELL joins string literals and this text is built at run time. Its
  // 46 letters also prove that no part was dropped near the limit.
  const std::string html =
      std::string(TABLE_START ROW " <td > ") + std::string(46, 'a') + " </td>" TABLE_END;
  // The named strings keep the c_str() pointers valid for the whole call.
  ht_test::check_case({"forty_seven_cells", format.c_str(), nullptr, nullptr, html.c_str(), ""});
}

// The count is checked before the keyword is dispatched and before any cell is evaluated:
// cells that would write a cell write nothing.
TEST(construct_test, forty_eight_cells_fail_the_check_before_dispatch) {
  // "Cat" is a known keyword and "Q" is not, yet both must give the same failed check. If dispatch
  // came first, "Q" would report an unrecognized tag instead.
  for (const char *keyword : {"Cat", "Q"}) {
    // Both rounds use the same case name, so the trace is what tells a failure's keyword.
    SCOPED_TRACE(keyword);
    // 47 parts and the keyword make 48 cells, the first count that fails numCells < MAX_CELL_ARGS.
    const std::string format = template_of(keyword, 47, "{'CellFormat', '$w'}");
    // TABLE_START without ROW shows that not even a row was opened: one evaluated part would have
    // added a row and a w cell.
    ht_test::check_case({"forty_eight_cells", format.c_str(), nullptr, nullptr, TABLE_START,
                         CONSTRUCTS_ASSERTION("numCells < MAX_CELL_ARGS")});
  }
}

// Every construct takes one entry of the element path; the top-level element takes the
// first of its 512.
TEST(construct_test, constructs_nest_511_deep_and_no_deeper) {
  // Puts each 'If' in the third cell of the one around it, with a condition of 1 so that
  // evaluation goes all the way down. A depth of 2 gives {{'If', 1, {'If', 1, '$x'}}}.
  const auto nested_ifs = [](int depth) {
    std::string format = "{";
    // Opens the constructs without closing them; the second loop adds the same number of braces,
    // and the last brace closes the template.
    for (int i = 0; i < depth; ++i) format += "{'If', 1, ";
    format += "'$x'";
    for (int i = 0; i < depth; ++i) format += "}";
    return format + "}";
  };
  // 511 constructs and the top-level element fill the path exactly: 511 + 1 = 512.
  const std::string deepest = nested_ifs(511);
  // Only the innermost text writes, so however deep the nesting, the result is one cell.
  ht_test::check_case({"nested_511_deep", deepest.c_str(), nullptr, nullptr,
                       TABLE_START ROW CELL("x") TABLE_END, ""});

  // One more level would need entry 513, so the innermost construct has to fail.
  const std::string too_deep = nested_ifs(512);
  // The template's only element is {1}, and every level below it is cell 3 of an 'If', after the
  // keyword and the condition.
  std::string path = "{1}";
  // 511 further entries bring the path to its full 512, so the error is expected to name the 512th
  // construct itself and not a cell inside it.
  for (int i = 0; i < 511; ++i) path += "{3}";
  // Assembled by hand because the path is built at run time and cannot be joined to literals.
  // {ANY} stands in the place of the message, so this case does not fix its wording, only the
  // layout and the path.
  std::string console = "ERROR: {ANY}\n\nOccured while interpreting the format element:\n"
                        "    FORMAT";
  // The path follows FORMAT with no blank or line break between them.
  console += path;
  // The context is plain data. because no loop has moved into an element; compare data.items(1).
  // in the index cases.
  console += "\n\nIn the data context: \n    data.\n\nVORLAN v-file stack trace:\n";
  // TABLE_START alone is expected: the error comes before '$x' is reached, so neither a row nor a
  // cell is written.
  ht_test::check_case(
      {"nested_512_deep", too_deep.c_str(), nullptr, nullptr, TABLE_START, console.c_str()});
}

} // namespace
