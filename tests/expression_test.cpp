// Postfix expressions end to end: operands and operators in templates run by the
// plug-in, on numbers and, through the host's operator functions, on host arrays.
#include <gtest/gtest.h>

#include "support/expected_text.h"
#include "support/plugin_cases.h"

namespace {

using ht_test::PluginCase;

// Source unit that the expected console text names for the stack-depth checks and for a valueless
// operand beside a host array. The unit matters because two paths share one text: {'%', 1,
// {'ForN', 1, '$x'}, '+'} and {'%', '#v', {'ForN', 1, '$x'}, '+'} both stop with "input != NULL",
// but only the second, where '#v' is a host array, is expected from this unit.
#define EXPRESSION "html_table/expression.cpp"
// Unit expected when a valueless operand reaches an operator with no host array on the other side,
// for both '+' and '!'. The cell the operand wrote itself stays in the expected HTML, since
// operands run before the operator looks at them.
#define VALUES "html_table/values.cpp"
// Expected when a text, a list or an operand of kind 0 meets an operator and no host array takes
// part. The place reported is the operator's, not the operand's: in {'%', 1, '$a', '-'} the text
// is entry 3 and the error names {4}. Without an operator no number is required of an operand, so
// {'%', 4, '$text'} simply gives 4.
#define NOT_NUMERIC "Trying to index a non-numeric value"
// Expected once the expression itself has succeeded, so the place is the whole cell, such as {2},
// and no operator inside it. Size makes no difference: [1 2 3] times [4; 5; 6] is a 1x1 host array
// that cannot be written, yet '&max' of it gives 32.
#define NOT_WRITABLE "Value could not be written to output"
// Expected when the host function behind an operator fails, as for [1 2] plus [1 2 3] or '!' of a
// structure. The array count differs by case: a structure plus the plain number 1 expects one
// array left, while these two rows give no count.
#define HOST_OPERATOR_FAILED ASSERTION(EXPRESSION, "status==0 && plhs[0] != NULL")

// Holds no state of its own, so one test body can serve both tables and rows do not depend on each
// other or on their order.
class expression_cases : public ::testing::TestWithParam<PluginCase> {};

// The rows fix a stack machine. {'%', 1, 2, 3, '+', '*'} turns 2 and 3 into 5, then 1 and 5 into
// 5. The bottom value is the result, so {'%', 1, 2, 3, '+'} leaves 1 and 5 and writes 1. Between
// plain numbers the integer parts count: 7.9 / 2.9 is 7 / 2 = 3.5, and 0.5 != 0 is 0. Beside a
// host array the fraction stays: [2 4] times 0.5 has the maximum 2, where a cut to 0 would give 0.
TEST_P(expression_cases, gives_the_expected_html_and_console_text) {
  // A failing row's HTML is what was written before the stop, with no closing tags: "<table >" and
  // perhaps a row with its first cells. This pins down how far a run gets, as well as the message
  // it ends with.
  ht_test::check_case(GetParam());
}

// Rows: {name, template, data, options (nullptr: two inputs), HTML, console, arrays_left}.
const PluginCase ON_NUMBERS[] = {
    {"left_operand_is_the_one_pushed_first",
     R"({{'%', 7, 2, '-'}, {'%', 7, 2, '/'}, {'%', 2, 7, '-'}})", "struct()", nullptr,
     TABLE(ROW CELL("5") CELL("3.5") CELL("-5")), ""},
    {"operators_take_the_top_of_the_stack",
     R"({{'%', 1, 2, 3, '+', '*'}, {'%', {'%', 1, 2, '+'}, 3, '*'}, {'%', 1, 2, '+', 3, '*'}})",
     "struct()", nullptr, TABLE(ROW CELL("5") CELL("9") CELL("9")), ""},
    {"comparisons_yield_one_or_zero",
     R"({{'%', 1, 2, '<'}, {'%', 2, 1, '<'}, {'%', 2, 2, '<'}, )"
     R"({'%', 2, 2, '<='}, {'%', 3, 2, '<='}, {'%', 3, 2, '>'}, {'%', 2, 2, '>'}, )"
     R"({'%', 2, 2, '>='}, {'%', 1, 2, '>='}, {'%', 2, 2, '!='}, {'%', 1, 2, '!='}})",
     "struct()", nullptr,
     TABLE(ROW CELL("1") CELL("0") CELL("0") CELL("1") CELL("0") CELL("1") CELL("0") CELL("1")
               CELL("0") CELL("0") CELL("1")),
     ""},
    {"single_reals_take_part_with_their_integer_parts",
     R"({{'%', 2.7, 1, '+'}, {'%', '#ratio', 0.5, '>'}, {'%', -2.7, 0, '+'}, )"
     R"({'%', 7.9, 2.9, '/'}, {'%', 0.5, 0, '!='}})",
     "struct('ratio', 0.75)", nullptr,
     TABLE(ROW CELL("3") CELL("0") CELL("-2") CELL("3.5") CELL("0")), ""},
    {"not_is_one_only_for_zero",
     R"({{'%', 3, '!'}, {'%', 0.5, '!'}, {'%', 0, '!'}, {'%', -1, '!'}, {'%', 3, '!', '!'}, )"
     R"({'%', 1, 2, '<', '!'}})",
     "struct()", nullptr,
     TABLE(ROW CELL("0") CELL("1") CELL("1") CELL("0") CELL("1") CELL("0")), ""},
    {"division_by_zero_follows_ieee",
     R"({{'%', 1, 0, '/'}, {'%', -1, 0, '/'}, {'%', 0, 0, '/'}, {'%', 1, 3, '/'}})",
     "struct()", nullptr, TABLE(ROW CELL("inf") CELL("-inf") CELL("-") CELL("0.333333")), ""},
    {"surplus_operands_leave_the_first_as_the_result",
     R"({{'%', 1, 2}, {'%', 1, 2, 3, '+'}, {'%', 4, '$text'}})", "struct()", nullptr,
     TABLE(ROW CELL("1") CELL("1") CELL("4")), ""},
    {"operands_are_elements_of_every_sort",
     R"({{'%', {'&in_covratios', 3, 4}}, {'%', '#n', {'#m', 2}, '+'}, )"
     R"({'%', {'&plus', 2, 3}, 2, '*'}, {'%', {'Cat', '$a', '$b'}}, {'%', '$lit'}})",
     "struct('n', 1, 'm', [10 20])", nullptr,
     TABLE(ROW CELL("3/4") CELL("21") CELL("10") CELL("ab") CELL("lit")), ""},
    {"loop_counters_are_operands", R"({{'ForN', 3, {'%', '@1', 10, '*'}}})", "struct()",
     nullptr, TABLE(ROW CELL("10") CELL("20") CELL("30")), ""},
    {"keywords_r_rpn_and_any_percent_word_select_the_expression",
     R"({{'R', 7, 2, '-'}, {'Rpn', 1, 2, '+'}, {'%anything', 2, 3, '*'}})", "struct()",
     nullptr, TABLE(ROW CELL("5") CELL("3") CELL("6")), ""},
    {"expression_of_the_keyword_alone_yields_nothing", R"({'$a', {'%'}, {'R'}, '$b'})",
     "struct()", nullptr, TABLE(ROW CELL("a") CELL("b")), ""},
    {"writing_operand_writes_its_cells_and_yields_nothing",
     R"({{'%', {'ForN', 1, '$x'}}, '$y', {'%', {'ForN', 2, '$z'}, 5}})", "struct()", nullptr,
     TABLE(ROW CELL("x") CELL("y") CELL("z") CELL("z")), ""},
    {"comparison_is_the_condition_of_if",
     R"({{'ForEach', '#items', {'If', {'%', '#hit', '#total', '<'}, '$partial', 'Else', )"
     R"('$full'}, '\n'}})",
     "struct('items', struct('hit', {3, 4, 5}, 'total', {4, 4, 4}))", nullptr,
     TABLE(ROW CELL("partial") ROW_END ROW CELL("full") ROW_END ROW CELL("full") ROW_END),
     ""},
    {"expressions_are_counts_of_for_n",
     R"({{'ForN', {'%', 2, 3, '<'}, '$once'}, {'ForN', {'%', 3, 2, '<'}, '$never'}, )"
     R"({'ForN', {'%', 1, 2, '+'}, '@1'}})",
     "struct()", nullptr, TABLE(ROW CELL("once") CELL("1") CELL("2") CELL("3")), ""},
    {"expression_results_are_function_arguments_and_cat_parts",
     R"({{'&in_covpercent', {'%', '#hit', 1, '+'}, '#total'}, {'Cat', {'%', 7, 2, '/'}, '$!'}})",
     "struct('hit', 3, 'total', 4)", nullptr, TABLE(ROW CELL("100%") CELL("3.5!")), ""},
    {"equality_sign_is_an_operand_not_an_operator", R"({{'%', 5, '=='}})", "struct()",
     nullptr, "<table >\n", TOP_LEVEL_ERROR(UNINTERPRETABLE("=="), "{1}{3}")},
    {"near_operators_are_operands",
     R"({'$a', {'%', 1, 2, '=<'}})", "struct()", nullptr, "<table >\n" ROW CELL("a"),
     TOP_LEVEL_ERROR(UNINTERPRETABLE("=<"), "{2}{4}")},
    {"operator_with_a_blank_is_an_operand", R"({{'%', 1, 2, '+ '}})", "struct()", nullptr,
     "<table >\n", TOP_LEVEL_ERROR(UNINTERPRETABLE("+ "), "{1}{4}")},
    {"not_on_an_empty_stack_fails", R"({'$a', {'%', '!'}})", "struct()", nullptr,
     "<table >\n" ROW CELL("a"), ASSERTION(EXPRESSION, "stackDepth>0")},
    {"binary_operator_on_one_value_fails", R"({{'%', 1, '+'}})", "struct()", nullptr,
     "<table >\n", ASSERTION(EXPRESSION, "stackDepth>1")},
    {"binary_operator_on_an_empty_stack_fails", R"({{'%', '<='}})", "struct()", nullptr,
     "<table >\n", ASSERTION(EXPRESSION, "stackDepth>1")},
    {"text_operand_is_not_a_number_reported_at_the_operator",
     R"({'$a', {'%', '$a', 1, '+'}})", "struct()", nullptr, "<table >\n" ROW CELL("a"),
     TOP_LEVEL_ERROR(NOT_NUMERIC, "{2}{4}")},
    {"text_as_the_right_operand_is_not_a_number", R"({{'%', 1, '$a', '-'}})", "struct()",
     nullptr, "<table >\n", TOP_LEVEL_ERROR(NOT_NUMERIC, "{1}{4}")},
    {"not_of_a_text_is_not_a_number", R"({{'%', '$a', '!'}})", "struct()", nullptr,
     "<table >\n", TOP_LEVEL_ERROR(NOT_NUMERIC, "{1}{3}")},
    {"list_operand_is_not_a_number", R"({{'%', '#list', 1, '*'}})",
     "struct('list', {{'a', 'b'}})", nullptr, "<table >\n",
     TOP_LEVEL_ERROR(NOT_NUMERIC, "{1}{4}")},
    {"operand_of_kind_0_is_not_a_number", R"({{'%', 1, {'CAT'}, '>'}})", "struct()", nullptr,
     "<table >\n", TOP_LEVEL_ERROR(NOT_NUMERIC, "{1}{4}")},
    {"operand_without_a_value_fails_on_numbers",
     R"({{'%', 1, {'ForN', 1, '$x'}, '+'}})", "struct()", nullptr, "<table >\n" ROW CELL("x"),
     ASSERTION(VALUES, "input != NULL")},
    {"not_of_an_operand_without_a_value_fails", R"({{'%', {'ForN', 1, '$x'}, '!'}})",
     "struct()", nullptr, "<table >\n" ROW CELL("x"), ASSERTION(VALUES, "input != NULL")},
};

// A host-array operand hands the operator to the host; every result array stays with
// the value that holds it, and so with the host.
const PluginCase ON_HOST_ARRAYS[] = {
    {"host_array_result_cannot_be_written", R"({{'%', '#v', 0.5, '*'}})", "struct('v', [2 4])",
     nullptr, "<table >\n" ROW, TOP_LEVEL_ERROR(NOT_WRITABLE, "{1}"), 1},
    {"real_keeps_its_fraction_on_the_host_path", R"({{'&max', {'%', '#v', 0.5, '*'}}})",
     "struct('v', [2 4])", nullptr, TABLE(ROW CELL("2")), "", 1},
    {"each_operator_calls_its_host_function",
     R"({{'&num2str', {'%', '#v', 1, '+'}}, {'&num2str', {'%', 10, '#v', '-'}}, )"
     R"({'&num2str', {'%', '#v', 2, '*'}}, {'&num2str', {'%', '#v', 2, '/'}}, '\n', )"
     R"({'&num2str', {'%', '#v', 2, '<'}}, {'&num2str', {'%', 2, '#v', '<='}}, )"
     R"({'&num2str', {'%', '#v', 2, '>'}}, {'&num2str', {'%', 2, '#v', '>='}}, )"
     R"({'&num2str', {'%', '#v', 2, '!='}}, {'&num2str', {'%', '#v', '!'}}})",
     "struct('v', [0 2 3])", nullptr,
     TABLE(ROW CELL("1  3  4") CELL("10  8  7") CELL("0  4  6") CELL("0  1  1.5") ROW_END
           ROW CELL("1  0  0") CELL("0  1  1") CELL("0  0  1") CELL("1  1  0") CELL("1  0  1")
               CELL("1  0  0")),
     "", 10},
    {"not_of_a_host_array_is_the_hosts_not", R"({{'&sum', {'%', '#v', '!'}}})",
     "struct('v', [0 1])", nullptr, TABLE(ROW CELL("1")), "", 1},
    {"row_times_column_is_a_1x1_host_array",
     R"({{'&numel', {'%', [1 2 3], [4; 5; 6], '*'}}, {'&max', {'%', [1 2 3], [4; 5; 6], '*'}}})",
     "struct()", nullptr, TABLE(ROW CELL("1") CELL("32")), "", 2},
    {"1x1_host_array_result_cannot_be_written_either",
     R"({'$a', {'%', [1 2 3], [4; 5; 6], '*'}})", "struct()", nullptr,
     "<table >\n" ROW CELL("a"), TOP_LEVEL_ERROR(NOT_WRITABLE, "{2}"), 1},
    {"host_results_feed_further_operators",
     R"({{'&num2str', {'%', '#v', 2, '*', 1, '+', '!'}}, {'&num2str', {'%', {'%', '#v', '!'}, '!'}}})",
     "struct('v', [0 1])", nullptr, TABLE(ROW CELL("0  0") CELL("0  1")), "", 5},
    {"structure_operand_makes_the_host_function_fail", R"({{'%', '#s', 1, '+'}})",
     "struct('s', struct('a', 1))", nullptr, "<table >\n", HOST_OPERATOR_FAILED, 1},
    {"not_of_a_structure_makes_the_host_function_fail", R"({{'%', '#s', '!'}})",
     "struct('s', struct('a', 1))", nullptr, "<table >\n", HOST_OPERATOR_FAILED},
    {"sizes_that_do_not_fit_make_the_host_function_fail", R"({{'%', [1 2], [1 2 3], '+'}})",
     "struct()", nullptr, "<table >\n", HOST_OPERATOR_FAILED},
    {"list_operand_on_the_host_path_is_not_a_host_argument", R"({{'%', '#v', '#list', '+'}})",
     "struct('v', [1 2], 'list', {{'a'}})", nullptr, "<table >\n",
     "Argument type is not valid for a VORLAN function"
     ASSERTION("html_fcns/dispatch.cpp", "false")},
    {"operand_without_a_value_fails_on_the_host_path",
     R"({{'%', '#v', {'ForN', 1, '$x'}, '+'}})", "struct('v', [1 2])", nullptr,
     "<table >\n" ROW CELL("x"), ASSERTION(EXPRESSION, "input != NULL")},
    {"left_operand_without_a_value_fails_on_the_host_path",
     R"({{'%', {'ForN', 1, '$x'}, '#v', '*'}})", "struct('v', [1 2])", nullptr,
     "<table >\n" ROW CELL("x"), ASSERTION(EXPRESSION, "input != NULL")},
};

// A TEST_P body runs only through an instantiation, so a table added above needs its own. The row
// names become part of the test names, so they must be unique within a table and hold just
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(on_numbers, expression_cases, ::testing::ValuesIn(ON_NUMBERS),
                         ht_test::case_name);
// The prefix must differ from the one above, as both share a fixture. Rows here also count result
// arrays, one for each operator the host carries out: {'%', '#v', 2, '*', 1, '+', '!'} makes three
// and the nested pair of '!' two, hence 5. A new row has to count intermediate results too, not
// just the last one.
INSTANTIATE_TEST_SUITE_P(on_host_arrays, expression_cases,
                         ::testing::ValuesIn(ON_HOST_ARRAYS), ht_test::case_name);

} // namespace
