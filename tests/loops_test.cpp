// Loops and conditionals end to end: "ForEach", "ForN" and If with "Else", through the
// loaded plug-in, with the data context their errors report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/expected_text.h"
#include "support/plugin_cases.h"

namespace {

using ht_test::PluginCase;

// Each field is a different kind of loop subject. The outer struct call stays a single element
// because no field value is a cell array that would spread it: 'nocells' is given as {{}}, which
// stores one empty cell array, whereas a bare {} would turn the whole data into an empty structure
// array. 'none' is a structure array without elements, 'nothing' an empty numeric array. 'grid' is
// 2 by 2 with rows a b and c d, and since MATLAB counts down the columns, a loop over it gives a,
// c, b, d.
const char *const FOREACH_DATA =
    "struct('title', 'T', 'count', 2, 'items', struct('label', {'A', 'B', 'C'}), "
    "'grid', struct('label', {'a', 'b'; 'c', 'd'}), 'one', struct('a', 'x'), "
    "'none', struct('a', {}), 'nothing', [], 'nocells', {{}})";

// Rows: {name, template, data, options (nullptr: two inputs), HTML, console text}.
const PluginCase FOREACH[] = {
    {"body_runs_once_per_element", R"({{'ForEach', '#items', '#label', '\n'}})", FOREACH_DATA,
     nullptr,
     TABLE_START ROW CELL("A") ROW_END ROW CELL("B") ROW_END ROW CELL("C") ROW_END TABLE_END, ""},
    {"body_cells_are_written_in_order_with_the_counter",
     R"({{'ForEach', '#items', '@1', '#label'}})", FOREACH_DATA, nullptr,
     TABLE_START ROW CELL("1") CELL("A") CELL("2") CELL("B") CELL("3") CELL("C") TABLE_END, ""},
    {"two_dimensional_structure_array_goes_in_linear_order",
     R"({{'ForEach', '#grid', '#label'}})", FOREACH_DATA, nullptr,
     TABLE_START ROW CELL("a") CELL("c") CELL("b") CELL("d") TABLE_END, ""},
    {"empty_subjects_run_no_body",
     "{{'ForEach', '#none', '$x'}, {'ForEach', '#nothing', '$y'}, ...\n"
     " {'ForEach', '#nocells', '$z'}}",
     FOREACH_DATA, nullptr, TABLE_START TABLE_END, ""},
    {"empty_subject_still_pops_its_name", R"({{'ForEach', '#none', '$x'}, 'bogus'})",
     FOREACH_DATA, nullptr, TABLE_START,
     TEMPLATE_ERROR(UNINTERPRETABLE("bogus"), "{2}", "data.")},
    {"single_structure_runs_once", R"({{'ForEach', '#one', '#a'}})", FOREACH_DATA, nullptr,
     TABLE_START ROW CELL("x") TABLE_END, ""},
    {"after_an_inner_loop_the_outer_element_is_current_again",
     R"({{'ForEach', '#items', {'ForEach', '#<one', '#a'}, '#label'}, '#title'})", FOREACH_DATA,
     nullptr,
     TABLE_START ROW CELL("x") CELL("A") CELL("x") CELL("B") CELL("x") CELL("C") CELL("T")
         TABLE_END,
     ""},
    {"number_subject_fails_the_check", R"({{'ForEach', '#count', '$x'}})", FOREACH_DATA, nullptr,
     TABLE_START, ASSERTION("html_table/loops.cpp", "vxIsStruct(subNode)")},
    {"keyword_and_tag_alone_are_too_few", R"({'$a', {'ForEach', '#items'}})", FOREACH_DATA,
     nullptr, TABLE_START ROW CELL("a"),
     TEMPLATE_ERROR("ForEach construct requires 3 entries", "{2}{1}", "data.")},
    {"keyword_alone_is_too_few", R"({{'ForEach'}})", FOREACH_DATA, nullptr, TABLE_START,
     TEMPLATE_ERROR("ForEach construct requires 3 entries", "{1}{1}", "data.")},
    {"target_without_a_hash_is_not_a_field_name", R"({{'ForEach', 'items', '$x'}})",
     FOREACH_DATA, nullptr, TABLE_START,
     TEMPLATE_ERROR("ForEach taget should be a field name", "{1}{1}", "data.")},
    {"target_that_is_not_text_is_checked_first", R"({{'ForEach', 5}})", FOREACH_DATA, nullptr,
     TABLE_START, TEMPLATE_ERROR("Expected a character entry", "{1}{1}", "data.")},
    {"missing_target_is_reported_at_the_keyword_outside_the_loop",
     R"({{'ForEach', '#missing', {'ForN', 1, '$x'}}})", FOREACH_DATA, nullptr, TABLE_START,
     TEMPLATE_ERROR(MISSING_FIELD("missing", "#missing"), "{1}{1}", "data.")},
    {"root_level_inside_a_named_one_fails_the_check",
     R"({{'ForEach', '#items', {'ForEach', '#.', '$x'}}})", FOREACH_DATA, nullptr, TABLE_START,
     ASSERTION("html_table/context.cpp", "gDataCtxt.depth==1")},
    {"target_beginning_with_hash_dot_counts_as_a_root_level",
     R"({{'ForEach', '#.items', '#label', '#missing'}})", FOREACH_DATA, nullptr,
     TABLE_START ROW CELL("A"),
     TEMPLATE_ERROR(MISSING_FIELD("missing", "#missing"), "{1}{4}", "data(1).")},
    {"outer_target_is_named_as_written",
     R"({{'ForEach', '#items', {'ForEach', '#<items', '#label', 'bogus'}}})", FOREACH_DATA,
     nullptr, TABLE_START ROW CELL("A"),
     TEMPLATE_ERROR(UNINTERPRETABLE("bogus"), "{1}{3}{4}", "data.items(1).<items(1).")},
};

// items(2).sub(1).deep(3) is the only element marked bad.
const char *const NESTED_DATA =
    "struct('title', 'T', 'items', struct('label', {'A', 'B'}, 'sub', {"
    "struct('name', {'a1', 'a2'}, 'deep', {struct('v', {1, 2}, 'bad', 0), "
    "struct('v', {3}, 'bad', 0)}), "
    "struct('name', {'b1'}, 'deep', {struct('v', {4, 5, 6}, 'bad', {0, 0, 1})})}))";

// The last part of the long path shows why the elements matter: at items(1).sub(2).deep(1),
// '#<<sub.deep.v' climbs two levels to items(1) and then comes down through the sub and deep
// elements the loops are at, giving 3; first elements would give 1. In the error row,
// {1}{3}{3}{4}{4} reads as the items loop, its third cell the sub loop, its third the deep loop,
// its fourth the If, and its fourth 'bogus'. The title comes out before the failure, so T is the
// last cell expected.
const PluginCase NESTED[] = {
    {"outer_paths_read_the_elements_the_loops_are_at",
     "{{'ForEach', '#items', '#label', ...\n"
     "  {'ForEach', '#sub', {'Cat', '#<<title', '$/', '#<label', '$/', '#<sub.name'}, ...\n"
     "   {'ForEach', '#deep', ...\n"
     "    {'Cat', '#<<label', '#<name', '$:', '#v', '$=', '#<<sub.deep.v'}}}, ...\n"
     "  '\\n'}}",
     NESTED_DATA, nullptr,
     TABLE_START ROW CELL("A") CELL("T/A/a1") CELL("Aa1:1=1") CELL("Aa1:2=2") CELL("T/A/a2")
         CELL("Aa2:3=3") ROW_END ROW CELL("B") CELL("T/B/b1") CELL("Bb1:4=4") CELL("Bb1:5=5")
             CELL("Bb1:6=6") ROW_END TABLE_END,
     ""},
    {"error_in_the_innermost_loop_reports_every_level",
     "{{'ForEach', '#items', {'ForEach', '#sub', ...\n"
     "  {'ForEach', '#deep', '#v', {'If', '#bad', '#<<<title', 'bogus'}}}}}",
     NESTED_DATA, nullptr,
     TABLE_START ROW CELL("1") CELL("2") CELL("3") CELL("4") CELL("5") CELL("6") CELL("T"),
     TEMPLATE_ERROR(UNINTERPRETABLE("bogus"), "{1}{3}{3}{4}{4}",
                    "data.items(2).sub(1).deep(3).")},
};

// The data as a structure array: '#.' loops over it.
const PluginCase ROOT_LEVELS[] = {
    {"loop_over_the_data_itself_runs_once_per_element", R"({{'ForEach', '#.', '#label', '@1'}})",
     "struct('label', {'A', 'B', 'C'})", nullptr,
     TABLE_START ROW CELL("A") CELL("1") CELL("B") CELL("2") CELL("C") CELL("3") TABLE_END, ""},
    {"error_in_a_loop_over_the_data_prints_the_element_after_data",
     R"({{'ForEach', '#.', '#label', {'If', '#bad', 'bogus'}}})",
     "struct('label', {'A', 'B', 'C'}, 'bad', {0, 1, 0})", nullptr,
     TABLE_START ROW CELL("A") CELL("B"),
     TEMPLATE_ERROR(UNINTERPRETABLE("bogus"), "{1}{4}{3}", "data(2).")},
    {"named_loop_inside_a_loop_over_the_data",
     R"({{'ForEach', '#.', {'ForEach', '#items', '#label'}}})",
     "struct('items', {struct('label', {'p'}), struct('label', {'q', 'r'})})", nullptr,
     TABLE_START ROW CELL("p") CELL("q") CELL("r") TABLE_END, ""},
    {"report_example_fails_at_the_first_item",
     R"({'$Total', {'ForEach', '#items', '#label', '#missing'}})",
     "struct('items', struct('label', {'A', 'B'}))", nullptr,
     TABLE_START ROW CELL("Total") CELL("A"),
     TEMPLATE_ERROR(MISSING_FIELD("missing", "#missing"), "{2}{4}", "data.items(1).")},
    {"report_example_inside_a_loop_over_the_data_at_its_fifth_element",
     R"({'$Total', {'ForEach', '#.', {'ForEach', '#items', '#label', '#missing'}}})",
     "struct('items', {[], [], [], [], struct('label', {'A', 'B'})})", nullptr,
     TABLE_START ROW CELL("Total") CELL("A"),
     TEMPLATE_ERROR(MISSING_FIELD("missing", "#missing"), "{2}{3}{4}", "data(5).items(1).")},
    // Both levels iterate the same three elements; the report shows both indices, then
    // the named level.
    {"loop_over_the_data_inside_another_prints_both_indices",
     "{{'ForEach', '#.', {'ForEach', '#.', {'Cat', '@2', '@1'}, ...\n"
     "  {'If', {'#grid', '@2', '@1'}, {'ForEach', '#items', 'bogus'}}}}}",
     "struct('k', {1, 2, 3}, 'grid', [0 0 0; 0 0 1; 0 0 0], 'items', struct('name', {'x', 'y'}))",
     nullptr,
     TABLE_START ROW CELL("11") CELL("12") CELL("13") CELL("21") CELL("22") CELL("23"),
     TEMPLATE_ERROR(UNINTERPRETABLE("bogus"), "{1}{3}{4}{3}{3}", "data(2)(3).items(1).")},
    {"outer_loop_over_the_data_stays_marked_after_an_inner_one_ends",
     R"({{'ForEach', '#.', {'ForEach', '#.', '$x'}, 'bogus'}})",
     "struct('k', {1, 2})", nullptr, TABLE_START ROW CELL("x") CELL("x"),
     TEMPLATE_ERROR(UNINTERPRETABLE("bogus"), "{1}{4}", "data(1).")},
    {"named_loop_after_loops_over_the_data_is_named_again",
     R"({{'ForEach', '#.', {'ForEach', '#.', '$x'}}, {'ForEach', '#items', 'bogus'}})",
     "struct('items', struct('name', {'p'}))", nullptr, TABLE_START ROW CELL("x"),
     TEMPLATE_ERROR(UNINTERPRETABLE("bogus"), "{2}{3}", "data.items(1).")},
};

// 'count' serves as a loop count taken from a field, and 'items' gives the surrounding ForEach
// three elements. 'title' sits one level above the items, so '#<title' inside a ForN also shows
// that the counted loop did not add a level to climb.
const char *const FORN_DATA =
    "struct('title', 'T', 'count', 2, 'items', struct('label', {'A', 'B', 'C'}))";

// Counts are cut toward zero, so 2.9 runs twice and -0.5 not at all. The count is evaluated before
// the number of cells is checked: with {'CellFormat', '$c'} as the count and no body, the cell c
// is already in the table when numCells > 2 fails. An error in the count is reported at the
// keyword, {1}{1}, unlike the condition of an If, which is reported at its own cell. A ForN adds a
// counter, so '@2' is the loop outside it, but no level in the data context.
const PluginCase FORN[] = {
    {"zero_and_negative_counts_run_no_body",
     R"({{'ForN', 0, '$x'}, {'ForN', -2, '$y'}, {'ForN', -0.5, '$z'}})", FORN_DATA, nullptr,
     TABLE_START TABLE_END, ""},
    {"real_count_is_truncated_and_a_field_is_a_count",
     R"({{'ForN', 2.9, '$x'}, {'ForN', '#count', '$y'}})", FORN_DATA, nullptr,
     TABLE_START ROW CELL("x") CELL("x") CELL("y") CELL("y") TABLE_END, ""},
    {"counter_numbers_the_rows", R"({{'ForN', 3, '@1', '\n'}})", FORN_DATA, nullptr,
     TABLE_START ROW CELL("1") ROW_END ROW CELL("2") ROW_END ROW CELL("3") ROW_END TABLE_END, ""},
    // The inner count is read before its own level is entered: '@1' is the outer counter.
    {"count_is_read_in_the_enclosing_loop", R"({{'ForN', 3, {'ForN', '@1', '$x'}, '\n'}})",
     FORN_DATA, nullptr,
     TABLE_START ROW CELL("x") ROW_END ROW CELL("x") CELL("x") ROW_END ROW CELL("x") CELL("x")
         CELL("x") ROW_END TABLE_END,
     ""},
    {"outer_counter_inside_a_foreach",
     R"({{'ForEach', '#items', {'ForN', 2, {'Cat', '@2', '$.', '@1'}}}})",
     FORN_DATA, nullptr,
     TABLE_START ROW CELL("1.1") CELL("1.2") CELL("2.1") CELL("2.2") CELL("3.1") CELL("3.2")
         TABLE_END,
     ""},
    {"counted_loop_adds_no_data_level",
     R"({{'ForEach', '#items', {'ForN', 1, '#label', '#<title'}}})", FORN_DATA, nullptr,
     TABLE_START ROW CELL("A") CELL("T") CELL("B") CELL("T") CELL("C") CELL("T") TABLE_END, ""},
    {"error_in_a_counted_loop_shows_only_the_data_levels",
     R"({{'ForEach', '#items', {'ForN', 2, '#label', 'bogus'}}})", FORN_DATA, nullptr,
     TABLE_START ROW CELL("A"),
     TEMPLATE_ERROR(UNINTERPRETABLE("bogus"), "{1}{3}{4}", "data.items(1).")},
    {"count_is_evaluated_at_the_keyword", R"({{'ForN', 'bogus', '$x'}})", FORN_DATA, nullptr,
     TABLE_START, TEMPLATE_ERROR(UNINTERPRETABLE("bogus"), "{1}{1}", "data.")},
    {"text_count_fails_the_check", R"({{'ForN', '$3', '$x'}})", FORN_DATA, nullptr, TABLE_START,
     ASSERTION("html_table/loops.cpp", "false")},
    {"count_that_yields_nothing_fails_the_check", R"({{'ForN', {'CellFormat', '$c'}, '$x'}})",
     FORN_DATA, nullptr, TABLE_START ROW CELL("c"), ASSERTION("html_table/loops.cpp", "false")},
    {"count_without_a_body_fails_the_check", R"({{'ForN', 3}})", FORN_DATA, nullptr, TABLE_START,
     ASSERTION("html_table/loops.cpp", "numCells > 2")},
    {"keyword_alone_fails_the_check", R"({{'ForN'}})", FORN_DATA, nullptr, TABLE_START,
     ASSERTION("html_table/loops.cpp", "numCells > 2")},
    {"count_is_evaluated_before_the_body_is_missed", R"({{'ForN', {'CellFormat', '$c'}}})",
     FORN_DATA, nullptr, TABLE_START ROW CELL("c"), ASSERTION("html_table/loops.cpp", "numCells > 2")},
};

// The marker is the last cell that is exactly 'Else'. In {'If', 0, '$a', 'Else', '$b', 'Else',
// '$c'} that is cell 6, so a false condition writes only c. With condition 1 the first branch is
// cells 3 to 5: a is written, then the 'Else' in cell 4 is read as an ordinary tag and fails at
// {1}{4}. Conditions are cut to integers before the test, so 0.5 and -0.5 are false and -1 is
// true, and the text '$1' is refused although it is a digit. Rows whose templates read no field
// pass nullptr as data.
const PluginCase IF[] = {
    {"true_condition_writes_every_cell", R"({{'If', 1, '$a', '$b'}})", nullptr, nullptr,
     TABLE_START ROW CELL("a") CELL("b") TABLE_END, ""},
    {"false_condition_without_else_writes_nothing", R"({{'If', 0, '$a', '$b'}})", nullptr,
     nullptr, TABLE_START TABLE_END, ""},
    {"false_condition_writes_the_else_branch", R"({{'If', 0, '$a', 'Else', '$b'}})", nullptr,
     nullptr, TABLE_START ROW CELL("b") TABLE_END, ""},
    {"nonzero_condition_writes_the_first_branch", R"({{'If', 2, '$a', 'Else', '$b'}})", nullptr,
     nullptr, TABLE_START ROW CELL("a") TABLE_END, ""},
    {"empty_first_branch_writes_nothing", R"({{'If', 1, 'Else', '$b'}})", nullptr, nullptr,
     TABLE_START TABLE_END, ""},
    {"condition_alone_writes_nothing", R"({{'If', 1}})", nullptr, nullptr, TABLE_START TABLE_END,
     ""},
    {"real_conditions_are_truncated_toward_zero",
     "{{'If', 0.5, '$a', 'Else', '$b'}, {'If', -0.5, '$c', 'Else', '$d'}, ...\n"
     " {'If', -1, '$e', 'Else', '$f'}}",
     nullptr, nullptr, TABLE_START ROW CELL("b") CELL("d") CELL("e") TABLE_END, ""},
    {"logical_fields_are_conditions",
     R"({{'If', '#yes', '$a', 'Else', '$b'}, {'If', '#no', '$c', 'Else', '$d'}})",
     "struct('yes', true, 'no', false)", nullptr, TABLE_START ROW CELL("a") CELL("d") TABLE_END,
     ""},
    {"condition_from_an_index_in_a_loop", R"({{'ForN', 3, {'If', {'#flags', '@1'}, '@1'}}})",
     "struct('flags', [1 0 1])", nullptr, TABLE_START ROW CELL("1") CELL("3") TABLE_END, ""},
    {"branch_may_break_rows_and_hold_constructs", R"({{'If', 1, '$a', '\n', {'ForN', 2, '$x'}}})",
     nullptr, nullptr, TABLE_START ROW CELL("a") ROW_END ROW CELL("x") CELL("x") TABLE_END, ""},
    {"branch_not_taken_is_never_evaluated",
     "{{'If', 1, '$a', 'Else', 'bogus', {'ForN', 1, '$x'}}, ...\n"
     " {'If', 0, 'bogus', {'ForN', 1, '$y'}, 'Else', '$b'}}",
     nullptr, nullptr, TABLE_START ROW CELL("a") CELL("b") TABLE_END, ""},
    {"lower_case_else_is_no_marker_and_fails_as_a_tag", R"({{'If', 1, '$a', 'else', '$b'}})",
     nullptr, nullptr, TABLE_START ROW CELL("a"),
     TEMPLATE_ERROR(UNINTERPRETABLE("else"), "{1}{4}", "data.")},
    {"false_condition_with_lower_case_else_writes_nothing", R"({{'If', 0, '$a', 'else', '$b'}})",
     nullptr, nullptr, TABLE_START TABLE_END, ""},
    {"last_else_is_the_marker", R"({{'If', 0, '$a', 'Else', '$b', 'Else', '$c'}})", nullptr,
     nullptr, TABLE_START ROW CELL("c") TABLE_END, ""},
    {"earlier_else_belongs_to_the_first_branch_and_fails_there",
     R"({{'If', 1, '$a', 'Else', '$b', 'Else', '$c'}})", nullptr, nullptr,
     TABLE_START ROW CELL("a"), TEMPLATE_ERROR(UNINTERPRETABLE("Else"), "{1}{4}", "data.")},
    {"error_in_the_else_branch_names_its_cell", R"({{'If', 0, '$a', 'Else', '$b', 'bogus'}})",
     nullptr, nullptr, TABLE_START ROW CELL("b"),
     TEMPLATE_ERROR(UNINTERPRETABLE("bogus"), "{1}{6}", "data.")},
    {"text_condition_is_not_an_integer", R"({{'If', '$1', '$a'}})", nullptr, nullptr,
     TABLE_START, TEMPLATE_ERROR("Could not convert a value to integer\n", "{1}{2}", "data.")},
    {"condition_that_yields_nothing_fails_the_check", R"({{'If', {'ForN', 1, '$c'}, '$a'}})",
     nullptr, nullptr, TABLE_START ROW CELL("c"), ASSERTION("html_table/values.cpp", "input != NULL")},
    {"keyword_alone_has_no_condition", R"({'$a', {'If'}})", nullptr, nullptr,
     TABLE_START ROW CELL("a"),
     TEMPLATE_ERROR("If construct requires a condition", "{2}{1}", "data.")},
};

// A body run more than once is read from the template once; what each iteration reads
// from the data, and where it reports an error, stays that of its own element.
const char *const BODY_DATA =
    "struct('title', 'T', 'items', struct('label', {'A', 'B', 'C'}, 'hit', {1, 2, 0}, "
    "'total', {4, 2, 0}, 'depth', {0, 1, 2}, 'kids', {struct('label', {'a1', 'a2'}), "
    "struct('label', {'b1'}), struct('label', {})}))";

// Expected values change with every element, so a value kept from an earlier iteration shows up as
// a wrong cell. In the row where an argument runs its own loop, the cells a1 and a2 go straight
// into the table ahead of the outer cell, and numel of the surrounding Cat adds 0: the depths stay
// 0, 1 and 2, giving no indent, one and two. In the row of mixed classes, 2.5 is written as 2.5 by
// the plain tag but counted as 2 by the ratio, hence 2/4.
const PluginCase BODIES[] = {
    {"the_same_field_in_several_calls_is_that_of_each_element",
     "{{'ForEach', '#items', {'&in_covratios', '#hit', '#total'}, ...\n"
     "  {'&in_covpercent', '#hit', '#total'}, {'&in_tabstr', '#label', '#depth'}, '\\n'}}",
     BODY_DATA, nullptr,
     TABLE_START ROW CELL("1/4") CELL("25%") CELL("A") ROW_END ROW CELL("2/2") CELL("100%")
         CELL(" . . . B") ROW_END ROW CELL("0/0") CELL("&nbsp; 0%") CELL(" . . .  . . . C")
             ROW_END TABLE_END,
     ""},
    // The inner loop runs twice, once and never: after it, the body's own element again.
    {"a_field_after_an_inner_loop_of_the_same_name_is_the_outer_one",
     R"({{'ForEach', '#items', '#label', {'ForEach', '#kids', '#label'}, '#label', '\n'}})",
     BODY_DATA, nullptr,
     TABLE_START ROW CELL("A") CELL("a1") CELL("a2") CELL("A") ROW_END ROW CELL("B") CELL("b1")
         CELL("B") ROW_END ROW CELL("C") CELL("C") ROW_END TABLE_END,
     ""},
    {"an_argument_that_runs_a_loop_of_its_own",
     "{{'ForEach', '#items', {'&in_tabstr', '#label', {'%', '#depth', ...\n"
     "  {'&numel', {'Cat', {'ForEach', '#kids', '#label'}}}, '+'}}, '#label'}}",
     BODY_DATA, nullptr,
     TABLE_START ROW CELL("a1") CELL("a2") CELL("A") CELL("A") CELL("b1")
         CELL(" . . . B") CELL("B") CELL(" . . .  . . . C") CELL("C") TABLE_END,
     ""},
    {"counters_texts_and_functions_without_arguments",
     R"({{'ForEach', '#items', '&in_startred', '@1', '$-', '#label', '&in_endred', '\n'}})",
     BODY_DATA, nullptr,
     TABLE_START RED_ROW CELL("1") CELL("-") CELL("A") ROW_END RED_ROW CELL("2") CELL("-")
         CELL("B") ROW_END RED_ROW CELL("3") CELL("-") CELL("C") ROW_END TABLE_END,
     ""},
    {"missing_field_in_an_argument_is_reported_at_the_argument",
     R"({{'ForEach', '#items', '#label', {'&in_tabstr', '#label', '#missing'}}})", BODY_DATA,
     nullptr, TABLE_START ROW CELL("A"),
     TEMPLATE_ERROR(MISSING_FIELD("missing", "#missing"), "{1}{4}{3}", "data.items(1).")},
    {"failed_check_of_a_report_function_at_a_later_element",
     R"({{'ForEach', '#items', {'&in_tabstr', '#label', 0}}})",
     "struct('items', struct('label', {'A', 5}))", nullptr, TABLE_START ROW CELL("A"),
     ASSERTION("html_fcns/report.cpp", "inputs[0]->type == DATA_STR_TYPE")},
    {"error_in_a_text_cell_at_a_later_element",
     R"({{'ForEach', '#items', '#label', {'If', {'%', '@1', 2, '>'}, '#missing'}}})",
     BODY_DATA, nullptr, TABLE_START ROW CELL("A") CELL("B") CELL("C"),
     TEMPLATE_ERROR(MISSING_FIELD("missing", "#missing"), "{1}{4}{3}", "data.items(3).")},
    {"outer_fields_and_paths_in_a_body",
     R"({{'ForEach', '#items', {'ForEach', '#kids', '#<<title', '#label', '#<label'}, '#<title'}})",
     BODY_DATA, nullptr,
     TABLE_START ROW CELL("T") CELL("a1") CELL("A") CELL("T") CELL("a2") CELL("A") CELL("T")
         CELL("T") CELL("b1") CELL("B") CELL("T") CELL("T") TABLE_END,
     ""},
    {"a_field_of_a_different_class_in_each_element",
     R"({{'ForEach', '#items', '#v', {'&in_covratios', '#v', 4}, '#v', '\n'}})",
     "struct('items', struct('v', {1, true, 2.5}))", nullptr,
     TABLE_START ROW CELL("1") CELL("1/4") CELL("1") ROW_END ROW CELL("1") CELL("1/4")
         CELL("1") ROW_END ROW CELL("2.5") CELL("2/4") CELL("2.5") ROW_END TABLE_END,
     ""},
    {"a_text_field_after_a_number_field_of_the_same_name",
     R"({{'ForEach', '#items', '#v', '#v'}})", "struct('items', struct('v', {3, 'x', 4}))",
     nullptr, TABLE_START ROW CELL("3") CELL("3") CELL("x") CELL("x") CELL("4") CELL("4")
         TABLE_END,
     ""},
    {"calls_with_more_arguments_than_are_read",
     R"({{'ForEach', '#items', {'&in_covratios', '#hit', '#total', 1, 9}, '#label'}})",
     BODY_DATA, nullptr,
     TABLE_START ROW CELL("1/4") CELL("A") CELL("2/2") CELL("B") CELL("0/0") CELL("C")
         TABLE_END,
     ""},
};

// If constructs in a loop's body are read once before the loop (their condition, their
// "Else" and their text cells); what they write and every report stay those of an If
// read afresh each time, on every element, with conditions and branches of every kind.
const char *const IF_DATA = "struct('rows', struct('name', {'a', 'b', 'c'}, 'hit', {1, 0, 3}, "
                            "'total', {4, 5, 3}, 'flag', {1, 0, 2}, 'bad', {1, 1, 'x'}))";
// Worked conditions, by element: hit*2 < total gives 2<4, 0<5 and 6<3, so the first two rows are
// red and the third plain. Counter minus 2, negated, is true only at element 2. hit+1 >= total
// gives 2>=4, 1>=5 and 4>=3, so only c is full. The long sum reaches 5, which is below 6 each
// time. For 'bad', the third element holds the text x: arithmetic on it is reported at the
// operator, {1}{3}{2}{4}, not at the operand, while the same field as a plain condition is
// reported at {1}{3}{2}.
const PluginCase IF_IN_BODIES[] = {
    {"text_condition_and_else",
     R"({{'ForEach', '#rows', {'If', '#flag', '#name', 'Else', '$no'}, '\n'}})", IF_DATA, nullptr,
     TABLE(ROW CELL("a") ROW_END ROW CELL("no") ROW_END ROW CELL("c") ROW_END), ""},
    {"expression_condition_of_fields_and_numbers",
     R"({{'ForEach', '#rows', {'If', {'%', '#hit', 2, '*', '#total', '<'}, '&in_startred'}, '#name', )"
     R"({'&in_covratios', '#hit', '#total'}, '\n', '&in_endred'}})",
     IF_DATA, nullptr,
     TABLE(RED_ROW CELL("a") CELL("1/4") ROW_END RED_ROW CELL("b") CELL("0/5") ROW_END ROW CELL("c")
               CELL("3/3") ROW_END),
     ""},
    {"not_of_a_counter_and_two_cells_in_else",
     R"({{'ForEach', '#rows', {'If', {'%', '@1', 2, '-', '!'}, '$second', 'Else', '@1', '#hit'}, '\n'}})",
     IF_DATA, nullptr,
     TABLE(ROW CELL("1") CELL("1") ROW_END ROW CELL("second") ROW_END ROW CELL("3") CELL("3") ROW_END),
     ""},
    {"r_keyword_nested_operand_and_construct_in_a_branch",
     R"({{'ForEach', '#rows', {'If', {'R', {'%', '#hit', 1, '+'}, '#total', '>='}, '$full', 'Else', )"
     R"({'Cat', '$part ', '#name'}}, '\n'}})",
     IF_DATA, nullptr,
     TABLE(ROW CELL("part a") ROW_END ROW CELL("part b") ROW_END ROW CELL("full") ROW_END), ""},
    {"expression_longer_than_is_read_once",
     R"({{'ForEach', '#rows', {'If', {'%', 1, 1, '+', 1, '+', 1, '+', 1, '+', 6, '<'}, '$big'}, '\n'}})",
     IF_DATA, nullptr, TABLE(ROW CELL("big") ROW_END ROW CELL("big") ROW_END ROW CELL("big") ROW_END), ""},
    {"branch_longer_than_is_read_once",
     R"({{'ForEach', '#rows', {'If', '#flag', '$1', '$2', '$3', '$4', '$5', '$6', '$7', '$8', '#name', )"
     R"('Else', '$n'}, '\n'}})",
     IF_DATA, nullptr,
     TABLE(ROW CELL("1") CELL("2") CELL("3") CELL("4") CELL("5") CELL("6") CELL("7") CELL("8") CELL("a")
               ROW_END ROW CELL("n") ROW_END ROW CELL("1") CELL("2") CELL("3") CELL("4") CELL("5")
                   CELL("6") CELL("7") CELL("8") CELL("c") ROW_END),
     ""},
    {"any_keyword_starting_with_i_and_a_first_else_written_as_a_tag",
     R"({{'ForEach', '#rows', {'Iffy', {'%', '#flag', '!'}, '$a', 'Else', '$b', 'Else', '$c'}, '\n'}})",
     IF_DATA, nullptr, TABLE_START ROW CELL("c") ROW_END ROW CELL("a"),
     TEMPLATE_ERROR(UNINTERPRETABLE("Else"), "{1}{3}{4}", "data.rows(2).")},
    {"error_in_the_condition_at_a_later_element",
     R"({{'ForEach', '#rows', {'If', {'%', '#bad', 1, '+'}, '$ok'}, '#name', '\n'}})", IF_DATA, nullptr,
     TABLE_START ROW CELL("ok") CELL("a") ROW_END ROW CELL("ok") CELL("b") ROW_END,
     TEMPLATE_ERROR("Trying to index a non-numeric value", "{1}{3}{2}{4}", "data.rows(3).")},
    {"text_condition_that_is_no_number_at_a_later_element",
     R"({{'ForEach', '#rows', {'If', '#bad', '$ok'}, '\n'}})", IF_DATA, nullptr,
     TABLE_START ROW CELL("ok") ROW_END ROW CELL("ok") ROW_END,
     TEMPLATE_ERROR("Could not convert a value to integer\n", "{1}{3}{2}", "data.rows(3).")},
    {"uninterpretable_operand", R"({{'ForEach', '#rows', {'If', {'%', '#hit', 'bogus', '+'}, '$ok'}}})",
     IF_DATA, nullptr, TABLE_START, TEMPLATE_ERROR(UNINTERPRETABLE("bogus"), "{1}{3}{2}{3}", "data.rows(1).")},
    {"operator_without_its_operands", R"({{'ForEach', '#rows', {'If', {'%', '#hit', '+'}, '$ok'}}})",
     IF_DATA, nullptr, TABLE_START, ASSERTION("html_table/expression.cpp", "stackDepth>1")},
};

// A prepared body keeps each field for the step of the loops it read it at (the same tag
// twice in a body is read once per element): every way the loops move the context has
// to show in the next cell, numbers and texts alike.
const char *const STEP_DATA =
    "struct('items', struct('label', {'A', 'B'}, 'n', {1, 2}, "
    "'sub', {struct('m', {'a1', 'a2'}), struct('m', {'b1', 'b2'})}), 'none', struct('a', {}))";

const PluginCase STEPS[] = {
    {"after_an_inner_loop_without_elements",
     R"({{'ForEach', '#items', '#n', '#label', {'ForEach', '#<none', '$x'}, '#n', '#label'}})", STEP_DATA,
     nullptr,
     TABLE_START ROW CELL("1") CELL("A") CELL("1") CELL("A") CELL("2") CELL("B") CELL("2") CELL("B")
         TABLE_END,
     ""},
    {"inside_and_after_an_inner_loop_that_runs",
     R"({{'ForEach', '#items', '#label', {'ForEach', '#sub', '#m', '#<label', '#m'}, '#label'}})", STEP_DATA,
     nullptr,
     TABLE_START ROW CELL("A") CELL("a1") CELL("A") CELL("a1") CELL("a2") CELL("A") CELL("a2") CELL("A")
         CELL("B") CELL("b1") CELL("B") CELL("b1") CELL("b2") CELL("B") CELL("b2") CELL("B") TABLE_END,
     ""},
    {"in_two_inner_loops_one_after_the_other",
     R"({{'ForEach', '#items', {'ForEach', '#sub', '#m'}, {'ForEach', '#sub', '#m', '#<n'}}})", STEP_DATA,
     nullptr,
     TABLE_START ROW CELL("a1") CELL("a2") CELL("a1") CELL("1") CELL("a2") CELL("1") CELL("b1") CELL("b2")
         CELL("b1") CELL("2") CELL("b2") CELL("2") TABLE_END,
     ""},
    {"in_an_if_of_the_body", R"({{'ForEach', '#items', {'If', '#n', '#label', '#n'}, '#label'}})", STEP_DATA,
     nullptr, TABLE_START ROW CELL("A") CELL("1") CELL("A") CELL("B") CELL("2") CELL("B") TABLE_END, ""},
};

// The fixture holds no state of its own; it only carries the row type, so that all the tables can
// share one test body. A new table of PluginCase rows needs no new class, just another
// instantiation below.
class loop_cases : public ::testing::TestWithParam<PluginCase> {};

// GoogleTest runs this once for each row of each table instantiated below. A table that is not
// instantiated is compiled but never run.
TEST_P(loop_cases, gives_the_expected_html_and_console_text) { ht_test::check_case(GetParam()); }

// The first argument becomes the prefix of the test names, as in foreach/loop_cases, and has to
// differ between the instantiations of one fixture. case_name supplies the last part of the name;
// GoogleTest needs that part to be unique within a table and made of letters, digits and
// underscores, which is the form the row names keep to.
INSTANTIATE_TEST_SUITE_P(foreach, loop_cases, ::testing::ValuesIn(FOREACH), ht_test::case_name);
INSTANTIATE_TEST_SUITE_P(nested, loop_cases, ::testing::ValuesIn(NESTED), ht_test::case_name);
INSTANTIATE_TEST_SUITE_P(root_levels, loop_cases, ::testing::ValuesIn(ROOT_LEVELS),
                         ht_test::case_name);
INSTANTIATE_TEST_SUITE_P(forn, loop_cases, ::testing::ValuesIn(FORN), ht_test::case_name);
INSTANTIATE_TEST_SUITE_P(conditional, loop_cases, ::testing::ValuesIn(IF), ht_test::case_name);
INSTANTIATE_TEST_SUITE_P(bodies, loop_cases, ::testing::ValuesIn(BODIES), ht_test::case_name);
INSTANTIATE_TEST_SUITE_P(if_in_bodies, loop_cases, ::testing::ValuesIn(IF_IN_BODIES), ht_test::case_name);
INSTANTIATE_TEST_SUITE_P(steps, loop_cases, ::testing::ValuesIn(STEPS), ht_test::case_name);

// Whatever state a failed call left in the stacks, the next one starts from the reset.
TEST(loops_test, call_after_a_failure_in_loops_starts_clean) {
  // The order of these calls is the test, so they stay in one body and not in a parameterised
  // table, whose rows can be filtered or shuffled apart. The first call fails with two levels over
  // the data and a named one open; the second would print extra indices if they remained, and the
  // third would fail the depth check for '#.' if a named level did. The fourth fails inside two
  // counted loops, after which '@1' outside a loop has to be an error and not the number 1.
  const PluginCase calls[] = {
      {"failure_two_loops_over_the_data_and_a_named_one_deep",
       R"({{'ForEach', '#.', {'ForEach', '#.', {'ForEach', '#items', 'bogus'}}}})",
       "struct('items', struct('name', {'p'}))", nullptr, TABLE_START,
       TEMPLATE_ERROR(UNINTERPRETABLE("bogus"), "{1}{3}{3}{3}", "data(1)(1).items(1).")},
      {"named_level_is_the_first_again", R"({{'ForEach', '#items', 'bogus'}})",
       "struct('items', struct('name', {'p'}))", nullptr, TABLE_START,
       TEMPLATE_ERROR(UNINTERPRETABLE("bogus"), "{1}{3}", "data.items(1).")},
      {"loop_over_the_data_is_allowed_at_the_top_again", R"({{'ForEach', '#.', '$ok'}})",
       "struct('items', struct('name', {'p'}))", nullptr, TABLE_START ROW CELL("ok") TABLE_END,
       ""},
      {"failure_inside_a_counted_loop", R"({{'ForN', 2, {'ForN', 2, 'bogus'}}})", nullptr,
       nullptr, TABLE_START, TEMPLATE_ERROR(UNINTERPRETABLE("bogus"), "{1}{3}{3}", "data.")},
      {"no_loop_counter_is_left_over", R"({'$a', '@1'})", nullptr, nullptr,
       TABLE_START ROW CELL("a"), TEMPLATE_ERROR("{ANY}", "{2}", "data.")},
      {"no_level_of_path_or_data_is_left_over", R"({'bogus'})", nullptr, nullptr, TABLE_START,
       TEMPLATE_ERROR(UNINTERPRETABLE("bogus"), "{1}", "data.")},
  };
  for (const PluginCase &call : calls) ht_test::check_case(call);
}

// The piece is joined without a separator, so callers put the comma and space inside it. Zero or
// negative times give an empty text. For example, repeated("{3}", 2) is {3}{3}.
std::string repeated(const std::string &piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// `depth` levels of the opening text, each up to its inner element, around the body.
std::string nest(const std::string &opening, int depth, const std::string &body) {
  // Each opening must leave exactly one brace unclosed and end with its comma, because one closing
  // brace is added per level. nest("{'ForN', 1, ", 2, "'$x'") gives {'ForN', 1, {'ForN', 1,
  // '$x'}}.
  std::string text = repeated(opening, depth);
  text += body;
  // The count is unsigned here, so depth must not be negative: repeated would return an empty text
  // for it, but the cast would turn it into an enormous length.
  text.append(static_cast<std::size_t>(depth), '}');
  return text;
}

// A template of that one element.
std::string nested_loops(const std::string &opening, int depth, const std::string &body) {
  // The added braces make the cell array that holds the outermost loop as its single element,
  // which is why the expected report paths start with {1}. One level around '$x' gives {{'ForN',
  // 1, '$x'}}.
  std::string format = "{";
  format += nest(opening, depth, body);
  format += '}';
  return format;
}

// The report of a capacity fault: a message of our own at the path given, in the data
// context given.
std::string capacity_report(const std::string &path, const std::string &context) {
  // The message is left as {ANY}, so these tests fix where the fault is reported and in which data
  // context, not how it is worded. The path follows FORMAT directly, without a space: {1}{3}{1}
  // becomes FORMAT{1}{3}{1}. The context is inserted as given, so callers include the closing dot,
  // as in "data.".
  std::string report = "ERROR: {ANY}\n\nOccured while interpreting the format element:\n    FORMAT";
  report += path;
  report += "\n\nIn the data context: \n    ";
  report += context;
  report += "\n\nVORLAN v-file stack trace:\n";
  return report;
}

// The deepest nesting of one kind of loop that runs, and one level more, which is a
// template error at the keyword of the level that does not fit, with the levels that
// did fit still in the report.
struct Capacity {
  // Labels both runs of an entry, the one that fits and the one that fails.
  const char *name;
  std::string opening; // one level, up to its inner element
  // Has to be the exact limit: this many levels must run and one more must fail, so a changed
  // capacity in either direction breaks the test.
  int deepest;
  // Must offer a subject for one level more than deepest, or the deeper run would fail for a
  // missing or unsuitable field instead of for capacity. The named loops need 64 nested
  // structures; the 70 levels of deep_data are enough.
  std::string data;
  std::string body;            // innermost element; it reads the outermost counter
  // Holds only the levels that did fit. Counted loops add nothing to the data context, so theirs
  // is plain "data." however deep they are.
  std::string failure_context; // data context of the failure
};

// Each entry is run twice, at its limit and one level past it, so both sides of the boundary are
// pinned. Every loop has a single iteration, which keeps the output to one cell at any depth.
TEST(loops_test, nesting_stops_with_a_template_error_beyond_each_capacity) {
  // A field s in s in s ..., deeper than the loops go.
  const std::string deep_data = repeated("struct('s', ", 70) + "1" + std::string(70, ')');

  // The number in each body equals the depth, because '@1' is the innermost loop and '@100' in a
  // hundred nested loops is the outermost. Reading it proves that the first counter is still
  // reachable at full depth. When a deepest value changes, the counter in the body and the repeat
  // count in failure_context have to change with it.
  const Capacity capacities[] = {
      {"counted_loops", "{'ForN', 1, ", 100, "struct()", "'@100'", "data."},
      // Levels over the data itself are limited by the ForEach levels, not by names.
      {"foreach_levels", "{'ForEach', '#.', ", 99, "struct('a', 1)", "'@99'",
       "data" + repeated("(1)", 99) + "."},
      {"named_foreach_levels", "{'ForEach', '#s', ", 63, deep_data, "'@63'",
       "data." + repeated("s(1).", 63)},
  };
  for (const Capacity &c : capacities) {
    // Both runs carry the same case name and come from one loop, so the trace ties a failure to
    // its entry in the table.
    SCOPED_TRACE(c.name);
    // The templates and the report are kept in named strings because the cases take c_str()
    // pointers into them, which must stay valid until check_case returns.
    const std::string fits = nested_loops(c.opening, c.deepest, c.body);
    ht_test::check_case({c.name, fits.c_str(), c.data.c_str(), nullptr,
                         TABLE_START ROW CELL("1") TABLE_END, ""});

    const std::string beyond = nested_loops(c.opening, c.deepest + 1, c.body);
    // The path is built from the way the loops nest: {1} is the outermost loop, {3} the inner
    // element of each level that fits, and the last {1} the keyword of the level that does not.
    // With 63 levels fitting, that is {1}, then {3} 63 times, then {1}.
    const std::string report =
        capacity_report("{1}" + repeated("{3}", c.deepest) + "{1}", c.failure_context);
    // The body sits inside the level that does not fit, so no cell is written and the expected
    // HTML ends at the opening of the table.
    ht_test::check_case({c.name, beyond.c_str(), c.data.c_str(), nullptr, TABLE_START,
                         report.c_str()});
  }
}

// Both kinds of loop take loop counters: 50 ForEach levels leave room for 50 ForN loops.
TEST(loops_test, foreach_and_forn_share_the_loop_capacity) {
  // The ForEach levels are fixed at 50 on the outside, and the ForN loops go inside them around
  // the single cell. nest is used for the inner part because it must be one element of the loop
  // around it; only nested_loops adds the braces of the whole template.
  const auto format = [](int counted) {
    return nested_loops("{'ForEach', '#.', ", 50, nest("{'ForN', 1, ", counted, "'$x'"));
  };
  const std::string fits = format(50);
  ht_test::check_case({"fifty_and_fifty", fits.c_str(), "struct('a', 1)", nullptr,
                       TABLE_START ROW CELL("x") TABLE_END, ""});
  const std::string beyond = format(51);
  // The 51st ForN is the 101st loop, so 100 levels fit and {3} is repeated 100 times before the
  // keyword. The data context still shows just 50 indices, since only the ForEach levels appear
  // there.
  const std::string report =
      capacity_report("{1}" + repeated("{3}", 100) + "{1}", "data" + repeated("(1)", 50) + ".");
  ht_test::check_case({"fifty_and_fifty_one", beyond.c_str(), "struct('a', 1)", nullptr,
                       TABLE_START, report.c_str()});
}

// Loops inside bodies, more cells in all than there is room for to read once, run as
// any other: 40 cells around a loop of 40, and that inside a loop of 2.
TEST(loops_test, loops_in_bodies_beyond_the_room_give_every_cell) {
  // The body is 39 readings of the kid's label and one of the outer label, which makes 40 cells.
  // Ending on '#<label' also checks that the outer element can still be reached from the last
  // cell.
  const std::string inner = "{'ForEach', '#kids', " + repeated("'#label', ", 39) + "'#<label'}";
  const std::string nested = "{{'ForEach', '#items', " + repeated("'@1', ", 40) + inner + "}}";
  // The expected text stays without TABLE_END so that the second half of the test can reuse its
  // cells. There is no row break in the template, so everything belongs to one row.
  std::string html = TABLE_START ROW;
  const char *const outer[] = {"A", "B", "C"};
  // Repeats the labels of 'items' and their 'kids' in BODY_DATA, and has to be changed together
  // with it. The third item has no kids, so only its counters are written.
  const std::vector<std::vector<std::string>> kids = {{"a1", "a2"}, {"b1"}, {}};
  // Builds the cells in the order the loops write them. The items give 40 + 2*40 = 120, 40 + 40 =
  // 80 and 40 cells, 240 in all. The cell markup is spelled out because its contents are known
  // only at run time, while the macros in the tables are joined as string literals.
  for (std::size_t e = 0; e < 3; ++e) {
    for (int i = 0; i < 40; ++i) html += " <td > " + std::to_string(e + 1) + " </td>";
    for (const std::string &kid : kids[e]) {
      for (int i = 0; i < 39; ++i) html += " <td > " + kid + " </td>";
      html += std::string(" <td > ") + outer[e] + " </td>";
    }
  }
  // The sum is a temporary string, but it lives until the end of this statement, so its c_str()
  // remains valid for the whole call.
  ht_test::check_case({"forty_around_forty", nested.c_str(), BODY_DATA, nullptr,
                       (html + TABLE_END).c_str(), ""});

  // Cutting one character from each end removes the braces of the template and leaves the ForEach
  // element itself, which then becomes a cell in the body of the ForN.
  const std::string twice = "{{'ForN', 2, '$x', " + nested.substr(1, nested.size() - 2) + "}}";
  std::string twice_html = TABLE_START ROW;
  // The table and row openings are cut from the earlier text so that they appear once, and each
  // pass adds x followed by the same 240 cells, 482 in total. The item counters in the second pass
  // start at 1 again, because '@1' there belongs to the ForEach and not to the ForN around it.
  for (int n = 0; n < 2; ++n) twice_html += " <td > x </td>" + html.substr(std::string(TABLE_START ROW).size());
  ht_test::check_case({"forty_around_forty_twice", twice.c_str(), BODY_DATA, nullptr,
                       (twice_html + TABLE_END).c_str(), ""});
}

} // namespace
