// The template checker (tools/check.cpp) on templates whose mistakes show on any data:
// what it finds, and that the plug-in agrees. Every template is also run through the
// plug-in with data that fits it: it must fail exactly when an error was found, at the
// path of the first one when its report prints a path, and warnings must not stop it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/plugin_cases.h"
#include "tools/check.h"
#include "vorlan/notation.h"

namespace {

struct CheckCase {
  const char *name;
  const char *format;            // the template
  const char *findings;          // what html-table check prints for it
  const char *data = "struct()"; // data that the template reads
};

void PrintTo(const CheckCase &c, std::ostream *os) { *os << c.name; }

// Data with a field of every kind that the templates below read.
constexpr const char *FIELDS = "struct('t', 'Chart', 'n', 2, 'h', 1, 'a', [1 2 3], 'b', [4 4 4], "
                               "'items', struct('x', {1, 2}))";

const CheckCase CASES[] = {
    // Literal values that can never be written.
    {"array_as_a_cell", "{[1 2]}", "{1}: the array of 2 elements cannot be written as a cell: only single numbers and texts can\n"},
    {"array_in_cat", "{{'Cat', [1 2]}}",
     "{1}{2}: Cat cannot join the array of 2 elements into its text: only single numbers and texts can\n"},
    {"empty_array_in_a_loop", "{{'ForEach', '#items', '#x', []}}",
     "{1}{4}: the empty array cannot be written as a cell: only single numbers and texts can\n", FIELDS},
    {"array_expression_in_a_branch", "{{'If', 1, {'%', [1 2], 2, '*'}}}",
     "{1}{3}: the expression yields an array, which cannot be written as a cell: only single numbers and "
     "texts can\n"},
    {"whole_template_an_array", "[1 2]",
     "template: the array of 2 elements cannot be written as a cell: only single numbers and texts can\n"},
    // Report functions given too few or too many arguments.
    {"covpercent_with_one_argument", "{{'&in_covpercent', 3}}",
     "{1}{2}: in_covpercent takes 2 or 3 arguments (numerator, denominator[, element number]), not 1\n"},
    {"href_as_a_tag", "{'&in_href'}", "{1}: in_href takes 2 arguments (text, object number), not 0\n"},
    {"bargraph_with_a_field_only", "{{'&in_bargraph', '#n'}}",
     "{1}{2}: in_bargraph takes 2 or 3 arguments (numerator, denominator[, element number]), not 1\n", FIELDS},
    {"tocentry_without_depth", "{{'&in_tocentry', '#t', 1}}",
     "{1}{3}: in_tocentry takes 3 arguments (text, item number, depth), not 2\n", FIELDS},
    {"href_with_three_arguments", "{{'&in_href', '#t', 1, 2}}",
     "{1}{4}: in_href takes 2 arguments (text, object number), not 3\n", FIELDS},
    // Literal arguments of the wrong kind, found where the plug-in calls the function.
    {"tabstr_of_a_number", "{{'&in_tabstr', 5, 1}}",
     "{1}{3}: argument 1 of in_tabstr (text) must be a text, not a number\n"},
    {"tabstr_indented_by_a_text", "{{'&in_tabstr', '#t', {'&in_href', '#t', 3}}}",
     "{1}{3}: argument 2 of in_tabstr (depth) must be a number, not a text\n", FIELDS},
    {"ratio_of_a_text", "{{'&in_covratios', '$3', '#n'}}",
     "{1}{3}: argument 1 of in_covratios (numerator) must be a number or an array of numbers, not a text\n",
     FIELDS},
    {"element_number_a_text", "{{'&in_covpercent', '#a', '#b', '$2'}}",
     "{1}{4}: argument 3 of in_covpercent (element number) must be a number, not a text\n", FIELDS},
    {"bargraph_of_an_array_without_element_number", "{{'&in_bargraph', [1 2], '#n'}}",
     "{1}{3}: argument 1 of in_bargraph (numerator) must be a single number, not an array of 2 elements\n",
     FIELDS},
    {"href_to_no_value", "{{'&in_href', '#t', '&in_endred'}}",
     "{1}{3}: argument 2 of in_href (object number) must be a number, but its cell yields no value\n", FIELDS},
    {"host_function_given_no_value", "{{'&max', '#n', '&in_endred'}}",
     "{1}{3}: argument 2 of the host function 'max' yields no value\n", FIELDS},
    // Warnings: the run goes on, not as the template seems to mean.
    {"foreach_in_cat", "{{'Cat', '$total: ', {'ForEach', '#items', '#x'}}}",
     "{1}{3}: warning: 'ForEach' inside Cat writes cells of its own: they come before Cat's text, not in it\n",
     FIELDS},
    {"cells_and_row_breaks_in_cat",
     "{{'Cat', {'If', '#n', '$a'}, {'CellFormat', '$b'}, {'ForN', 2, '@1'}, '\\n', '&in_newrowgroup'}}",
     "{1}{2}: warning: 'If' inside Cat writes cells of its own: they come before Cat's text, not in it\n"
     "{1}{3}: warning: 'CellFormat' inside Cat writes cells of its own: they come before Cat's text, not in it\n"
     "{1}{4}: warning: 'ForN' inside Cat writes cells of its own: they come before Cat's text, not in it\n"
     "{1}{5}: warning: the row break inside Cat ends the row before Cat's text is written\n"
     "{1}{6}: warning: in_newrowgroup inside Cat ends the row before Cat's text is written\n",
     FIELDS},
    {"bargraph_with_ignored_arguments", "{{'&in_bargraph', '#h', '#n', 1, 2}}",
     "{1}{5}: warning: in_bargraph takes 2 or 3 arguments (numerator, denominator[, element number]), not 4: "
     "it reads the first 2 and ignores the rest\n",
     FIELDS},
    // Sound calls: fields pass, whatever they hold; literals pass where they fit.
    {"every_report_function_with_fields",
     "{{'&in_href', '#t', '#n'}, {'&in_tabstr', '#t', '#n'}, {'&in_tocentry', '#t', '#n', '#n'}, "
     "{'&in_bargraph', '#h', '#n'}, {'&in_bargraph', '#a', '#b', '#n'}, {'&in_covpercent', '#h', '#n'}, "
     "{'&in_covratios', '#a', '#b'}, {'&in_covperratios', '#a', '#b', '#n'}, '&in_startred', '&in_endred', "
     "'&in_newrowgroup', {'&in_anchor', '#t'}, {'&in_link', '#t', '#t'}, {'&in_sprintf', '\\n', 1, [], 3}}",
     // Red rows switched on and off in the middle of a row take effect from the next row.
     "{9}: warning: in_startred after the row's first cell colours the next row, not this one: a row's colour is "
     "set when its first cell opens the row\n"
     "    fix: put '&in_startred' before the row's first cell (first in the ForEach body, for example), and "
     "'&in_endred' after the row break\n"
     "{10}: warning: in_endred after the row's first cell leaves this row as it was opened and takes effect from "
     "the next row: a row's colour is set when its first cell opens the row\n"
     "    fix: put '&in_startred' before the row's first cell (first in the ForEach body, for example), and "
     "'&in_endred' after the row break\n",
     FIELDS},
    {"literals_where_they_fit",
     "{{'&in_covratios', [1 2], 4}, {'&in_bargraph', [1 2], [3 4], 2}, {'&in_tabstr', {'Cat', '$a', 1}, 2.5}, "
     "{'Cat', 1, '$a', {'&in_covpercent', 1, 2}, '&in_startred'}, {'%', 1, [1 2]}, {'CellFormat', 7, 2}}",
     "{4}{5}: warning: in_startred after the row's first cell colours the next row, not this one: a row's colour "
     "is set when its first cell opens the row\n"
     "    fix: put '&in_startred' before the row's first cell (first in the ForEach body, for example), and "
     "'&in_endred' after the row break\n"},
};

class CheckCases : public ::testing::TestWithParam<CheckCase> {};

std::vector<ht_cli::Finding> check(const char *format) {
  return ht_cli::check_template(vorlan::parse_notation(format).get());
}

TEST_P(CheckCases, finds_what_fails_on_any_data) {
  std::string printed;
  for (const ht_cli::Finding &f : check(GetParam().format)) printed += ht_cli::finding_line(f);
  EXPECT_EQ(printed, GetParam().findings);
}

// The plug-in prints on its console only when a run fails.
TEST_P(CheckCases, plugin_fails_exactly_on_the_errors) {
  const CheckCase &c = GetParam();
  const std::vector<ht_cli::Finding> findings = check(c.format);
  const vorlan::ArrayPtr data = vorlan::parse_notation(c.data);
  const vorlan::ArrayPtr format = vorlan::parse_notation(c.format);
  const std::vector<const vxArray *> inputs{data.get(), format.get()};
  const ht_test::PluginRun run = ht_test::run_plugin(inputs);
  ASSERT_EQ(!run.console.empty(), ht_cli::any_error(findings)) << run.console;
  const std::size_t reported = run.console.find("    FORMAT");
  if (reported == std::string::npos) return;
  const std::size_t from = reported + 10;
  std::string first_error;
  for (const ht_cli::Finding &f : findings)
    if (f.severity == ht_cli::Severity::Error) {
      first_error = ht_cli::path_text(f.path);
      break;
    }
  const std::string path = run.console.substr(from, run.console.find('\n', from) - from);
  EXPECT_EQ(path.empty() ? "template" : path, first_error) << run.console;
}

INSTANTIATE_TEST_SUITE_P(Templates, CheckCases, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<CheckCase> &info) { return std::string(info.param.name); });

} // namespace
