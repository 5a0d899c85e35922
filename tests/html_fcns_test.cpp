// The function library end to end: the report functions of the table, the lookup by
// name and the calls of host functions, through templates run by the plug-in.
#include <gtest/gtest.h>

#include <cstdio>
#include <span>
#include <string>

#include "support/expected_text.h"
#include "support/plugin_cases.h"
#include "vorlan/array.h"
#include "vorlan/errors.h"
#include "vorlan/functions.h"
#include "vorlan/notation.h"

namespace {

using ht_test::PluginCase;
using vorlan::ArrayPtr;

// The two images of a bar graph with the load-time switches and no image directory.
#define BLUE(width) "&nbsp;<img src=\"blue.gif\" width=" #width " height=\"6\" border=0>"
// The space before the bar is written even when the blue part is missing, so a bar with no blue
// starts with this text and goes straight on to the red image. The pieces are joined in the order
// blue, then red: NO_BLUE RED(50) is an empty bar and BLUE(50) NO_RED a full one.
#define NO_BLUE "&nbsp;"
// The height is unquoted here but quoted in BLUE, and that difference is part of the expected
// text. The # operator turns the argument into text exactly as it is written, so the width must be
// a plain number and not an expression: RED(50-37) would expect "width=50-37".
#define RED(width) "<img src=\"red.gif\" width=" #width " height=6 border=0>&nbsp;"
// Same text as NO_BLUE but the other end of the bar: the space that closes it stays when there is
// no red image.
#define NO_RED "&nbsp;"

// The source names, here and in the next two macros, are the ones the console prints when an
// assertion fails, so moving a check from one source file to another changes the expected text of
// its rows.
#define REPORT "html_fcns/report.cpp"
#define DISPATCH "html_fcns/dispatch.cpp"
// Checks on the values themselves are reported from here even when a report function asked for the
// value. A string numerator of in_covratios fails in this file, while a label of the wrong type
// fails in REPORT.
#define VALUES "html_table/values.cpp"
// This text has no newline of its own and is joined directly to ASSERTION in the rows below, so
// the message and the assertion report are expected to run together on the console.
#define NOT_A_VORLAN_ARGUMENT "Argument type is not valid for a VORLAN function"
// The position expected with this message is that of the last argument read, not of the bad one,
// because the arguments are all read before the function converts them. In {'&in_tocentry', 5,
// '$2', 1} the bad item is cell 3 of the call, yet the error is placed at {1}{4}.
#define NOT_AN_INTEGER "Could not convert a value to integer\n"
// One assertion covers three outcomes that the console text can't tell apart: a function name that
// isn't defined, a host function that raises an error, and one that returns without setting its
// first output.
#define HOST_CALL_FAILED ASSERTION(DISPATCH, "status==0 && plhs[0] != NULL")

// Writes to the first output slot without looking at the size of the span, so the caller must have
// at least one slot.
void text_result(std::span<ArrayPtr> out, const std::string &text) {
  out[0] = vorlan::make_string(text);
}

// Host functions of the tests' own, registered once for the whole program.
void register_test_functions() {
  // A function-local static is initialised once per process, so the lambda runs on the first call
  // and later calls do nothing. That matters because every instantiation of html_fcns_cases is a
  // test suite of its own with its own setup, and the host-function limit test calls this function
  // too.
  static const bool registered = [] {
    using Inputs = std::span<const vxArray *const>;
    // Takes no notice of its inputs and gives a 1x1 real, which the plug-in turns into a number
    // that a cell can show as 42.
    vorlan::register_function("ht_answer", [](int, std::span<ArrayPtr> out, Inputs) {
      out[0] = vorlan::make_scalar(42);
    });
    vorlan::register_function("ht_greeting", [](int, std::span<ArrayPtr> out, Inputs) {
      text_result(out, "hello");
    });
    // Three elements are neither a single real nor text nor a cell array, so this result stays a
    // host array: in_covratios accepts it as numerators, but written straight to the table it is
    // an error.
    vorlan::register_function("ht_triple", [](int, std::span<ArrayPtr> out, Inputs) {
      out[0] = vorlan::parse_notation("[1 2 3]");
    });
    // A cell array of texts comes back as a list, so one call fills two table cells, "one" and
    // "two".
    vorlan::register_function("ht_words", [](int, std::span<ArrayPtr> out, Inputs) {
      out[0] = vorlan::parse_notation("{'one', 'two'}");
    });
    // Returns normally but leaves the output slot as it was, which exercises the plhs[0] half of
    // the host-call assertion.
    vorlan::register_function("ht_nothing", [](int, std::span<ArrayPtr>, Inputs) {});
    // Exercises the status half of the host-call assertion: the call itself fails, whatever its
    // arguments are.
    vorlan::register_function("ht_failing", [](int, std::span<ArrayPtr>, Inputs) {
      throw vorlan::HostError("ht_failing always fails");
    });
    // Reports how many inputs really arrived at the host, so a test can see that none were dropped
    // or merged on the way.
    vorlan::register_function("ht_count", [](int, std::span<ArrayPtr> out, Inputs in) {
      out[0] = vorlan::make_scalar(static_cast<double>(in.size()));
    });
    // Class and size of each input, and the value of a 1x1 double or of text.
    vorlan::register_function("ht_describe", [](int, std::span<ArrayPtr> out, Inputs in) {
      std::string s;
      for (const vxArray *a : in) {
        // Each description holds at least the space between class and size, so the string is empty
        // only before the first input and the separator never leads or trails.
        if (!s.empty()) s += "; ";
        s += vorlan::class_name(vorlan::class_of(a));
        s += ' ';
        s += vorlan::size_text(a);
        // Text is handled before numbers and is quoted, so an empty string shows up as char 0x0
        // ''. Other inputs, such as a 2x2 double, give class and size alone. An int8 field of the
        // data still shows its value, because the plug-in passes it on as a new 1x1 double.
        if (vorlan::class_of(a) == vorlan::ClassId::Char) {
          s += " '";
          s += vorlan::text(a);
          s += '\'';
        } else if (vorlan::class_of(a) == vorlan::ClassId::Double && vorlan::numel(a) == 1) {
          // Seventeen significant digits are enough to tell any two doubles apart, so 0.1 appears
          // as 0.10000000000000001 and a loss of precision on the way to the host would show. The
          // longest output, with leading space, sign, point and a three-digit exponent, is 25
          // characters and the terminator, which fits in 32.
          char number[32];
          std::snprintf(number, sizeof number, " %.17g", vorlan::element(a, 0));
          s += number;
        }
      }
      text_result(out, s);
    });
    // Names next to those of the function table, which must reach the host.
    for (const char *name : {"in_", "in_a", "in_anchors", "in_bargraph_", "in_covratio",
                             "in_endre", "in_hrefs", "in_tocentryx", "in_zzz", "IN_HREF"}) {
      // The reply repeats the name, so a cell reading "host in_covratio" proves both that the call
      // left the function table and that it reached the right host function.
      const std::string reply = std::string("host ") + name;
      // The reply is captured by value because the registered function is called long after this
      // loop variable is gone.
      vorlan::register_function(name, [reply](int, std::span<ArrayPtr> out, Inputs) {
        text_result(out, reply);
      });
    }
    return true;
  }();
  (void)registered;
}

class html_fcns_cases : public ::testing::TestWithParam<PluginCase> {
protected:
  // Runs before the first row of each instantiation, so the rows of HOST_CALLS find the ht_
  // functions whichever subset of the tests is run.
  static void SetUpTestSuite() { register_test_functions(); }
};

// One body serves all the tables below; a row differs from another only in its data. A new kind of
// check therefore needs a new field in PluginCase or a separate TEST, as for the sequences of
// calls at the end.
TEST_P(html_fcns_cases, gives_the_expected_html_and_console_text) {
  ht_test::check_case(GetParam());
}

// Rows: {name, template, data, options (nullptr: two inputs), HTML, console, arrays_left}.
const PluginCase LINKS_AND_TEXT[] = {
    {"href_links_the_label_to_the_numbered_object", R"({{'&in_href', '$Summary', 12}})",
     "struct()", nullptr, TABLE(ROW CELL("<A HREF=#refobj12> Summary</A>")), ""},
    {"href_truncates_a_real_object_number_toward_zero",
     R"({{'&in_href', '$a', 12.9}, {'&in_href', '$b', -3.7}})", "struct()", nullptr,
     TABLE(ROW CELL("<A HREF=#refobj12> a</A>") CELL("<A HREF=#refobj-3> b</A>")), ""},
    {"href_takes_a_loop_counter_and_a_label_from_the_data",
     R"({{'ForN', 2, {'&in_href', '#title', '@1'}}})", "struct('title', '<b>T</b>')", nullptr,
     TABLE(ROW CELL("<A HREF=#refobj1> <b>T</b></A>") CELL("<A HREF=#refobj2> <b>T</b></A>")),
     ""},
    {"href_with_a_string_object_fails", R"({'$x', {'&in_href', '$Summary', '$12'}})",
     "struct()", nullptr, "<table >\n" ROW CELL("x"), ASSERTION(REPORT, "false")},
    {"href_with_an_array_object_fails", R"({{'&in_href', '$Summary', [1 2]}})", "struct()",
     nullptr, "<table >\n", ASSERTION(REPORT, "false")},
    {"href_with_one_argument_fails_the_count", R"({{'&in_href', '$Summary'}})", "struct()",
     nullptr, "<table >\n", ASSERTION(REPORT, "argCnt==2")},
    {"href_without_arguments_fails_the_count", R"({'&in_href'})", "struct()", nullptr,
     "<table >\n", ASSERTION(REPORT, "argCnt==2")},
    {"href_with_three_arguments_fails_the_count", R"({{'&in_href', '$a', 1, 2}})",
     "struct()", nullptr, "<table >\n", ASSERTION(REPORT, "argCnt==2")},
    {"href_with_a_number_label_fails", R"({{'&in_href', 5, 12}})", "struct()", nullptr,
     "<table >\n", ASSERTION(REPORT, "(inputs[0])->type==DATA_STR_TYPE")},
    {"href_with_a_list_label_fails", R"({{'&in_href', '#list', 12}})",
     "struct('list', {{'a'}})", nullptr, "<table >\n",
     ASSERTION(REPORT, "(inputs[0])->type==DATA_STR_TYPE")},
    {"href_with_a_label_that_yields_nothing_fails_its_type_check",
     R"({{'&in_href', {'ForN', 1, '$x'}, 3}})", "struct()", nullptr,
     "<table >\n" ROW CELL("x"), ASSERTION(REPORT, "(inputs[0])->type==DATA_STR_TYPE")},
    {"href_with_an_object_that_yields_nothing_fails",
     R"({{'&in_href', '$a', {'ForN', 1, '$x'}}})", "struct()", nullptr,
     "<table >\n" ROW CELL("x"), ASSERTION(REPORT, "false")},

    {"tabstr_with_depth_0_is_the_text_alone", R"({{'&in_tabstr', '$Intro', 0}})",
     "struct()", nullptr, TABLE(ROW CELL("Intro")), ""},
    {"tabstr_prepends_one_tab_string_per_level",
     R"({{'&in_tabstr', '$Intro', 2}, {'&in_tabstr', '$x', 1.9}})", "struct()", nullptr,
     TABLE(ROW CELL(" . . .  . . . Intro") CELL(" . . . x")), ""},
    {"tabstr_with_a_negative_depth_is_the_text_alone", R"({{'&in_tabstr', '$Intro', -3}})",
     "struct()", nullptr, TABLE(ROW CELL("Intro")), ""},
    {"tabstr_with_one_argument_fails_the_count", R"({{'&in_tabstr', '$Intro'}})",
     "struct()", nullptr, "<table >\n", ASSERTION(REPORT, "argCnt==2")},
    {"tabstr_with_a_number_label_fails", R"({{'&in_tabstr', 5, 1}})", "struct()", nullptr,
     "<table >\n", ASSERTION(REPORT, "inputs[0]->type == DATA_STR_TYPE")},
    {"tabstr_reports_a_bad_depth_before_a_bad_label", R"({'$a', {'&in_tabstr', 5, '$x'}})",
     "struct()", nullptr, "<table >\n" ROW CELL("a"), TOP_LEVEL_ERROR(NOT_AN_INTEGER, "{2}{3}")},
    {"tabstr_with_a_depth_that_yields_nothing_fails_the_integer_check",
     R"({{'&in_tabstr', '$a', {'ForN', 1, '$x'}}})", "struct()", nullptr,
     "<table >\n" ROW CELL("x"), ASSERTION(VALUES, "input != NULL")},

    {"tocentry_numbers_and_indents_the_text", R"({{'&in_tocentry', '$Intro', 2, 1}})",
     "struct()", nullptr, TABLE(ROW CELL("2.  . . . Intro")), ""},
    {"tocentry_item_0_and_depth_0", R"({{'&in_tocentry', '$Intro', 0, 0}})", "struct()",
     nullptr, TABLE(ROW CELL("0. Intro")), ""},
    {"tocentry_truncates_item_and_depth",
     R"({{'&in_tocentry', '$Intro', 12.7, 2.9}, {'&in_tocentry', '$x', -1, -1}})",
     "struct()", nullptr, TABLE(ROW CELL("12.  . . .  . . . Intro") CELL("-1. x")), ""},
    {"tocentry_with_two_arguments_fails_the_count", R"({{'&in_tocentry', '$Intro', 2}})",
     "struct()", nullptr, "<table >\n", ASSERTION(REPORT, "argCnt==3")},
    {"tocentry_with_four_arguments_fails_the_count",
     R"({{'&in_tocentry', '$Intro', 2, 1, 1}})", "struct()", nullptr, "<table >\n",
     ASSERTION(REPORT, "argCnt==3")},
    {"tocentry_with_a_number_label_fails", R"({{'&in_tocentry', 5, 2, 1}})", "struct()",
     nullptr, "<table >\n", ASSERTION(REPORT, "inputs[0]->type == DATA_STR_TYPE")},
    {"tocentry_reports_a_bad_item_before_a_bad_label", R"({{'&in_tocentry', 5, '$2', 1}})",
     "struct()", nullptr, "<table >\n", TOP_LEVEL_ERROR(NOT_AN_INTEGER, "{1}{4}")},
    {"tocentry_reports_a_bad_depth_before_a_bad_label", R"({{'&in_tocentry', 5, 2, '$1'}})",
     "struct()", nullptr, "<table >\n", TOP_LEVEL_ERROR(NOT_AN_INTEGER, "{1}{4}")},
};

// The blue width is the quotient times 50, cut to a whole number, and red takes what is left of
// 50. For 3 of 4 that is 37.5, so 37 and 13. Dividing first shows in 29 of 50: 0.58 * 50 falls
// just below 29 in floating point and gives 28. A negative quotient draws no blue but widens red:
// -1 of 4 gives -12, so red is 62. The blue width is clamped to 32 bits, but red is computed in a
// wider type: 50 + 2147483648 = 2147483698.
const PluginCase BAR_GRAPHS[] = {
    {"bargraph_3_of_4_is_37_blue_and_13_red", R"({{'&in_bargraph', 3, 4}})", "struct()",
     nullptr,
     "<table >\n <tr>  <td > &nbsp;<img src=\"blue.gif\" width=37 height=\"6\" border=0>"
     "<img src=\"red.gif\" width=13 height=6 border=0>&nbsp; </td> </tr> \n</table>\n",
     ""},
    {"bargraph_divides_before_it_multiplies",
     R"({{'&in_bargraph', 29, 50}, {'&in_bargraph', 1, 3}})", "struct()", nullptr,
     TABLE(ROW CELL(BLUE(28) RED(22)) CELL(BLUE(16) RED(34))), ""},
    {"bargraph_of_nothing_is_all_red", R"({{'&in_bargraph', 0, 4}})", "struct()", nullptr,
     TABLE(ROW CELL(NO_BLUE RED(50))), ""},
    {"bargraph_of_everything_is_all_blue", R"({{'&in_bargraph', 4, 4}})", "struct()",
     nullptr, TABLE(ROW CELL(BLUE(50) NO_RED)), ""},
    {"bargraph_above_the_denominator_is_wider_and_has_no_red",
     R"({{'&in_bargraph', 6, 4}})", "struct()", nullptr, TABLE(ROW CELL(BLUE(75) NO_RED)),
     ""},
    {"bargraph_of_denominator_0_is_all_red", R"({{'&in_bargraph', 3, 0}})", "struct()",
     nullptr, TABLE(ROW CELL(NO_BLUE RED(50))), ""},
    {"bargraph_of_a_negative_quotient_has_a_wider_red_part",
     R"({{'&in_bargraph', -1, 4}, {'&in_bargraph', 1, -4}})", "struct()", nullptr,
     TABLE(ROW CELL(NO_BLUE RED(62)) CELL(NO_BLUE RED(62))), ""},
    {"bargraph_truncates_real_operands_and_the_width",
     R"({{'&in_bargraph', 3.9, 4.9}, {'&in_bargraph', 1, 100}})", "struct()", nullptr,
     TABLE(ROW CELL(BLUE(37) RED(13)) CELL(NO_BLUE RED(50))), ""},
    {"bargraph_clamps_a_width_beyond_32_bits",
     R"({{'&in_bargraph', 2147483647, 1}, {'&in_bargraph', -2147483647, 1}})", "struct()",
     nullptr, TABLE(ROW CELL(BLUE(2147483647) NO_RED) CELL(NO_BLUE RED(2147483698))), ""},
    {"bargraph_of_three_arguments_takes_element_k_of_arrays",
     R"({{'&in_bargraph', [1 2 3], [4 4 8], 2}, {'&in_bargraph', 3, [8 4], 2.9}, )"
     R"({'&in_bargraph', [1 3], 4, 2}})",
     "struct()", nullptr,
     TABLE(ROW CELL(BLUE(25) RED(25)) CELL(BLUE(37) RED(13)) CELL(BLUE(37) RED(13))), ""},
    {"bargraph_of_four_arguments_ignores_the_rest", R"({{'&in_bargraph', 3, 4, 1, '$x'}})",
     "struct()", nullptr, TABLE(ROW CELL(BLUE(37) RED(13))), ""},
    {"bargraph_with_one_argument_fails_the_count", R"({{'&in_bargraph', 3}})", "struct()",
     nullptr, "<table >\n", ASSERTION(REPORT, "argCnt>=2")},
    {"bargraph_of_two_arguments_needs_single_numbers", R"({{'&in_bargraph', [1 2], 4}})",
     "struct()", nullptr, "<table >\n", TOP_LEVEL_ERROR(NOT_AN_INTEGER, "{1}{3}")},
    {"bargraph_element_past_the_end_is_an_error", R"({{'&in_bargraph', [1 2], 4, 3}})",
     "struct()", nullptr, "<table >\n",
     TOP_LEVEL_ERROR("Trying to index outside the VORLAN array bounds", "{1}{4}")},
    {"bargraph_element_number_far_below_one_is_an_error",
     R"({{'&in_bargraph', [1 2], 4, -Inf}})", "struct()", nullptr, "<table >\n",
     TOP_LEVEL_ERROR("Trying to index outside the VORLAN array bounds", "{1}{4}")},
    {"bargraph_images_lie_under_the_image_dir", R"({{'&in_bargraph', 3, 4}})", "struct()",
     "struct('imageDir', 'img/bars')",
     TABLE(ROW CELL("&nbsp;<img src=\"img/bars/blue.gif\" width=37 height=\"6\" border=0>"
                    "<img src=\"img/bars/red.gif\" width=13 height=6 border=0>&nbsp;")),
     ""},
    {"bargraph_image_dir_ending_in_a_slash_gets_another", R"({{'&in_bargraph', 4, 4}})",
     "struct()", "struct('imageDir', 'img/')",
     TABLE(ROW CELL("&nbsp;<img src=\"img//blue.gif\" width=50 height=\"6\" border=0>&nbsp;")),
     ""},
    {"bargraph_image_dir_given_as_empty_text_still_adds_the_slash",
     R"({{'&in_bargraph', 3, 4}, {'&in_bargraph', 0, 4}})", "struct()",
     "struct('imageDir', '')",
     TABLE(ROW CELL("&nbsp;<img src=\"/blue.gif\" width=37 height=\"6\" border=0>"
                    "<img src=\"/red.gif\" width=13 height=6 border=0>&nbsp;")
               CELL("&nbsp;<img src=\"/red.gif\" width=50 height=6 border=0>&nbsp;")),
     ""},
};

// Percentages are rounded, unlike bar widths, which are cut, and an exact half goes to the even
// neighbour: 1 of 8 is 12.5 and gives 12%, 3 of 8 is 37.5 and gives 38%. Operands are cut to whole
// numbers first, so 2.9 of 3.9 is 2 of 3. With a denominator of 0 the modes differ: in_covratios
// still prints 5/0, in_covpercent prints 0% after a non-breaking space, and in_covperratios
// replaces both numbers and prints 0% (0/0).
const PluginCase RATIOS[] = {
    {"three_of_four_in_the_three_ratio_modes",
     R"({{'&in_covratios', 3, 4}, {'&in_covpercent', 3, 4}, {'&in_covperratios', 3, 4}})",
     "struct()", nullptr, TABLE(ROW CELL("3/4") CELL("75%") CELL("75% (3/4)")), ""},
    {"zero_denominators_in_the_three_ratio_modes",
     R"({{'&in_covpercent', 5, 0}, {'&in_covratios', 5, 0}, {'&in_covratios', 0, 0}, )"
     R"({'&in_covperratios', 5, 0}, {'&in_covperratios', 0, 0}})",
     "struct()", nullptr,
     TABLE(ROW CELL("&nbsp; 0%") CELL("5/0") CELL("0/0") CELL("0% (0/0)") CELL("0% (0/0)")),
     ""},
    {"percentages_are_whole_and_halves_go_to_even",
     R"({{'&in_covpercent', 2, 3}, {'&in_covpercent', 1, 3}, {'&in_covpercent', 1, 8}, )"
     R"({'&in_covpercent', 3, 8}, {'&in_covperratios', 2, 3}, {'&in_covpercent', 200, 3}})",
     "struct()", nullptr,
     TABLE(ROW CELL("67%") CELL("33%") CELL("12%") CELL("38%") CELL("67% (2/3)")
               CELL("6667%")),
     ""},
    {"negative_ratios_keep_their_sign",
     R"({{'&in_covpercent', -1, 3}, {'&in_covperratios', 1, -3}, {'&in_covratios', -1, 3}})",
     "struct()", nullptr, TABLE(ROW CELL("-33%") CELL("-33% (1/-3)") CELL("-1/3")), ""},
    {"ratio_operands_are_truncated", R"({{'&in_covperratios', 2.9, 3.9}})", "struct()",
     nullptr, TABLE(ROW CELL("67% (2/3)")), ""},
    {"ratios_of_data_fields", R"({{'&in_covperratios', '#hit', '#total'}})",
     "struct('hit', 3, 'total', 4)", nullptr, TABLE(ROW CELL("75% (3/4)")), ""},
    {"array_of_numerators_gives_one_cell_each_with_its_column_settings",
     R"({{'&in_covratios', [1 2 3], 4}, '$x'})", "struct()",
     "struct('cols', struct('align', {'left', 'right'}, 'width', {30, 40}))",
     TABLE(ROW " <td  width=\"30\" align=left> 1/4 </td> <td  width=\"40\" align=right> 2/4 </td>"
               " <td  width=\"40\" align=right> 3/4 </td> <td  width=\"40\" align=right> x </td>"),
     ""},
    {"array_of_denominators_gives_one_cell_each",
     R"({{'&in_covratios', 4, [1 2]}, {'&in_covpercent', [1 2 3], 4}})", "struct()", nullptr,
     TABLE(ROW CELL("4/1") CELL("4/2") CELL("25%") CELL("50%") CELL("75%")), ""},
    {"two_arrays_pair_their_elements_as_many_as_the_first_has",
     R"({{'&in_covratios', [1 2], [3 4]}, '\n', {'&in_covperratios', [1 2], [4 4 4]}})",
     "struct()", nullptr,
     TABLE(ROW CELL("1/3") CELL("2/4") ROW_END ROW CELL("25% (1/4)") CELL("50% (2/4)")), ""},
    {"arrays_of_data_fields_and_zero_denominators_in_a_list",
     R"({{'&in_covperratios', '#hit', '#total'}, {'&in_covperratios', [0 5], 0}, )"
     R"({'&in_covpercent', [true false], 2}})",
     "struct('hit', [1 2], 'total', [2 2])", nullptr,
     TABLE(ROW CELL("50% (1/2)") CELL("100% (2/2)") CELL("0% (0/0)") CELL("0% (0/0)")
               CELL("50%") CELL("0%")),
     ""},
    {"second_array_shorter_than_the_first_is_an_error",
     R"({{'&in_covratios', [1 2 3], [3 4]}})", "struct()", nullptr, "<table >\n",
     TOP_LEVEL_ERROR("Trying to index outside the VORLAN array bounds", "{1}{3}")},
    {"empty_array_gives_no_cells",
     R"({{'&in_covratios', [], 4}, {'&in_covpercent', 4, []}, {'&in_covperratios', [], []}, )"
     R"('$x'})",
     "struct()", nullptr, TABLE(ROW ROW ROW ROW CELL("x")), ""},
    {"three_arguments_take_element_k_of_arrays_and_single_numbers_whole",
     R"({{'&in_covratios', [1 2 3], [4 5 6], 2}, {'&in_covratios', 7, [4 5 6], 3}, )"
     R"({'&in_covratios', [1 2 3], 9, 1}, {'&in_covratios', 3, 4, 99}, )"
     R"({'&in_covperratios', [1 2], [2 4], 2.9}, {'&in_covpercent', [1 3], [2 4], 1}})",
     "struct()", nullptr,
     TABLE(ROW CELL("2/5") CELL("7/6") CELL("1/9") CELL("3/4") CELL("50% (2/4)")
               CELL("50%")),
     ""},
    {"four_arguments_read_only_the_first_two",
     R"({{'&in_covratios', [1 2], 4, 1, 1}, {'&in_covpercent', 1, 2, '$x', [1 2]}})",
     "struct()", nullptr, TABLE(ROW CELL("1/4") CELL("2/4") CELL("50%")), ""},
    {"three_argument_element_past_the_end_is_an_error",
     R"({{'&in_covratios', [1 2 3], 4, 4}})", "struct()", nullptr, "<table >\n",
     TOP_LEVEL_ERROR("Trying to index outside the VORLAN array bounds", "{1}{4}")},
    // Element numbers are clamped to 32 bits first: -1e10 is -2^31, and so is -Inf.
    {"three_argument_element_number_minus_1e10_is_an_error",
     R"({{'&in_covratios', [1 2], 4, -1e10}})", "struct()", nullptr, "<table >\n",
     TOP_LEVEL_ERROR("Trying to index outside the VORLAN array bounds", "{1}{4}")},
    {"three_argument_element_number_minus_inf_is_an_error",
     R"({{'&in_covperratios', 3, [1 2], -Inf}})", "struct()", nullptr, "<table >\n",
     TOP_LEVEL_ERROR("Trying to index outside the VORLAN array bounds", "{1}{4}")},
    {"covpercent_with_one_argument_fails_the_count", R"({{'&in_covpercent', 3}})",
     "struct()", nullptr, "<table >\n", ASSERTION(REPORT, "argCnt>=2")},
    {"covratios_without_arguments_fails_the_count", R"({'&in_covratios'})", "struct()",
     nullptr, "<table >\n", ASSERTION(REPORT, "argCnt>=2")},
    {"covperratios_with_one_argument_fails_the_count", R"({{'&in_covperratios', [1 2]}})",
     "struct()", nullptr, "<table >\n", ASSERTION(REPORT, "argCnt>=2")},
    {"ratio_of_a_string_fails_the_count_check", R"({{'&in_covratios', '$3', 4}})",
     "struct()", nullptr, "<table >\n", ASSERTION(VALUES, "false")},
    {"ratio_of_nothing_fails_the_value_check", R"({{'&in_covratios', {'ForN', 1, '$x'}, 4}})",
     "struct()", nullptr, "<table >\n" ROW CELL("x"), ASSERTION(VALUES, "input != NULL")},
};

// The colour is chosen when a row is opened, so a switch in the middle of a row takes effect on
// the next one. In the first case $b stays in a plain row after in_startred, and $d stays in a red
// row after in_endred. A '\n' with no open row still writes a row end, which is why ROW_END stands
// twice before the last red row, while in_newrowgroup without row groups adds no second break
// after a '\n'.
const PluginCase ROW_FUNCTIONS[] = {
    {"startred_colours_only_rows_opened_later_until_endred",
     R"({'$a', '&in_startred', '$b', '\n', '$c', '&in_endred', '$d', '\n', '$e', '\n', )"
     R"('&in_startred', '\n', '$f'})",
     "struct()", nullptr,
     TABLE(ROW CELL("a") CELL("b") ROW_END RED_ROW CELL("c") CELL("d") ROW_END ROW CELL("e")
               ROW_END ROW_END RED_ROW CELL("f")),
     ""},
    {"red_rows_span_several_rows_and_arguments_are_ignored",
     R"({{'&in_startred', 1, '$x'}, '$a', '\n', '$b', '\n', {'&in_endred', [1 2]}, '$c'})",
     "struct()", nullptr,
     TABLE(RED_ROW CELL("a") ROW_END RED_ROW CELL("b") ROW_END ROW CELL("c")), ""},
    {"newrowgroup_without_row_groups_only_breaks_the_row",
     R"({'$a', '$b', '&in_newrowgroup', '$c', '\n', '&in_newrowgroup', '$d'})", "struct()",
     nullptr,
     TABLE(ROW CELL("a") CELL("b") "</tr>\n" ROW CELL("c") ROW_END ROW CELL("d")), ""},
    {"newrowgroup_in_a_row_spaces_the_groups_by_the_cells_of_that_row",
     R"({'$a', '$b', {'&in_newrowgroup', '$ignored'}, '$c'})", "struct()",
     "struct('useRowGroups', 1)",
     TABLE(ROW CELL("a") CELL("b") "</tr>\n</tbody>\n <tr> <td height=2 colspan=2></td></tr>\n"
           "<tbody>\n" ROW CELL("c")),
     ""},
    {"newrowgroup_after_a_row_break_spans_the_widest_finished_row",
     R"({'$a', '$b', '$c', '\n', '$d', '\n', '&in_newrowgroup', '$e'})", "struct()",
     "struct('useRowGroups', 1)",
     TABLE(ROW CELL("a") CELL("b") CELL("c") ROW_END ROW CELL("d") ROW_END
           "</tbody>\n <tr> <td height=2 colspan=3></td></tr>\n<tbody>\n" ROW CELL("e")),
     ""},
    {"newrowgroup_before_any_row_spans_no_cells", R"({'&in_newrowgroup', '$a'})",
     "struct()", "struct('useRowGroups', 1)",
     TABLE("</tbody>\n <tr> <td height=2 colspan=0></td></tr>\n<tbody>\n" ROW CELL("a")), ""},
    {"newrowgroup_ends_the_first_row_so_widths_stop",
     R"({'&in_newrowgroup', '$a', '&in_newrowgroup', '$b'})", "struct()",
     "struct('cols', struct('width', 40))",
     TABLE(ROW " <td  width=\"40\"> a </td></tr>\n" ROW CELL("b")), ""},
    {"anchor_link_and_sprintf_write_nothing",
     R"({'&in_anchor', '$a', {'&in_link', '$x', '$y'}, {'&in_sprintf', '$%d', 5}, )"
     R"({'&in_anchor', '$t'}, '&in_link', '&in_sprintf', '$b'})",
     "struct()", nullptr, TABLE(ROW CELL("a") CELL("b")), ""},
    {"no_value_functions_alone_leave_the_table_empty",
     R"({'&in_anchor', '&in_link', {'&in_sprintf', 1, 2, 3}})", "struct()", nullptr,
     TABLE(""), ""},
};

// Each name of the function table reaches its own function.
const PluginCase TABLE_NAMES[] = {
    {"table_name_in_anchor", R"({{'&in_anchor', '$a'}, '$x'})", "struct()", nullptr,
     TABLE(ROW CELL("x")), ""},
    {"table_name_in_bargraph", R"({{'&in_bargraph', 3, 4}})", "struct()", nullptr,
     TABLE(ROW CELL(BLUE(37) RED(13))), ""},
    {"table_name_in_covpercent", R"({{'&in_covpercent', 3, 4}})", "struct()", nullptr,
     TABLE(ROW CELL("75%")), ""},
    {"table_name_in_covperratios", R"({{'&in_covperratios', 3, 4}})", "struct()", nullptr,
     TABLE(ROW CELL("75% (3/4)")), ""},
    {"table_name_in_covratios", R"({{'&in_covratios', 3, 4}})", "struct()", nullptr,
     TABLE(ROW CELL("3/4")), ""},
    {"table_name_in_endred", R"({'&in_startred', '&in_endred', '$x'})", "struct()",
     nullptr, TABLE(ROW CELL("x")), ""},
    {"table_name_in_href", R"({{'&in_href', '$S', 1}})", "struct()", nullptr,
     TABLE(ROW CELL("<A HREF=#refobj1> S</A>")), ""},
    {"table_name_in_link", R"({'&in_link', '$x'})", "struct()", nullptr,
     TABLE(ROW CELL("x")), ""},
    {"table_name_in_newrowgroup", R"({'$a', '&in_newrowgroup', '$b'})", "struct()",
     nullptr, TABLE(ROW CELL("a") "</tr>\n" ROW CELL("b")), ""},
    {"table_name_in_sprintf", R"({'&in_sprintf', '$x'})", "struct()", nullptr,
     TABLE(ROW CELL("x")), ""},
    {"table_name_in_startred", R"({'&in_startred', '$x'})", "struct()", nullptr,
     TABLE(RED_ROW CELL("x")), ""},
    {"table_name_in_tabstr", R"({{'&in_tabstr', '$t', 1}})", "struct()", nullptr,
     TABLE(ROW CELL(" . . . t")), ""},
    {"table_name_in_tocentry", R"({{'&in_tocentry', '$t', 3, 0}})", "struct()", nullptr,
     TABLE(ROW CELL("3. t")), ""},
};

// The optional last number of a row is how many host arrays the call leaves behind. Numbers and
// texts are copied into new arrays for the host, and these remain when the call fails; arrays from
// the template or the data are only lent and don't count. So a failing call with 1, '$a', [1 2]
// and '#v' leaves 2. Results that stay host arrays count as well, even on success: two uses of
// ht_triple as an argument leave 2.
const PluginCase HOST_CALLS[] = {
    {"names_next_to_table_names_go_to_the_host",
     R"({'&in_', '&in_a', '&in_anchors', '&in_bargraph_', '&in_covratio', '&in_endre', )"
     R"('&in_hrefs', '&in_tocentryx', '&in_zzz', '&IN_HREF'})",
     "struct()", nullptr,
     TABLE(ROW CELL("host in_") CELL("host in_a") CELL("host in_anchors")
               CELL("host in_bargraph_") CELL("host in_covratio") CELL("host in_endre")
               CELL("host in_hrefs") CELL("host in_tocentryx") CELL("host in_zzz")
               CELL("host IN_HREF")),
     ""},
    {"name_differing_only_in_case_is_an_undefined_host_function",
     R"({{'&in_HREF', '$Summary', 12}})", "struct()", nullptr, "<table >\n", HOST_CALL_FAILED,
     2},
    {"host_function_of_no_arguments_returning_a_real_yields_a_real",
     R"({'&ht_answer', {'&ht_answer'}, {'&plus', 2, 3}, {'&plus', 0.25, 0.5}, {'&lt', 1, 2}})",
     "struct()", nullptr,
     TABLE(ROW CELL("42") CELL("42") CELL("5") CELL("0.75") CELL("1")), ""},
    {"host_function_returning_text_yields_a_string",
     R"({'&ht_greeting', {'&upper', '$abc'}, {'&num2str', 2.5}})", "struct()", nullptr,
     TABLE(ROW CELL("hello") CELL("ABC") CELL("2.5")), ""},
    {"host_function_returning_a_cell_of_texts_yields_a_list", R"({'&ht_words'})",
     "struct()", nullptr, TABLE(ROW CELL("one") CELL("two")), ""},
    {"host_result_of_several_elements_is_a_host_array_that_cannot_be_written",
     R"({'$a', '&ht_triple'})", "struct()", nullptr, "<table >\n" ROW CELL("a"),
     TOP_LEVEL_ERROR("Value could not be written to output", "{2}"), 1},
    {"host_array_result_serves_as_an_argument",
     R"({{'&in_covratios', '&ht_triple', 4}, {'&max', '&ht_triple'}})", "struct()", nullptr,
     TABLE(ROW CELL("1/4") CELL("2/4") CELL("3/4") CELL("3")), "", 2},
    {"arrays_of_the_template_and_the_data_are_lent_to_the_host",
     R"({{'&max', [3 9 4]}, {'&max', '#v'}, {'&ht_describe', [1 2; 3 4], '#v'}})",
     "struct('v', [5 1])", nullptr,
     TABLE(ROW CELL("9") CELL("5") CELL("double 2x2; double 1x2")), ""},
    {"numbers_and_texts_reach_the_host_as_new_arrays",
     R"({{'&ht_describe', 0.1, '$ab', '$', '#x'}})", "struct('x', int8(7))", nullptr,
     TABLE(ROW CELL("double 1x1 0.10000000000000001; char 1x2 'ab'; char 0x0 ''; "
                    "double 1x1 7")),
     ""},
    {"loop_counter_reaches_the_host_as_a_1x1_real",
     R"({{'ForN', 2, {'&ht_describe', '@1'}}})", "struct()", nullptr,
     TABLE(ROW CELL("double 1x1 1") CELL("double 1x1 2")), ""},
    {"host_function_that_fails_leaves_its_arguments_to_the_host",
     R"({'$a', {'&upper', 5}})", "struct()", nullptr, "<table >\n" ROW CELL("a"),
     HOST_CALL_FAILED, 1},
    {"host_function_that_raises_an_error_fails_the_call",
     R"({{'&ht_failing', 1, [1 2], '$x'}})", "struct()", nullptr, "<table >\n",
     HOST_CALL_FAILED, 2},
    {"host_function_that_returns_nothing_fails_the_call", R"({{'&ht_nothing', 1}})",
     "struct()", nullptr, "<table >\n", HOST_CALL_FAILED, 1},
    {"undefined_host_function_fails_the_call", R"({'&ht_no_such_function'})", "struct()",
     nullptr, "<table >\n", HOST_CALL_FAILED},
    {"empty_function_name_goes_to_the_host", R"({'$a', '&'})", "struct()", nullptr,
     "<table >\n" ROW CELL("a"), HOST_CALL_FAILED},
    {"undefined_host_function_leaves_only_the_arrays_made_for_it",
     R"({{'&ht_no_such_function', 1, '$a', [1 2], '#v'}})", "struct('v', [1 2])", nullptr,
     "<table >\n", HOST_CALL_FAILED, 2},
    {"list_argument_is_not_a_host_argument", R"({{'&upper', '#list'}})",
     "struct('list', {{'a', 'b'}})", nullptr, "<table >\n",
     NOT_A_VORLAN_ARGUMENT ASSERTION(DISPATCH, "false")},
    {"arguments_made_before_a_list_argument_are_left_to_the_host",
     R"({{'&ht_count', 1, '$a', '#list'}})", "struct('list', {{'a', 'b'}})", nullptr,
     "<table >\n", NOT_A_VORLAN_ARGUMENT ASSERTION(DISPATCH, "false"), 2},
    {"value_of_kind_0_is_not_a_host_argument", R"({{'&upper', {'CAT'}}})", "struct()",
     nullptr, "<table >\n", NOT_A_VORLAN_ARGUMENT ASSERTION(DISPATCH, "false")},
    {"argument_that_yields_nothing_is_not_a_host_argument",
     R"({{'&upper', {'ForN', 1, '$x'}}})", "struct()", nullptr, "<table >\n" ROW CELL("x"),
     NOT_A_VORLAN_ARGUMENT ASSERTION(DISPATCH, "false")},
};

// An argument like {'ForN', 1, '$x'} writes its own cell while the arguments are read and yields
// no value, so the cell x is already in the HTML when the function rejects its input. The argument
// count is checked first. in_tabstr and in_tocentry then convert their numbers before they look at
// the label, so with both wrong the integer error is the one expected. A table without such an
// instantiation compiles, but its rows are never run.
INSTANTIATE_TEST_SUITE_P(links_and_text, html_fcns_cases, ::testing::ValuesIn(LINKS_AND_TEXT),
                         ht_test::case_name);
// Rows without options rely on the load-time switches, which persist from call to call. A test
// that changes a switch must put it back, or these rows fail depending on the order in which the
// tests run.
INSTANTIATE_TEST_SUITE_P(bar_graphs, html_fcns_cases, ::testing::ValuesIn(BAR_GRAPHS),
                         ht_test::case_name);
// The number of arguments selects the behaviour. Two give one cell per element, paired by position
// and counted by the first array if both are arrays. Three give a single cell from element k, cut
// to a whole number, while a single number is used whole whatever k is, so 3, 4, 99 gives 3/4.
// Four or more behave like two. An empty array gives no cell, but the row opening is still written
// each time: three such calls before '$x' leave four openings and one cell.
INSTANTIATE_TEST_SUITE_P(ratios, html_fcns_cases, ::testing::ValuesIn(RATIOS),
                         ht_test::case_name);
// With row groups on, the spacer row spans the cells of the row being broken, or, if a '\n' has
// already ended it, the widest finished row: rows of 3 and 1 cells give colspan=3. Before any row
// it is 0. Column widths are written in the first row only, so a break by in_newrowgroup also ends
// them, but one that comes before the first cell doesn't.
INSTANTIATE_TEST_SUITE_P(row_functions, html_fcns_cases, ::testing::ValuesIn(ROW_FUNCTIONS),
                         ht_test::case_name);
// No host function is registered here under a name in this table, so a lookup that missed one
// would end in the host-call assertion. Functions that write nothing, such as in_anchor, are
// followed by '$x' to show that the template carries on after them.
INSTANTIATE_TEST_SUITE_P(table_names, html_fcns_cases, ::testing::ValuesIn(TABLE_NAMES),
                         ht_test::case_name);
// Results are sorted by kind: a single real becomes a number, text a string and a cell array of
// texts a list, and a longer numeric array stays with the host. Lists can't go the other way; as
// an argument they stop the call, with the arrays already made for earlier arguments left behind.
INSTANTIATE_TEST_SUITE_P(host_calls, html_fcns_cases, ::testing::ValuesIn(HOST_CALLS),
                         ht_test::case_name);

// A template of one call construct: its first cells, then count cells of the argument.
std::string call_of(const char *head, int count, const char *argument) {
  // The head is pasted in as it is, so it must bring its own quotes and may hold more than the
  // name. For example, call_of("'&ht_count'", 2, "1") gives {{'&ht_count', 1, 1}}, and a count of
  // 0 gives the head alone in its braces.
  std::string call = std::string("{{") + head;
  for (int i = 0; i < count; ++i) call += std::string(", ") + argument;
  return call + "}}";
}

TEST(html_fcns_test, host_functions_take_at_most_20_arguments) {
  // This test doesn't use the html_fcns_cases fixture, so it must register the functions itself to
  // work when it is run alone.
  register_test_functions();
  // The case gets a pointer into this string through c_str(), so the string has to live until
  // check_case returns.
  const std::string twenty = call_of("'&ht_count'", 20, "1");
  ht_test::check_case({"twenty", twenty.c_str(), "struct()", nullptr,
                       TABLE(ROW CELL("20")), ""});
  // The limit is checked before any argument becomes a host array.
  const std::string twenty_one = call_of("'&ht_count'", 21, "1");
  // The row names no arrays left behind. Had the numbers been converted before the check, the
  // failed call would have left one array for each of them, as other failed host calls do.
  ht_test::check_case({"twenty_one", twenty_one.c_str(), "struct()", nullptr, "<table >\n",
                       ASSERTION(DISPATCH, "argCnt <= MAX_VL_ARGS")});
}

TEST(html_fcns_test, table_functions_have_no_argument_limit) {
  // The head already holds two arguments, so 23 more make 25, well past the limit for host
  // functions. The extra ones are strings, which in_covratios would reject as numbers; the result
  // 3/4 shows that it never reads them.
  const std::string call = call_of("'&in_covratios', 3, 4", 23, "'$x'");
  ht_test::check_case({"covratios_of_25", call.c_str(), "struct()", nullptr,
                       TABLE(ROW CELL("3/4")), ""});
}

// Sets the bar-graph switches back to their load-time settings when it goes, since
// they outlive the call that set them.
class BarGraphSwitchesGuard {
public:
  // Declaring the copy constructor, even as deleted, removes the implicit default constructor, so
  // it has to be asked for here.
  BarGraphSwitchesGuard() = default;
  // Runs on any way out of the test, including a failed fatal assertion, so later tests don't
  // inherit the changed switches.
  ~BarGraphSwitchesGuard() {
    // Both switches are given explicitly, since a key that is left out keeps its last value. The
    // call is also a check: the bar must come out with red.gif and no border, so a reset that
    // didn't work is reported here and not in some unrelated test.
    ht_test::check_case({"switches_back_to_load_time", R"({{'&in_bargraph', 3, 4}})",
                         "struct()", "struct('twoColorBarGraphs', 1, 'barGraphBorder', 0)",
                         TABLE(ROW CELL(BLUE(37) RED(13))), ""});
  }
  // A copy would reset the switches when it went out of scope, possibly while the test still
  // depended on them.
  BarGraphSwitchesGuard(const BarGraphSwitchesGuard &) = delete;
  BarGraphSwitchesGuard &operator=(const BarGraphSwitchesGuard &) = delete;
};

TEST(html_fcns_test, bar_graph_switches_last_until_a_call_gives_them_again) {
  // It must be a named object: a temporary would be destroyed at the end of this statement, before
  // the first call.
  const BarGraphSwitchesGuard guard;
  // One bar with a rest and one without: the switches change only the image of the rest, so the
  // full bar must look the same in every call.
  const char *bar = R"({{'&in_bargraph', 3, 4}, {'&in_bargraph', 4, 4}})";
  // The order of the rows matters, because each starts from the switches the one before left. One
  // colour replaces red.gif with trans.gif; a border of 1 lowers the height of the rest from 6 to
  // 4, which with a pixel above and below keeps it as tall as the blue part. The image directory,
  // by contrast, lasts for one call. The failing call sets one colour and then stops at its 100
  // row entries, one too many for fieldLength<100, before any HTML is written; the last row shows
  // that its switch was kept, along with the earlier border.
  const PluginCase calls[] = {
      {"load_time_settings", bar, "struct()", nullptr,
       TABLE(ROW CELL(BLUE(37) RED(13)) CELL(BLUE(50) NO_RED)), ""},
      {"one_colour_bars_have_a_transparent_rest", bar, "struct()",
       "struct('twoColorBarGraphs', 0, 'imageDir', 'img')",
       TABLE(ROW CELL("&nbsp;<img src=\"img/blue.gif\" width=37 height=\"6\" border=0>"
                      "<img src=\"img/trans.gif\" width=13 height=6 border=0>&nbsp;")
                 CELL("&nbsp;<img src=\"img/blue.gif\" width=50 height=\"6\" border=0>&nbsp;")),
       ""},
      {"one_colour_stays_without_the_key_and_the_image_dir_does_not", bar, "struct()",
       "struct('textSize', 0)",
       TABLE(ROW CELL(BLUE(37) "<img src=\"trans.gif\" width=13 height=6 border=0>&nbsp;")
                 CELL(BLUE(50) NO_RED)),
       ""},
      {"border_on_the_rest_only", bar, "struct()", "struct('barGraphBorder', 1)",
       TABLE(ROW CELL(BLUE(37) "<img src=\"trans.gif\" width=13 height=4 border=1>&nbsp;")
                 CELL(BLUE(50) NO_RED)),
       ""},
      {"both_stay_in_a_call_without_options", R"({{'&in_bargraph', 0, 4}})", "struct()",
       nullptr, TABLE(ROW CELL(NO_BLUE "<img src=\"trans.gif\" width=50 height=4 border=1>&nbsp;")),
       ""},
      {"two_colours_again_with_the_border_kept", R"({{'&in_bargraph', 1, 3}})", "struct()",
       "struct('twoColorBarGraphs', 1)",
       TABLE(ROW CELL(BLUE(16) "<img src=\"red.gif\" width=34 height=4 border=1>&nbsp;")), ""},
      {"switch_set_before_a_failed_option_stays", bar, "struct()",
       "struct('twoColorBarGraphs', 0, 'rows', struct('n', cell(1, 100)))", "",
       "failed assertion in html_table/options.cpp at line {LINE}:\n\tfieldLength<100\n"
       "VORLAN v-file stack trace:\nAssertion: Too many row format entries\n"},
      {"after_the_failed_call", R"({{'&in_bargraph', 1, 3}})", "struct()", nullptr,
       TABLE(ROW CELL(BLUE(16) "<img src=\"trans.gif\" width=34 height=4 border=1>&nbsp;")),
       ""},
  };
  for (const PluginCase &call : calls) {
    // Adds the row's name to the failure messages, which would otherwise point at the same
    // check_case line for every row.
    SCOPED_TRACE(call.name);
    // A failed check doesn't end the loop, so one wrong row can make the rows after it fail too;
    // the first failure reported is the one to look at.
    ht_test::check_case(call);
  }
}

// Here the opposite of the bar-graph switches is expected: red rows and row groups must be
// forgotten at the end of a call, whether it succeeds or fails.
TEST(html_fcns_test, red_rows_and_row_groups_end_with_the_call) {
  // The rows work in pairs: a call that leaves red rows on, then a plain call that must show no
  // trace of them. The third call stops at 'oops', its fifth template cell, with both red rows and
  // row groups active, so the fourth proves that the reset doesn't depend on reaching the end of
  // the template.
  const PluginCase calls[] = {
      {"red_to_the_end", R"({'&in_startred', '$a', '\n', '$b'})", "struct()", nullptr,
       TABLE(RED_ROW CELL("a") ROW_END RED_ROW CELL("b")), ""},
      {"plain_in_the_next_call", R"({'$a', '&in_newrowgroup', '$b'})", "struct()", nullptr,
       TABLE(ROW CELL("a") "</tr>\n" ROW CELL("b")), ""},
      {"red_and_row_groups_then_a_failure",
       R"({'&in_startred', '$a', '&in_newrowgroup', '$b', 'oops'})", "struct()",
       "struct('useRowGroups', 1)",
       "<table >\n" RED_ROW CELL("a")
       "</tr>\n</tbody>\n <tr> <td height=2 colspan=1></td></tr>\n<tbody>\n" RED_ROW CELL("b"),
       TOP_LEVEL_ERROR(UNINTERPRETABLE("oops"), "{5}")},
      {"plain_rows_without_groups_after_the_failure", R"({'$a', '&in_newrowgroup', '$b'})",
       "struct()", nullptr, TABLE(ROW CELL("a") "</tr>\n" ROW CELL("b")), ""},
  };
  // The calls must run in this order and in one process, since each plain call only means
  // something right after the one that could have affected it.
  for (const PluginCase &call : calls) {
    SCOPED_TRACE(call.name);
    ht_test::check_case(call);
  }
}

} // namespace
