// html_table.so end to end: loaded through our host, called with a template, data and
// options, its HTML and console text compared exactly.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "support/decimal_comma.h"
#include "support/expected_text.h"
#include "support/plugin_cases.h"
#include "vorlan/allocator.h"
#include "vorlan/array.h"
#include "vorlan/loader.h"
#include "vorlan/notation.h"
#include "vorlan/variant.h"

namespace {

using ht_test::PluginCase;

// Rows: {name, template, data, options (nullptr: two inputs), HTML, console text}.
const PluginCase FRAME_AND_OPTIONS[] = {
    {"empty_template_writes_only_the_frame", R"({})", "struct()", nullptr,
     "<table >\n </tr> \n</table>\n", ""},
    {"table_option_stands_in_the_opening_tag", R"({})", "struct()",
     "struct('table', 'border=1')", "<table border=1>\n </tr> \n</table>\n", ""},
    {"empty_table_option_adds_nothing", R"({})", "struct()", "struct('table', '')",
     "<table >\n </tr> \n</table>\n", ""},
    {"row_without_options_has_bare_cells", R"({'$Total', 7, '\n'})", "struct()", nullptr,
     "<table >\n <tr>  <td > Total </td> <td > 7 </td> </tr>\n </tr> \n</table>\n", ""},
    {"row_with_options_has_width_alignment_and_font",
     R"({'$Total', 7, '\n'})", "struct()",
     "struct('textSize', 2, 'cols', struct('width', {120, 0}, 'align', {'left', 'right'}))",
     "<table >\n"
     " <tr>  <td  width=\"120\" align=left>  <font size=\"2\"> Total</font> </td>"
     " <td  align=right>  <font size=\"2\"> 7</font> </td> </tr>\n"
     " </tr> \n</table>\n",
     ""},
    {"widths_only_in_the_first_row_and_the_last_column_serves_the_cells_beyond",
     R"({'$a', '$b', '$c', '\n', '$d', '$e', '$f'})", "struct()",
     "struct('cols', struct('width', {120, 80}, 'align', {'left', 'right'}))",
     "<table >\n"
     " <tr>  <td  width=\"120\" align=left> a </td> <td  width=\"80\" align=right> b </td>"
     " <td  width=\"80\" align=right> c </td> </tr>\n"
     " <tr>  <td  align=left> d </td> <td  align=right> e </td> <td  align=right> f </td>"
     " </tr> \n</table>\n",
     ""},
    {"font_size_of_the_column_else_the_text_size",
     R"({'$a', '$b', '$c', '$d'})", "struct()",
     "struct('textSize', 2, 'cols', struct('size', {3, 0, -1}))",
     "<table >\n"
     " <tr>  <td >  <font size=\"3\"> a</font> </td> <td >  <font size=\"2\"> b</font> </td>"
     " <td >  <font size=\"2\"> c</font> </td> <td >  <font size=\"2\"> d</font> </td>"
     " </tr> \n</table>\n",
     ""},
    {"no_font_element_without_a_size", R"({'$a', '$b', '$c'})", "struct()",
     "struct('cols', struct('size', {3, 0}))",
     "<table >\n"
     " <tr>  <td >  <font size=\"3\"> a</font> </td> <td > b </td> <td > c </td>"
     " </tr> \n</table>\n",
     ""},
    {"text_size_is_truncated_to_a_whole_number", R"({'$a'})", "struct()",
     "struct('textSize', 2.7)",
     "<table >\n <tr>  <td >  <font size=\"2\"> a</font> </td> </tr> \n</table>\n", ""},
    {"numeric_option_reads_the_first_element_of_an_array", R"({'$a'})", "struct()",
     "struct('textSize', [4 9])",
     "<table >\n <tr>  <td >  <font size=\"4\"> a</font> </td> </tr> \n</table>\n", ""},
    {"non_finite_and_out_of_range_numbers_read_as_zero", R"({'$a', '$b', '$c'})",
     "struct()",
     "struct('textSize', NaN, 'cols', struct('size', {Inf, 1e300, -Inf}, 'width', -3.9))",
     "<table >\n <tr>  <td > a </td> <td > b </td> <td > c </td> </tr> \n</table>\n", ""},
    {"widths_keep_the_low_32_bits", R"({'$a'})", "struct()",
     "struct('cols', struct('width', 4294967301))",
     "<table >\n <tr>  <td  width=\"5\"> a </td> </tr> \n</table>\n", ""},
    {"only_the_first_element_of_an_options_array_is_read", R"({'$a'})", "struct()",
     "struct('textSize', {3, 5}, 'table', {'border=1', 'border=2'})",
     "<table border=1>\n <tr>  <td >  <font size=\"3\"> a</font> </td> </tr> \n</table>\n",
     ""},
    {"empty_options_array_sets_nothing", R"({'$a'})", "struct()", "struct('table', {})",
     "<table >\n <tr>  <td > a </td> </tr> \n</table>\n", ""},
    {"row_entries_change_nothing", R"({'$a', '\n', '$b'})", "struct()",
     "struct('rows', struct('align', {'left', 'right'}, 'size', {4, 5}))",
     "<table >\n <tr>  <td > a </td> </tr>\n <tr>  <td > b </td> </tr> \n</table>\n", ""},
    {"unknown_option_keys_are_ignored", R"({'$a'})", "struct()",
     "struct('Table', 'border=1', 'colour', 'red')",
     "<table >\n <tr>  <td > a </td> </tr> \n</table>\n", ""},
    {"ninety_nine_columns_are_accepted", R"({'$a', '$b'})", "struct()",
     "struct('cols', struct('n', cell(1, 99), 'align', {'left'}))",
     "<table >\n <tr>  <td  align=left> a </td> <td  align=left> b </td> </tr> \n</table>\n",
     ""},
    {"hundred_columns_fail_the_check_and_give_the_empty_text", R"({'$a'})", "struct()",
     "struct('table', 'border=1', 'cols', struct('n', cell(1, 100), 'align', {'left'}))",
     "",
     "failed assertion in html_table/options.cpp at line {LINE}:\n"
     "\tfieldLength<100\n"
     "VORLAN v-file stack trace:\n"
     "Assertion: Too many col format entries\n"},
    {"hundred_rows_fail_the_check_and_give_the_empty_text", R"({'$a'})", "struct()",
     "struct('rows', struct('n', cell(1, 100)))", "",
     "failed assertion in html_table/options.cpp at line {LINE}:\n"
     "\tfieldLength<100\n"
     "VORLAN v-file stack trace:\n"
     "Assertion: Too many row format entries\n"},
    {"options_that_are_not_a_structure_fail_the_check", R"({'$a'})", "struct()", "5", "",
     ASSERTION("html_table/options.cpp", "vxIsStruct(input)")},
    {"table_option_that_is_not_text_fails_the_check", R"({'$a'})", "struct()",
     "struct('table', 1)", "",
     ASSERTION("html_table/options.cpp", "vxIsChar(input)")},
    {"column_alignment_that_is_not_text_fails_the_check", R"({'$a'})", "struct()",
     "struct('cols', struct('align', 5))", "",
     ASSERTION("html_table/options.cpp", "vxIsChar(input)")},
    {"image_dir_that_is_not_text_fails_the_check", R"({'$a'})", "struct()",
     "struct('imageDir', {{'img'}})", "",
     ASSERTION("html_table/options.cpp", "vxIsChar(input)")},
    {"row_alignment_that_is_not_text_fails_the_check", R"({'$a'})", "struct()",
     "struct('rows', struct('align', 1))", "",
     ASSERTION("html_table/options.cpp", "vxIsChar(input)")},
};

// Expected texts that look odd are exact. A break writes " </tr>" and the end of the table writes
// another, so '$a', '\n', '\n', '$b' gives one " </tr>" without its " <tr>". The row opens before
// a list's cells are written, so an empty list leaves " <tr> " behind and the next element opens
// the row again. Widths belong to the text before the first break, and a leading break therefore
// drops them. A 2 by 2 template {a, b; c, d} runs column by column: a, c, b, d.
const PluginCase CELLS_AND_ROWS[] = {
    {"cell_array_field_writes_one_cell_per_string_with_the_last_column_beyond",
     R"({'#list'})", "struct('list', {{'a', 'b', 'c'}})",
     "struct('cols', struct('align', {'left', 'right'}))",
     "<table >\n"
     " <tr>  <td  align=left> a </td> <td  align=right> b </td> <td  align=right> c </td>"
     " </tr> \n</table>\n",
     ""},
    {"empty_list_opens_the_row_without_a_cell", R"({'#list', '$x'})",
     "struct('list', {{}})", nullptr,
     "<table >\n <tr>  <tr>  <td > x </td> </tr> \n</table>\n", ""},
    {"nan_is_written_as_a_dash", R"({NaN, 1})", "struct()", nullptr,
     "<table >\n <tr>  <td > - </td> <td > 1 </td> </tr> \n</table>\n", ""},
    {"reals_are_written_in_the_general_format",
     R"({7, 0.5, -2.25, 0.1, 1e10, 123456789, Inf, -Inf})", "struct()", nullptr,
     "<table >\n"
     " <tr>  <td > 7 </td> <td > 0.5 </td> <td > -2.25 </td> <td > 0.1 </td>"
     " <td > 1e+10 </td> <td > 1.23457e+08 </td> <td > inf </td> <td > -inf </td>"
     " </tr> \n</table>\n",
     ""},
    {"two_row_breaks_end_an_empty_row", R"({'$a', '\n', '\n', '$b'})", "struct()",
     nullptr,
     "<table >\n <tr>  <td > a </td> </tr>\n </tr>\n <tr>  <td > b </td> </tr> \n</table>\n",
     ""},
    {"leading_row_break_keeps_the_widths_out", R"({'\n', '$a'})", "struct()",
     "struct('cols', struct('width', 50))",
     "<table >\n </tr>\n <tr>  <td > a </td> </tr> \n</table>\n", ""},
    {"text_that_begins_with_a_row_break_ends_the_row", R"({'$a', '\nabc', '$b'})",
     "struct()", nullptr,
     "<table >\n <tr>  <td > a </td> </tr>\n <tr>  <td > b </td> </tr> \n</table>\n", ""},
    {"elements_of_a_two_dimensional_template_go_in_linear_order",
     R"({'$a', '$b'; '$c', '$d'})", "struct()", nullptr,
     "<table >\n <tr>  <td > a </td> <td > c </td> <td > b </td> <td > d </td>"
     " </tr> \n</table>\n",
     ""},
    {"single_element_template_is_one_cell", R"('$x')", "struct()", nullptr,
     "<table >\n <tr>  <td > x </td> </tr> \n</table>\n", ""},
};

// Where an element fails, the expected HTML is what was written up to that point. It shows whether
// the row was already open: a missing field or an unreadable tag in the first element leaves
// "<table >\n", while a logical vector fails only after " <tr> ". The braces at the end of an
// error give the one-based linear position of the element, so 'x' in {'$a', 'x'; '$c', '$d'} is
// {3}, and a template of a single element has an empty path.
const PluginCase TAGS_AND_ELEMENTS[] = {
    {"literal_text_is_written_unchanged_and_unescaped",
     R"({'$<b>x & y</b>', '$#x', '$ a  ', '$'})", "struct()", nullptr,
     "<table >\n <tr>  <td > <b>x & y</b> </td> <td > #x </td> <td >  a   </td>"
     " <td >  </td> </tr> \n</table>\n",
     ""},
    {"dotted_paths_skip_empty_names",
     R"({'#title', '#info.size', '#info..size', '#info.size.', '#.title', '#info.sub.name'})",
     "struct('title', 'T', 'info', struct('size', 3, 'sub', struct('name', 'n')))", nullptr,
     "<table >\n <tr>  <td > T </td> <td > 3 </td> <td > 3 </td> <td > 3 </td>"
     " <td > T </td> <td > n </td> </tr> \n</table>\n",
     ""},
    {"paths_outside_a_loop_take_the_first_element", R"({'#label', '#items.name'})",
     "struct('label', {'p', 'q'}, 'items', struct('name', {'x', 'y'}))", nullptr,
     "<table >\n <tr>  <td > p </td> <td > x </td> </tr> \n</table>\n", ""},
    {"dot_yields_the_data_itself_whatever_its_class", R"({'#.'})", "{'a', 'b'}", nullptr,
     "<table >\n <tr>  <td > a </td> <td > b </td> </tr> \n</table>\n", ""},
    {"numbers_of_any_class_are_read_as_scalars",
     R"({int8(5), uint16(300), int64(-7), single(0.5), true, false})", "struct()", nullptr,
     "<table >\n <tr>  <td > 5 </td> <td > 300 </td> <td > -7 </td> <td > 0.5 </td>"
     " <td > 1 </td> <td > 0 </td> </tr> \n</table>\n",
     ""},
    {"fields_of_any_class_are_read_as_scalars_and_one_char_as_text",
     R"({'#small', '#big', '#yes', '#no', '#letter'})",
     "struct('small', int8(5), 'big', uint32(4000000000), 'yes', true, 'no', false, "
     "'letter', 'x')",
     nullptr,
     "<table >\n <tr>  <td > 5 </td> <td > 4e+09 </td> <td > 1 </td> <td > 0 </td>"
     " <td > x </td> </tr> \n</table>\n",
     ""},
    {"dot_of_a_structure_cannot_be_written", R"({'$x', '#.'})", "struct('a', 1)", nullptr,
     "<table >\n <tr>  <td > x </td>",
     TOP_LEVEL_ERROR("Value could not be written to output", "{2}")},
    {"vector_element_cannot_be_written", R"({'$x', [1 2 3]})", "struct()", nullptr,
     "<table >\n <tr>  <td > x </td>",
     TOP_LEVEL_ERROR("Value could not be written to output", "{2}")},
    {"logical_vector_field_cannot_be_written_after_the_row_opens", R"({'#flags'})",
     "struct('flags', [true false])", nullptr, "<table >\n <tr> ",
     TOP_LEVEL_ERROR("Value could not be written to output", "{1}")},
    {"missing_field_names_the_field_and_the_tag", R"({'$x', '#info.size'})",
     "struct('info', struct('a', 1))", nullptr, "<table >\n <tr>  <td > x </td>",
     TOP_LEVEL_ERROR(MISSING_FIELD("size", "#info.size"), "{2}")},
    {"field_of_data_that_is_not_a_structure_fails_the_check", R"({'#a'})", "5", nullptr,
     "<table >\n",
     ASSERTION("html_table/context.cpp", "vxIsStruct(subNode)")},
    {"cell_field_holding_a_number_fails_the_check", R"({'#list'})",
     "struct('list', {{'a', 5}})", nullptr, "<table >\n",
     ASSERTION("html_table/values.cpp", "vxIsChar(vxGetCell(input, i))")},
    {"counter_outside_any_loop_is_an_error_naming_the_tag", R"({'$x', '@1'})", "struct()",
     nullptr, "<table >\n <tr>  <td > x </td>",
     TOP_LEVEL_ERROR("{ANY}@1{ANY}", "{2}")},
    {"empty_text_is_a_tag_that_cannot_be_interpreted", R"({''})", "struct()", nullptr,
     "<table >\n",
     TOP_LEVEL_ERROR(UNINTERPRETABLE(""), "{1}")},
    {"word_without_a_tag_cannot_be_interpreted", R"({'$x', 'abc'})", "struct()", nullptr,
     "<table >\n <tr>  <td > x </td>",
     TOP_LEVEL_ERROR(UNINTERPRETABLE("abc"), "{2}")},
    {"percent_in_a_tag_is_not_a_format_directive", R"({'%d'})", "struct()", nullptr,
     "<table >\n",
     TOP_LEVEL_ERROR(UNINTERPRETABLE("%d"), "{1}")},
    {"backslash_t_is_an_unrecognized_escape", R"({'\t'})", "struct()", nullptr,
     "<table >\n",
     TOP_LEVEL_ERROR("Unrecognized escape sequence", "{1}")},
    {"lone_backslash_is_an_unrecognized_escape", R"({'$a', '\'})", "struct()", nullptr,
     "<table >\n <tr>  <td > a </td>",
     TOP_LEVEL_ERROR("Unrecognized escape sequence", "{2}")},
    {"error_in_a_single_element_template_has_an_empty_path", R"('abc')", "struct()",
     nullptr, "<table >\n",
     TOP_LEVEL_ERROR(UNINTERPRETABLE("abc"), "")},
    {"error_path_counts_a_two_dimensional_template_in_linear_order",
     R"({'$a', 'x'; '$c', '$d'})", "struct()", nullptr,
     "<table >\n <tr>  <td > a </td> <td > c </td>",
     TOP_LEVEL_ERROR(UNINTERPRETABLE("x"), "{3}")},
    {"error_in_the_third_of_five_elements_keeps_what_was_written",
     R"({'$a', '\n', '#.', '$d', '$e'})", "struct('x', 1)", nullptr,
     "<table >\n <tr>  <td > a </td> </tr>\n <tr> ",
     TOP_LEVEL_ERROR("Value could not be written to output", "{3}")},
};

// Holds no state of its own; it only carries the parameter. The three tables share it, so that one
// test body serves them all and a new case needs no more than a new table row.
class entry_cases : public ::testing::TestWithParam<PluginCase> {};

TEST_P(entry_cases, gives_the_expected_html_and_console_text) {
  ht_test::check_case(GetParam());
}

// The prefix keeps the three instantiations apart, and case_name supplies the last part of each
// test name. GoogleTest accepts only letters, digits and underscores there and wants no name twice
// within one instantiation, which binds the names in the tables.
INSTANTIATE_TEST_SUITE_P(frame_and_options, entry_cases,
                         ::testing::ValuesIn(FRAME_AND_OPTIONS), ht_test::case_name);
INSTANTIATE_TEST_SUITE_P(cells_and_rows, entry_cases, ::testing::ValuesIn(CELLS_AND_ROWS),
                         ht_test::case_name);
INSTANTIATE_TEST_SUITE_P(tags_and_elements, entry_cases,
                         ::testing::ValuesIn(TAGS_AND_ELEMENTS), ht_test::case_name);

// A call with the wrong counts must end as an error of the host, with every output left null and
// nothing for the host to take back or count as leaked.
TEST(entry_test, wrong_argument_counts_are_a_host_error_without_result) {
  // Outputs come first, then inputs: Counts{1, 0} is one output and no input.
  struct Counts {
    int nout;
    int nin;
  };
  // The options text is given here, so three arrays come back rather than two. The HTML and
  // console fields stay empty because this test compares neither with a case.
  const std::vector<vorlan::ArrayPtr> arrays = ht_test::parse_inputs(
      {"inputs", R"({'$a'})", "struct()", "struct('table', 'border=1')", "", ""});
  // Must stop the test and not just record a failure: the spans below reach up to three handles
  // into this list.
  ASSERT_EQ(arrays.size(), 3u);
  // Plain pointers that own nothing; the arrays above have to outlive every run that uses them.
  const std::vector<const vxArray *> all = ht_test::handles(arrays);
  // The first two pairs have one output but too few inputs. The other four have enough inputs,
  // with zero or two outputs instead of exactly one. No pair may ask for more than three inputs,
  // the number of handles there are.
  for (const Counts counts : {Counts{1, 1}, Counts{1, 0}, Counts{0, 2}, Counts{2, 2},
                              Counts{2, 3}, Counts{0, 3}}) {
    SCOPED_TRACE("nout " + std::to_string(counts.nout) + ", nin " +
                 std::to_string(counts.nin));
    // Passes the first nin handles, so nin 2 leaves the options out and nin 0 gives an empty span.
    const ht_test::PluginRun run = ht_test::run_plugin(
        std::span(all.data(), static_cast<std::size_t>(counts.nin)), counts.nout);
    EXPECT_TRUE(run.result.host_error);
    EXPECT_EQ(run.result.error, "writevx requires at least two input and one output argument");
    for (const vorlan::ArrayPtr &output : run.result.outputs) EXPECT_EQ(output, nullptr);
    // Zero here means that the refused call held no block when it ended; the next check adds that
    // the count of live blocks did not move.
    EXPECT_EQ(run.result.reclaimed.blocks, 0u);
    EXPECT_EQ(run.block_change, 0);
  }
}

// Each fourth input would show if it were read: the first would give font size 5 and a border, the
// second a cell b, and 7 as options would fail the check for a structure. The expected text has
// size 3, which comes from the third input.
TEST(entry_test, fourth_input_is_ignored) {
  std::vector<vorlan::ArrayPtr> arrays = ht_test::parse_inputs(
      {"inputs", R"({'$a'})", "struct()", "struct('textSize', 3)", "", ""});
  ASSERT_EQ(arrays.size(), 3u);
  for (const char *fourth : {"struct('textSize', 5, 'table', 'border=1')", "{'$b'}", "7"}) {
    SCOPED_TRACE(fourth);
    // Made anew on each pass, so that the extra handle is always the fourth and the list does not
    // grow from one pass to the next.
    std::vector<const vxArray *> inputs = ht_test::handles(arrays);
    // Owns the fourth array until the end of the pass; the list of inputs holds just its pointer,
    // so this must not be a temporary.
    const vorlan::ArrayPtr extra = vorlan::parse_notation(fourth);
    inputs.push_back(extra.get());
    const ht_test::PluginRun run = ht_test::run_plugin(inputs);
    ht_test::expect_clean_call(run, "four inputs");
    EXPECT_TRUE(ht_test::text_matches(
        "the HTML", "<table >\n <tr>  <td >  <font size=\"3\"> a</font> </td> </tr> \n</table>\n",
        run.html, false));
    EXPECT_EQ(run.console, "");
  }
}

// Each call must start from the state the previous one left, however it ended.
TEST(entry_test, call_after_a_failed_one_starts_clean) {
  // The order matters: failures are followed by calls that would show what they left. The first
  // call fails at its fourth element, in the second row, after the widths were used up; the next
  // must write width 120 in its first row again. The third fails on its row options after
  // 'border=1' was read, and the fourth must open with a bare "<table >". The fifth fails with a
  // path, {4}, and the single-element call after it must have an empty one.
  const PluginCase calls[] = {
      {"failure_in_the_second_row", R"({'$a', '\n', '$b', '#missing', '$c'})", "struct()",
       "struct('table', 'border=1', 'cols', struct('width', {120, 0}))",
       "<table border=1>\n <tr>  <td  width=\"120\"> a </td> </tr>\n <tr>  <td > b </td>",
       TOP_LEVEL_ERROR(MISSING_FIELD("missing", "#missing"), "{4}")},
      {"widths_again_in_the_first_row", R"({'$Total', 7, '\n'})", "struct()",
       "struct('cols', struct('width', {120, 0}))",
       "<table >\n <tr>  <td  width=\"120\"> Total </td> <td > 7 </td> </tr>\n"
       " </tr> \n</table>\n",
       ""},
      {"failure_after_the_table_option_was_read", R"({'$a'})", "struct()",
       "struct('table', 'border=1', 'rows', struct('n', cell(1, 100)))", "",
       "failed assertion in html_table/options.cpp at line {LINE}:\n"
       "\tfieldLength<100\n"
       "VORLAN v-file stack trace:\n"
       "Assertion: Too many row format entries\n"},
      {"no_table_attributes_left_over", R"({'$a'})", "struct()", nullptr,
       "<table >\n <tr>  <td > a </td> </tr> \n</table>\n", ""},
      {"failure_after_a_row_break",
       R"({'$a', '$b', '\n', 'x'})", "struct()", nullptr,
       "<table >\n <tr>  <td > a </td> <td > b </td> </tr>\n",
       TOP_LEVEL_ERROR(UNINTERPRETABLE("x"), "{4}")},
      {"single_element_failure_has_an_empty_path_again", R"('\t')", "struct()", nullptr,
       "<table >\n",
       TOP_LEVEL_ERROR("Unrecognized escape sequence", "")},
      {"empty_template_after_all_failures", R"({})", "struct()", nullptr,
       "<table >\n </tr> \n</table>\n", ""},
  };
  // Runs strictly in array order. Split into separate tests, the calls could be filtered or
  // shuffled and would no longer follow the failures they are paired with.
  for (const PluginCase &call : calls) ht_test::check_case(call);
}

// The plug-in loaded afresh, from a copy of its own: its static state as at load.
class FreshPlugin {
public:
  // The dynamic loader gives back the library already loaded when the same file is opened again,
  // static variables included, so each object needs a file of its own. The process number keeps
  // test programs that run side by side apart, and the counter keeps objects within one program
  // apart: the second object of process 4321 opens entry_test_4321_2.so.
  FreshPlugin() {
    static int copies = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("entry_test_" + std::to_string(getpid()) + "_" + std::to_string(++copies) + ".so");
    // Overwriting lets the copy succeed even if a file of that name is still there from an earlier
    // process with the same number.
    std::filesystem::copy_file(HT_PLUGIN_PATH, path_, std::filesystem::copy_options::overwrite_existing);
    plugin_.emplace(vorlan::Plugin::open(path_.string()));
  }
  // The plug-in object has to go before its file. Members are destroyed only after this body has
  // run, so without the reset the file would be removed while the object was still there.
  ~FreshPlugin() {
    plugin_.reset();
    std::filesystem::remove(path_);
  }
  // Two objects with one path would both remove the file, the first of them while the other still
  // used it. Declaring these also leaves the class without implicit moves, so an object stays
  // where it was made.
  FreshPlugin(const FreshPlugin &) = delete;
  FreshPlugin &operator=(const FreshPlugin &) = delete;

  // The pointer is good only as long as this object lives. The optional is filled by the
  // constructor and emptied only by the destructor, so there is always a plug-in to point to.
  const vorlan::Plugin *get() const { return &*plugin_; }

private:
  std::filesystem::path path_;
  // Optional because it can be opened only once the copy exists, which is in the body of the
  // constructor and not in its initializer list.
  std::optional<vorlan::Plugin> plugin_;
};

// Nothing of a call outlives it but the bar-graph switches and the warning flags: a call
// after another, failed or not, gives what it gives in a plug-in just loaded, and the
// plug-in keeps no block of the host's allocator between calls.
TEST(entry_test, calls_in_sequence_give_what_each_gives_alone) {
  // A failure inside a loop's prepared body, in its second element: the loop's entries,
  // its prepared cells and the values kept for reuse are all in use when it ends.
  const PluginCase failing = {
      "failure_inside_a_loop",
      R"({{'ForEach', '#items', '#name', {'If', '#flag', '$yes', 'Else', '$no'}, '#n', '#n', '\n'}})",
      "struct('items', struct('name', {'a', 'b', 'c'}, 'flag', {1, 'x', 0}, 'n', {1, 2, 3}))"};
  // Uses the same kinds of parts as the failing case, a loop over a structure array with an If and
  // a field named twice, so that leftovers of the failure would meet their like. The values 5, 0,
  // 2 take the first branch, the Else and the first branch again; the second loop adds a counter.
  const PluginCase normal = {
      "loops_that_end",
      R"({{'ForEach', '#rows', '#label', '#v', '#v', {'If', '#v', '$+', 'Else', '$0'}, '\n'}, {'ForN', 2, '@1'}})",
      "struct('rows', struct('label', {'p', 'q', 'r'}, 'v', {5, 0, 2}))"};
  // The two texts of a run in a plug-in that has seen no other call, kept as the measure for the
  // same case within a sequence.
  struct Alone {
    std::string html;
    std::string console;
  };
  // The parsed arrays live until run_plugin has returned, which the plain handles need, and are
  // released before the caller sees the result. A count of live blocks taken by the caller
  // therefore does not include the inputs.
  auto run = [](const PluginCase &c, const vorlan::Plugin *loaded) {
    const std::vector<vorlan::ArrayPtr> arrays = ht_test::parse_inputs(c);
    return ht_test::run_plugin(ht_test::handles(arrays), 1, loaded);
  };
  // The run is declared after the plug-in and so destroyed before it. Only copies of its texts
  // leave the function, and nothing refers to the plug-in once it is gone.
  auto alone = [&run](const PluginCase &c) {
    const FreshPlugin fresh;
    const ht_test::PluginRun r = run(c, fresh.get());
    ht_test::expect_clean_call(r, std::string(c.name) + " alone");
    return Alone{r.html, r.console};
  };
  const Alone failing_alone = alone(failing);
  const Alone normal_alone = alone(normal);
  // These four checks make sure that the cases are what the sequences need: one that stops before
  // the closing tag with an error on the console, and one that reaches the end in silence. If both
  // ended well, the comparisons below would hold without testing anything about failures.
  EXPECT_FALSE(failing_alone.html.ends_with("</table>\n")) << failing_alone.html;
  EXPECT_NE(failing_alone.console, "");
  EXPECT_TRUE(normal_alone.html.ends_with("</table>\n")) << normal_alone.html;
  EXPECT_EQ(normal_alone.console, "");

  // Covers a normal call after a failed one, a failed one after a normal one, and each kind after
  // itself. The entries are addresses of the two cases above, which the choice of the expected
  // texts relies on.
  const std::vector<std::vector<const PluginCase *>> sequences = {
      {&failing, &normal}, {&normal, &failing}, {&failing, &failing, &normal, &normal}};
  for (const std::vector<const PluginCase *> &sequence : sequences) {
    // One plug-in for the whole sequence, so that the calls share its static state, and a new one
    // for the next, so that sequences do not affect each other.
    const FreshPlugin fresh;
    // Counted once the plug-in is loaded and before its first call, so that blocks taken by the
    // loading do not pass for blocks held by a call.
    const std::size_t blocks = vorlan::allocator_stats().live_blocks;
    std::string calls;
    for (const PluginCase *c : sequence) {
      // Adds up the calls made so far, so that a failure tells the history that led to it, as in
      // "loops_that_end, then failure_inside_a_loop" for the second call of the second sequence.
      calls += calls.empty() ? c->name : std::string(", then ") + c->name;
      SCOPED_TRACE(calls);
      const ht_test::PluginRun r = run(*c, fresh.get());
      // Applies to the failing case as well: an error in a template ends in partial HTML and
      // console text, and the call itself still has to return in order.
      ht_test::expect_clean_call(r, c->name);
      // Compares addresses, not contents, which is enough because the sequences hold pointers to
      // just these two objects.
      const Alone &expected = c == &failing ? failing_alone : normal_alone;
      EXPECT_EQ(r.html, expected.html);
      EXPECT_EQ(r.console, expected.console);
      // Checked after every call and not once at the end, so that the trace names the call after
      // which a block was kept.
      EXPECT_EQ(vorlan::allocator_stats().live_blocks, blocks) << "blocks held between calls";
    }
  }
}

// A host error raised by the host itself (no memory for a text) ends a call mid-run:
// the plug-in never reaches the end of its run, and the host takes back the blocks the
// run held, the output buffer among them. The next calls must hold none of them: no
// write into a released block, no release of one.
TEST(entry_test, calls_after_one_that_the_host_ended_out_of_memory_start_clean) {
  // Longer than what the plug-in reads in place: fetched with vxArrayToString.
  const std::string field_text(300, 'f');
  // This text and the expected HTML are named variables because the case keeps only pointers to
  // their characters; they must live as long as it does.
  const std::string data = "struct('t', '" + field_text + "')";
  const std::string html = "<table border=1>\n <tr>  <td > a </td> <td > " + field_text +
                           " </td> </tr>\n <tr>  <td > b </td> </tr> \n</table>\n";
  // The long text stands in the second cell, so the call is ended with a row open and output
  // already written. The break and '$b' after it are reached only by the later calls.
  const PluginCase c = {"long_field_text", R"({'$a', '#t', '\n', '$b'})", data.c_str(),
                        "struct('table', 'border=1')", html.c_str(), ""};
  const std::vector<vorlan::ArrayPtr> arrays = ht_test::parse_inputs(c);
  ASSERT_EQ(arrays.size(), 3u);
  const FreshPlugin fresh;
  // The input arrays are part of this count. They are still alive at the comparison that ends the
  // test, so they cancel out there.
  const std::size_t blocks = vorlan::allocator_stats().live_blocks;

  // Set only now, with the inputs parsed and the plug-in loaded, so that the shortage strikes
  // within the run and not while the test prepares it.
  vorlan::exhaust_text(1);
  const ht_test::PluginRun ended = ht_test::run_plugin(ht_test::handles(arrays), 1, fresh.get());
  // Lifted straight after the run, before anything else asks the host for memory; the two calls
  // below must work under normal conditions.
  vorlan::clear_allocation_failure();
  EXPECT_TRUE(ended.result.host_error);
  EXPECT_EQ(ended.result.error, "Out of memory.");
  EXPECT_TRUE(ended.result.out_of_memory);
  EXPECT_EQ(ended.result.outputs.at(0), nullptr);
  // Also shows that the test does its work: with no block to take back, the run would have ended
  // before it held anything, and the calls below would prove nothing.
  EXPECT_GT(ended.result.reclaimed.blocks, 0u) << "the run's blocks, its output buffer at least";
  EXPECT_EQ(ended.result.reclaimed.bad_destroys, 0u);
  EXPECT_EQ(ended.console, "");
  // The blocks the run left were taken back within the call, so the change over the whole call is
  // nil although the plug-in did not release them itself.
  EXPECT_EQ(ended.block_change, 0);

  // Two calls, because the first one after the failure meets the state the broken run left, while
  // the second meets what that first one made of it.
  for (const char *call : {"first call after", "second call after"}) {
    SCOPED_TRACE(call);
    const ht_test::PluginRun r = ht_test::run_plugin(ht_test::handles(arrays), 1, fresh.get());
    ht_test::expect_clean_call(r, call);
    EXPECT_FALSE(r.result.out_of_memory);
    EXPECT_TRUE(ht_test::text_matches("the HTML", c.html, r.html, false));
    // The host warns here of a release of a block that is not live.
    EXPECT_EQ(r.console, "");
  }
  // Taken when the results of both calls are gone and the first run has no output, so anything
  // above the earlier count would be a block still held.
  EXPECT_EQ(vorlan::allocator_stats().live_blocks, blocks);
}

// The two texts come in by different ways, 3000 characters from a field of the data and 700 as a
// literal in the template, and neither may be cut. Both go into one row, so the second must also
// follow the first at the right place.
TEST(entry_test, long_texts_arrive_whole) {
  const std::string field_text(3000, 'f');
  const std::string literal(700, 'l');
  const std::string data = "struct('t', '" + field_text + "')";
  const std::string format = "{'#t', '$" + literal + "'}";
  const std::string html = "<table >\n <tr>  <td > " + field_text + " </td> <td > " +
                           literal + " </td> </tr> \n</table>\n";
  ht_test::check_case(
      {"long_texts", format.c_str(), data.c_str(), nullptr, html.c_str(), ""});
}

TEST(entry_test, numbers_ignore_a_locale_with_a_decimal_comma) {
  // In force until the end of the test, so the call below runs entirely under this locale, the
  // reading of its inputs included.
  const DecimalCommaLocale comma;
  // Without the locale the numbers would have their points anyway, and the test would pass without
  // having tried anything; it is therefore skipped, not passed.
  if (!comma.active()) GTEST_SKIP() << "no de_DE.UTF-8 locale with a decimal comma installed";
  // Has a number from each source: the template (0.5 and 2.5e-7, written as 2.5e-07), a field of
  // the data (-1.25) and an option. With a decimal comma in effect, C formatting would write 0,5.
  // The text size 2.7 must still be cut to 2.
  ht_test::check_case({"decimal_comma_locale", R"({0.5, 2.5e-7, '#x'})",
                       "struct('x', -1.25)", "struct('textSize', 2.7)",
                       "<table >\n <tr>  <td >  <font size=\"2\"> 0.5</font> </td>"
                       " <td >  <font size=\"2\"> 2.5e-07</font> </td>"
                       " <td >  <font size=\"2\"> -1.25</font> </td> </tr> \n</table>\n",
                       ""});
}

// --- The host interface as written ---
// A host may answer otherwise where the interface leaves it a choice; the plug-in's
// results stay those it gives with ours.

struct HostCase {
  // These are strings of their own, not pointers as in PluginCase, because the texts are put
  // together in host_cases and its local variables are gone when the tests run.
  std::string name;
  vorlan::HostVariant host;
  std::string format;
  std::string data;
  std::vector<std::string> cells; // of one row
};

// GoogleTest finds this by argument lookup when it prints a parameter. Without it a failure would
// show the bytes of the structure instead of the name.
void PrintTo(const HostCase &c, std::ostream *out) { *out << c.name; }

// A host whose return value is the same constant whether or not the text fitted, while the buffer
// is filled all the same. The plug-in cannot tell from the value alone that a text was cut and
// must still give it whole.
vorlan::HostVariant get_string_returning(vorlan::GetStringResult result) {
  vorlan::HostVariant host;
  host.get_string_result = result;
  host.get_string_fills_buffer = true;
  return host;
}

// Lists template, data and expected cells for each kind of host. The lengths of 300, 60, 200 and
// 50 characters are spread over data texts, loop bodies, literals and field names, since each of
// these must come out whole or be found under its full name.
std::vector<HostCase> host_cases() {
  const std::string data_text(300, 'd');
  const std::string body_text(60, 'b');
  const std::string literal(200, 'l');
  const std::string field(50, 'f');
  std::vector<HostCase> cases;
  for (auto [result, suffix] : {std::pair{vorlan::GetStringResult::AlwaysZero, "zero"},
                                std::pair{vorlan::GetStringResult::AlwaysMinusOne, "minus_one"}}) {
    const vorlan::HostVariant host = get_string_returning(result);
    // Added to each name, because the loop makes the same four cases twice and GoogleTest refuses
    // two parameters of one name.
    const std::string when = std::string("_when_vxGetString_returns_") + suffix;
    cases.push_back({"data_text_of_300_characters_comes_out_whole" + when, host, "{'#t'}",
                     "struct('t', '" + data_text + "')", {data_text}});
    // Two items, so the body text is expected twice: once for each pass of the loop over the same
    // prepared body.
    cases.push_back({"loop_body_text_of_60_characters_comes_out_whole" + when, host,
                     "{{'ForEach', '#items', '$" + body_text + "'}}",
                     "struct('items', struct('a', {1, 2}))", {body_text, body_text}});
    // Each item gives two cells, the value itself and the value with 4: items 1 and 2 yield "1",
    // "1/4", "2", "2/4". The name is used both as a plain tag and as an argument, and must be
    // found in both places.
    cases.push_back({"loop_body_field_of_a_50_character_name_is_found" + when, host,
                     "{{'ForEach', '#items', '#" + field + "', {'&in_covratios', '#" + field + "', 4}}}",
                     "struct('items', struct('" + field + "', {1, 2}))", {"1", "1/4", "2", "2/4"}});
    cases.push_back({"literal_of_200_characters_comes_out_whole" + when, host,
                     "{'$" + literal + "'}", "struct()", {literal}});
  }
  // Where chars and logicals count as numeric, 'x' must still come out as text and true as 1, so
  // the class has to be told apart by more than the question whether a value is numeric. The last
  // element, {'#cells', 2}, picks the second entry, hence the final "b".
  vorlan::HostVariant numeric_chars;
  numeric_chars.chars_and_logicals_numeric = true;
  cases.push_back({"one_character_text_is_text_where_chars_count_as_numeric", numeric_chars,
                   "{'#c', '#t', {'ForEach', '#items', '#c'}, {'#cells', 2}}",
                   "struct('c', 'x', 't', true, 'items', struct('c', {'y', 'z'}), 'cells', {{'a', 'b'}})",
                   {"x", "1", "y", "z", "b"}});
  // Puts the deviations together in one call. The loop has two items and two cells in its body, so
  // the order is y, body text, the 300 characters, body text: item by item and not column by
  // column.
  cases.push_back({"everything_answered_otherwise", vorlan::other_host_variant(),
                   "{'#c', '#t', '$" + literal + "', {'ForEach', '#items', '#c', '$" + body_text + "'}}",
                   "struct('c', 'x', 't', true, 'items', struct('c', {'y', '" + data_text + "'}))",
                   {"x", "1", literal, "y", body_text, data_text, body_text}});
  return cases;
}

class host_interface_as_written : public ::testing::TestWithParam<HostCase> {};

// Builds the expected HTML around the cells, so a case can describe only a single row without
// options. The cells x and 1 give " <tr>  <td > x </td> <td > 1 </td> </tr> " between the table
// tags, and the console must stay empty.
TEST_P(host_interface_as_written, gives_the_html_of_our_host) {
  const HostCase &c = GetParam();
  std::string html = "<table >\n <tr> ";
  for (const std::string &cell : c.cells) html += " <td > " + cell + " </td>";
  html += " </tr> \n</table>\n";
  // Must be a named object set up before the call: a temporary would be gone at the end of this
  // statement, and the case would run on the usual host.
  const vorlan::ScopedHostVariant host(c.host);
  ht_test::check_case({c.name.c_str(), c.format.c_str(), c.data.c_str(), nullptr, html.c_str(), ""});
}

// The list is built once and copied by ValuesIn, so the temporary it comes from need not last. The
// name of each case becomes part of the test name and has to keep to letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(cases, host_interface_as_written, ::testing::ValuesIn(host_cases()),
                         [](const ::testing::TestParamInfo<HostCase> &info) { return info.param.name; });

} // namespace
