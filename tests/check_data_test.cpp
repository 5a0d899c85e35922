// The template checker with data (tools/check_data.cpp): each kind of finding, and that
// the plug-in agrees. Every template is also run through the plug-in with the same data:
// an error ("certain to fail") must make the run fail, with the plug-in's own report, at
// the path of the first error when the report prints one; a warning must leave the run
// going and the HTML must show what it warns of (the silently wrong cell, the red row).
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/plugin_cases.h"
#include "tools/check.h"
#include "tools/check_walk.h"
#include "readers/json.h"
#include "vorlan/notation.h"

namespace {

// Picks the parser in data_of. JSON rows show what users of that format meet, such as null read as
// a 0x0 double; notation rows can state classes and shapes directly, such as int32([1 2]).
enum Written { NOTATION, JSON };
// FAILS goes with findings that hold at least one error, WRITES with findings that hold none, be
// they warnings or nothing at all. The plug-in test asserts this pairing before it looks at the
// output, so a row that contradicts itself stops there.
enum Outcome { FAILS, WRITES };

// One row serves two tests: the first compares the checker's printed findings with `findings`, the
// second runs the plug-in on the same template and data and looks for `shows`. A row thus ties
// what the checker predicts to what the plug-in does, and a change of wording on either side has
// to be followed here.
struct DataCheckCase {
  // Becomes the last part of the test's name, so it has to be unique in the table and made of
  // letters, digits and underscores.
  const char *name;
  // '\\n' in the C++ source reaches the notation parser as a backslash and an n, not as a line
  // feed.
  const char *format;   // the template, in the value notation
  const char *data;     // the data, written as `written` says
  Written written;
  // The whole text, compared exactly. A finding starts with its path in the template, counted in
  // cells from 1 at each level: {1}{3} in the first row is cell 3, '#nmae', of the ForEach that is
  // cell 1. A "data:" line follows where a place in the data can be named, then a "fix:" line.
  // Empty when nothing is to be found.
  const char *findings; // what html-table check --data prints
  Outcome outcome;      // what the plug-in does with them
  // For a warning this is the misleading output itself: in dotted_path_reads_the_first_element the
  // first suite has failed counts 1 and 2, and the expected cell says 1, not 3.
  const char *shows;    // FAILS: a part of its console report; WRITES: a part of its HTML
};

// Found by the test library through the parameter's namespace, so it has to stay beside the type.
// Without it a failure would print the row as raw bytes.
void PrintTo(const DataCheckCase &c, std::ostream *os) { *os << c.name; }

// In the value notation, struct spreads a cell array over its elements: 'name', {'a', 'b'} makes
// two elements with one text each, while 'tags', {{'a', 'b'}} makes one element whose field is the
// 1x2 cell array. The rows about lists of texts depend on the double braces; with single ones they
// would test a structure array instead.
const DataCheckCase CASES[] = {
    {"missing_field_with_the_nearest_names", "{{'ForEach', '#items', '#nmae', '\\n'}}",
     "struct('items', struct('name', {'a', 'b'}, 'count', {1, 2}))", NOTATION,
     "{1}{3}: the tag '#nmae' names a field that the data does not have there\n"
     "    data: data.items(1)\n"
     "    fix: write '#name' (the nearest field name); data.items(1) has the fields name and count\n",
     FAILS, "Could not find field 'nmae'"},
    {"missing_field_of_a_dotted_path", "{{'ForEach', '#items', '#info.sise', '\\n'}}",
     "struct('items', struct('info', struct('size', 3, 'kind', 'x')))", NOTATION,
     "{1}{3}: the tag '#info.sise' names a field that the data does not have there ('sise')\n"
     "    data: data.items.info\n"
     "    fix: write '#info.size' (the nearest field name); data.items.info has the fields size and kind\n",
     FAILS, "Could not find field 'sise'"},
    {"object_keyed_by_names", "{{'ForEach', '#dependencies', '#name', '#version', '\\n'}}",
     "{\"dependencies\": {\"left-pad\": {\"version\": \"1.3.0\"}, \"lodash\": {\"version\": \"4.17.21\"}}}", JSON,
     "{1}{3}: the tag '#name' names a field that the data does not have there: the ForEach over '#dependencies' runs once, over one object keyed by names ('left-pad', 'lodash'), not over a list\n"
     "    data: data.dependencies\n"
     "    fix: an object of keys is one element, not a list: reshape it into a list of objects, each with its key as the field 'name', for example with jq: jq '.dependencies |= [to_entries[] | {name: .key} + .value]'\n"
     "{1}{4}: the tag '#version' names a field that the data does not have there: the ForEach over '#dependencies' runs once, over one object keyed by names ('left-pad', 'lodash'), not over a list\n"
     "    data: data.dependencies\n"
     "    fix: an object of keys is one element, not a list: reshape it into a list of objects, each with its key as the field 'name', for example with jq: jq '.dependencies |= [to_entries[] | {name: .key} + .value]'\n",
     FAILS, "Could not find field 'name'"},
    {"dotted_path_reads_the_first_element", "{{'ForEach', '#suites', '#name', '#cases.failed', '\\n'}}",
     "{\"suites\": [{\"name\": \"a\", \"cases\": [{\"failed\": 1}, {\"failed\": 2}]}, {\"name\": \"b\", \"cases\": [{\"failed\": 4}]}]}", JSON,
     "{1}{4}: warning: the tag '#cases.failed' reads 'failed' of the first of the 2 elements of data.suites(1).cases only: silently wrong\n"
     "    data: data.suites(1).cases\n"
     "    fix: to add it up over all of them: {'&sum', '#cases', '$failed'}; for one cell per element: {'ForEach', '#cases', '#failed'}\n",
     WRITES, "<td > a </td> <td > 1 </td>"},
    {"data_a_structure_array_read_at_the_top", "{'#name'}",
     "struct('name', {'a', 'b'})", NOTATION,
     "{1}: warning: the tag '#name' reads 'name' of the first of the 2 elements of data only: silently wrong\n"
     "    data: data\n"
     "    fix: for one cell per element: {'ForEach', '#.', '#name'}\n",
     WRITES, "<td > a </td> </tr>"},
    {"cat_joins_the_first_text_of_a_list", "{{'ForEach', '#suites', {'Cat', '#name', '$: ', '#flags'}, '\\n'}}",
     "{\"suites\": [{\"name\": \"a\", \"flags\": [\"x\", \"y\"]}, {\"name\": \"b\", \"flags\": [\"z\"]}]}", JSON,
     "{1}{3}{4}: warning: Cat joins only the first of the list of 2 texts data.suites(1).flags: silently wrong\n"
     "    data: data.suites(1).flags\n"
     "    fix: {'&strjoin', '#.', '$flags', '$, ', '@1'} joins them into one text (or {'&strjoin', s, '$field', delim} for the field of a structure s)\n",
     WRITES, "<td > a: x </td>"},
    {"cat_joins_the_first_ratio_of_a_list", "{{'Cat', '$lines: ', {'&in_covratios', '#hit', '#total'}}}",
     "struct('hit', [1 2], 'total', [4 4])", NOTATION,
     "{1}{3}: warning: Cat joins only the first of the list of 2 texts data.hit: silently wrong\n"
     "    data: data.hit\n"
     "    fix: give the function an element number, so that it yields one text, or write the list outside Cat\n",
     WRITES, "<td > lines: 1/4 </td>"},
    {"list_of_texts_to_a_host_function", "{{'&upper', '#flags'}}",
     "struct('flags', {{'x', 'y'}})", NOTATION,
     "{1}{2}: argument 1 of the host function 'upper' gets the list of 2 texts data.flags, but the plug-in cannot hand a list of texts to a host function and stops (\"Argument type is not valid for a VORLAN function\")\n"
     "    data: data.flags\n"
     "    fix: {'&strjoin', '#.', '$flags', '$, '} joins them into one text (or {'&strjoin', s, '$field', delim} for the field of a structure s)\n",
     FAILS, "Argument type is not valid for a VORLAN function"},
    {"list_of_texts_to_strjoin_of_a_cell", "{{'ForEach', '#suites', {'&strjoin', '#flags', '$, '}, '\\n'}}",
     "struct('suites', struct('flags', {{'x', 'y'}, {'z'}}))", NOTATION,
     "{1}{3}{3}: argument 1 of the host function 'strjoin' gets the list of 2 texts data.suites(1).flags, but the plug-in cannot hand a list of texts to a host function and stops (\"Argument type is not valid for a VORLAN function\")\n"
     "    data: data.suites(1).flags\n"
     "    fix: {'&strjoin', '#.', '$flags', '$, ', '@1'} joins them into one text (or {'&strjoin', s, '$field', delim} for the field of a structure s)\n",
     FAILS, "Argument type is not valid for a VORLAN function"},
    {"list_of_texts_as_a_report_function_text", "{{'&in_href', '#names', 3}}",
     "struct('names', {{'a', 'b'}})", NOTATION,
     "{1}{3}: argument 1 of in_href (text) is the list of 2 texts data.names, not a single text: the plug-in stops (a failed check)\n"
     "    data: data.names\n"
     "    fix: {'&strjoin', '#.', '$names', '$, '} joins them into one text (or {'&strjoin', s, '$field', delim} for the field of a structure s)\n",
     FAILS, "(inputs[0])->type==DATA_STR_TYPE"},
    {"list_holding_a_number", "{{'ForEach', '#suites', '#tags', '\\n'}}",
     "struct('suites', struct('tags', {{'t', 'u'}, {'v', 3}}))", NOTATION,
     "{1}{3}: the plug-in reads the cell array data.suites(2).tags as a list of texts and stops at cell 2, a 1x1 double, not a text (vxIsChar(vxGetCell(input, i)))\n"
     "    data: data.suites(2).tags{2}\n"
     "    fix: make every element of data.suites(2).tags a text, or read single cells with the index construct, {'#tags', 2}\n",
     FAILS, "vxIsChar(vxGetCell(input, i))"},
    {"list_holding_an_empty_array", "{'#tags'}",
     "struct('tags', {{'a', []}})", NOTATION,
     "{1}: the plug-in reads the cell array data.tags as a list of texts and stops at cell 2, a 0x0 double (empty: JSON's null makes one), not a text (vxIsChar(vxGetCell(input, i)))\n"
     "    data: data.tags{2}\n"
     "    fix: make every element of data.tags a text, or read single cells with the index construct, {'#tags', 2}\n",
     FAILS, "vxIsChar(vxGetCell(input, i))"},
    {"foreach_over_a_list_of_texts", "{{'ForEach', '#tags', '#name', '\\n'}}",
     "struct('tags', {{'a', 'b'}})", NOTATION,
     "{1}{1}: the ForEach subject data.tags is a 1x2 cell array, not a structure array: the plug-in stops (vxIsStruct(subNode))\n"
     "    data: data.tags\n"
     "    fix: a ForEach goes through a structure array (in JSON, an array of objects): make data.tags one, with the fields that the body reads; a list of texts is written as cells, one per text, by the tag '#tags' itself\n",
     FAILS, "vxIsStruct(subNode)"},
    {"foreach_over_numbers", "{{'ForEach', '#items', '#name', '\\n'}}",
     "struct('items', [1 2 3])", NOTATION,
     "{1}{1}: the ForEach subject data.items is a 1x3 double, not a structure array: the plug-in stops (vxIsStruct(subNode))\n"
     "    data: data.items\n"
     "    fix: a ForEach goes through a structure array (in JSON, an array of objects): make data.items one, with the fields that the body reads\n",
     FAILS, "vxIsStruct(subNode)"},
    {"empty_field_written", "{{'ForEach', '#items', '#name', '\\n'}}",
     "{\"items\": [{\"name\": \"a\"}, {\"name\": null}]}", JSON,
     "{1}{3}: data.items(2).name, a 0x0 double (empty: JSON's null makes one), cannot be written as a cell: only single numbers and texts can\n"
     "    data: data.items(2).name\n"
     "    fix: give it a text or a number (an empty text for an empty cell)\n",
     FAILS, "Value could not be written to output"},
    {"structure_written", "{'#info'}",
     "struct('info', struct('size', 3))", NOTATION,
     "{1}: data.info, a 1x1 structure, cannot be written as a cell: only single numbers and texts can\n"
     "    data: data.info\n"
     "    fix: name one of its fields, such as '#info.size'; its one field is size\n",
     FAILS, "Value could not be written to output"},
    {"text_as_a_ratio_numerator", "{{'ForEach', '#items', {'&in_covratios', '#hit', '#total'}, '\\n'}}",
     "{\"items\": [{\"hit\": 1, \"total\": 4}, {\"hit\": \"2\", \"total\": 4}]}", JSON,
     "{1}{3}{3}: argument 1 of in_covratios (numerator) is the text data.items(2).hit ('2'), not a number: the plug-in stops (a failed check)\n"
     "    data: data.items(2).hit\n"
     "    fix: store it as a number (in JSON, without quotes)\n",
     FAILS, "values.cpp at line"},
    {"text_as_a_depth", "{{'&in_tabstr', '#title', '#depth'}}",
     "struct('title', 'Intro', 'depth', '2')", NOTATION,
     "{1}{3}: argument 2 of in_tabstr (depth) is the text data.depth ('2'), not a number: the plug-in stops (\"Could not convert a value to integer\")\n"
     "    data: data.depth\n"
     "    fix: store it as a number (in JSON, without quotes)\n",
     FAILS, "Could not convert a value to integer"},
    {"number_as_a_link_text", "{{'&in_href', '#id', '#id'}}",
     "struct('id', 7)", NOTATION,
     "{1}{3}: argument 1 of in_href (text) is the number data.id, not a single text: the plug-in stops (a failed check)\n"
     "    data: data.id\n"
     "    fix: {'Cat', '#id'} makes a text of a number\n",
     FAILS, "(inputs[0])->type==DATA_STR_TYPE"},
    {"integer_array_as_ratio_numerators", "{{'&in_covratios', '#hit', '#total'}}",
     "struct('hit', int32([1 2]), 'total', [4 4])", NOTATION,
     "{1}{3}: argument 1 of in_covratios (numerator) is data.hit, a 1x2 int32, whose elements the plug-in cannot read (\"Trying to index a non-double or sparse VORLAN array\")\n"
     "    data: data.hit\n"
     "    fix: store the numbers as a double array (in JSON, without a \"$class\")\n",
     FAILS, "Trying to index a non-double or sparse VORLAN array"},
    {"ratio_arrays_of_different_lengths", "{{'&in_covpercent', '#hit', '#total'}}",
     "struct('hit', [1 2 3], 'total', [4 4])", NOTATION,
     "{1}{3}: argument 2 of in_covpercent (denominator) is data.total, a 1x2 double, which has no element 3: the plug-in stops (\"Trying to index outside the VORLAN array bounds\")\n"
     "    data: data.total\n"
     "    fix: give arrays of the same length, or an element number that they have\n",
     FAILS, "Trying to index outside the VORLAN array bounds"},
    {"ratio_element_number_outside", "{{'&in_covpercent', '#hit', '#total', 3}}",
     "struct('hit', [1 2], 'total', [4 4])", NOTATION,
     "{1}{4}: argument 1 of in_covpercent (numerator) is data.hit, a 1x2 double, which has no element 3: the plug-in stops (\"Trying to index outside the VORLAN array bounds\")\n"
     "    data: data.hit\n"
     "    fix: give arrays of the same length, or an element number that they have\n"
     "{1}{4}: argument 2 of in_covpercent (denominator) is data.total, a 1x2 double, which has no element 3: the plug-in stops (\"Trying to index outside the VORLAN array bounds\")\n"
     "    data: data.total\n"
     "    fix: give arrays of the same length, or an element number that they have\n",
     FAILS, "Trying to index outside the VORLAN array bounds"},
    {"text_as_a_condition", "{{'If', '#ok', '$yes'}}",
     "{\"ok\": \"true\"}", JSON,
     "{1}{2}: the If condition is the text data.ok ('true'), not a number: the plug-in stops (\"Could not convert a value to integer\")\n"
     "    data: data.ok\n"
     "    fix: store it as a number (in JSON, without quotes)\n",
     FAILS, "Could not convert a value to integer"},
    {"text_as_an_operand", "{{'%', '#hit', '#total', '<'}}",
     "{\"hit\": \"3\", \"total\": 4}", JSON,
     "{1}{4}: an operand of '<' is the text data.hit ('3'), not a number: the plug-in stops (\"Trying to index a non-numeric value\")\n"
     "    data: data.hit\n"
     "    fix: store it as a number (in JSON, without quotes)\n",
     FAILS, "Trying to index a non-numeric value"},
    {"expression_on_a_data_array_written", "{{'%', '#v', 2, '*'}}",
     "struct('v', [1 2 3])", NOTATION,
     "{1}: an array made from data.v cannot be written as a cell: only single numbers and texts can\n"
     "    data: data.v\n"
     "    fix: write a single number or text: an expression on an array yields an array\n",
     FAILS, "Value could not be written to output"},
    {"text_as_a_count", "{{'ForN', '#n', '@1'}}",
     "struct('n', '3')", NOTATION,
     "{1}{1}: the ForN count is the text data.n ('3'), not a number: the plug-in stops (a failed check)\n"
     "    data: data.n\n"
     "    fix: store it as a number (in JSON, without quotes)\n",
     FAILS, "loops.cpp at line"},
    {"text_as_a_span", "{{'CellFormat', '$a', '#span'}}",
     "struct('span', '2')", NOTATION,
     "{1}{3}: the CellFormat span is the text data.span ('2'), not a number: the plug-in stops (\"Could not convert a value to integer\")\n"
     "    data: data.span\n"
     "    fix: store it as a number (in JSON, without quotes)\n",
     FAILS, "Could not convert a value to integer"},
    {"index_on_a_structure", "{{'#items', 2}}",
     "struct('items', struct('a', {1, 2}))", NOTATION,
     "{1}{1}: the index construct '#items' reads data.items, a 1x2 structure array, but it reads only cell arrays and double or logical arrays: the plug-in stops (\"Variable being indexed is not a cell array or full double array\")\n"
     "    data: data.items\n"
     "    fix: go through a structure array with {'ForEach', '#items', ...}; for one element only, put an If on '@1' in its body\n",
     FAILS, "Variable being indexed is not a cell array or full double array"},
    {"index_outside_the_array", "{{'ForEach', '#rows', {'#<v', '#k'}, '\\n'}}",
     "struct('v', [10 20 30], 'rows', struct('k', {2, 5}))", NOTATION,
     "{1}{3}{1}: the index construct '#<v' fails: subscript 1 is 5, outside data.v, a 1x3 double\n"
     "    data: data.v\n"
     "    fix: read an element that the data has: data.v has 3 elements\n",
     FAILS, "is 5, outside the array"},
    {"text_as_a_subscript", "{{'#v', '#k'}}",
     "struct('v', [10 20 30], 'k', '2')", NOTATION,
     "{1}{2}: subscript 1 of the index construct '#v' is the text data.k ('2'), not a number: the plug-in stops (\"Expected a scalar numeric value\")\n"
     "    data: data.k\n"
     "    fix: store it as a number (in JSON, without quotes)\n",
     FAILS, "Expected a scalar numeric value"},
    {"field_of_a_number", "{'#n.value'}",
     "struct('n', 5)", NOTATION,
     "{1}: the tag '#n.value' reads a field of data.n, which is a 1x1 double, not a structure: the plug-in stops (vxIsStruct(subNode))\n"
     "    data: data.n\n"
     "    fix: shorten the tag to the part that names data.n, or make it a structure\n",
     FAILS, "vxIsStruct(subNode)"},
    {"failure_in_a_branch_that_may_not_run", "{{'If', {'&isempty', '#v'}, '#missing'}}",
     "struct('v', [1 2])", NOTATION,
     "{1}{3}: warning: the tag '#missing' names a field that the data does not have there (if this part of the template runs)\n"
     "    data: data\n"
     "    fix: add the field 'missing' to the data, or name another; data has the field v\n",
     WRITES, "<table >\n </tr> \n</table>\n"},
    {"branch_the_data_does_not_take", "{{'ForEach', '#items', {'If', '#bad', '#missing', 'Else', '#name'}, '\\n'}}",
     "struct('items', struct('name', {'a', 'b'}, 'bad', {0, 0}))", NOTATION,
     "",
     WRITES, "<td > b </td>"},
    {"red_row_started_after_the_first_cell", "{{'ForEach', '#items', '#name', {'If', '#bad', '&in_startred', 'Else', '&in_endred'}, '#n', '\\n'}}",
     "struct('items', struct('name', {'a', 'b', 'c'}, 'bad', {0, 1, 0}, 'n', {1, 2, 3}))", NOTATION,
     "{1}{4}{3}: warning: in_startred after the row's first cell colours the next row, not this one: a row's colour is set when its first cell opens the row\n"
     "    fix: put '&in_startred' before the row's first cell (first in the ForEach body, for example), and '&in_endred' after the row break\n"
     "{1}{4}{5}: warning: in_endred after the row's first cell leaves this row as it was opened and takes effect from the next row: a row's colour is set when its first cell opens the row\n"
     "    fix: put '&in_startred' before the row's first cell (first in the ForEach body, for example), and '&in_endred' after the row break\n",
     WRITES, " <tr bgcolor=#FFD0D0>  <td > c </td>"},
};

// The result owns the data. Callers keep it in a named variable, because the checker and the
// plug-in are handed the raw pointer.
vorlan::ArrayPtr data_of(const DataCheckCase &c) {
  return c.written == JSON ? vorlan::parse_json(c.data) : vorlan::parse_notation(c.data);
}

// Joins the findings in the order the checker gives them, so the expected texts pin that order
// too. finding_line brings its own line ends, and nothing is put between two findings.
std::string printed(const std::vector<ht_cli::Finding> &findings) {
  std::string text;
  for (const ht_cli::Finding &f : findings) text += ht_cli::finding_line(f);
  return text;
}

// Holds no state of its own; it gives both tests below the same rows through a single
// instantiation.
class DataCheckCases : public ::testing::TestWithParam<DataCheckCase> {};

// Compares the complete text, so an extra finding fails the test just as a missing one does. The
// row branch_the_data_does_not_take relies on this: it expects an empty text, although its
// template names a field that the data lacks.
TEST_P(DataCheckCases, finds_what_this_data_makes_fail_or_go_wrong) {
  const DataCheckCase &c = GetParam();
  const vorlan::ArrayPtr format = vorlan::parse_notation(c.format);
  const vorlan::ArrayPtr data = data_of(c);
  EXPECT_EQ(printed(ht_cli::check_template(format.get(), data.get())), c.findings);
}

// Checks the prediction against a real run. For a row without errors the console has to stay empty
// and the HTML has to contain the warned-of output. For a row with errors the console has to
// contain the plug-in's report, the table must be left unfinished, and a path in the report has to
// be that of the first error.
TEST_P(DataCheckCases, plugin_fails_on_the_errors_and_shows_the_warnings) {
  const DataCheckCase &c = GetParam();
  const vorlan::ArrayPtr format = vorlan::parse_notation(c.format);
  const vorlan::ArrayPtr data = data_of(c);
  // The findings themselves are needed here and not their text: the severities decide the outcome,
  // and the paths are compared below.
  const std::vector<ht_cli::Finding> findings = ht_cli::check_template(format.get(), data.get());
  // The plug-in takes the data first and the template second, the reverse of check_template's
  // order. Both are borrowed pointers, valid as long as `format` and `data` are in scope.
  const std::vector<const vxArray *> inputs{data.get(), format.get()};
  const ht_test::PluginRun run = ht_test::run_plugin(inputs);
  // Ends the test when the row's outcome and the checker's severities disagree, since everything
  // below is chosen by the outcome. A row with warnings alone, such as
  // failure_in_a_branch_that_may_not_run, has to be marked WRITES.
  ASSERT_EQ(c.outcome == FAILS, ht_cli::any_error(findings));
  if (c.outcome == WRITES) {
    // An empty console shows that the run went through without a report, so the user would have
    // had nothing but the checker's warning to go by.
    EXPECT_EQ(run.console, "");
    EXPECT_NE(run.html.find(c.shows), std::string::npos) << run.html;
    return;
  }
  EXPECT_NE(run.console.find(c.shows), std::string::npos) << run.console;
  // A finished table ends with this text. Its absence shows that the plug-in stopped on the way,
  // and did not merely report something and carry on.
  EXPECT_FALSE(run.html.ends_with(" </tr> \n</table>\n")) << run.html;
  // Not every report names a place in the template. Where none is printed, the test ends after the
  // checks above and the path is left uncompared.
  const std::size_t reported = run.console.find("    FORMAT");
  if (reported == std::string::npos) return;
  // The marker is four spaces and the six letters of FORMAT, 10 characters, so `from` is where the
  // path text, such as {1}{3}, begins. Changing the marker means changing this number.
  const std::size_t from = reported + 10;
  std::string first_error;
  // The plug-in stops at its first failure, so a single path can be compared. Warnings that stand
  // before the first error are passed over, because they do not stop a run.
  for (const ht_cli::Finding &f : findings)
    if (f.severity == ht_cli::Severity::Error) {
      first_error = ht_cli::path_text(f.path);
      break;
    }
  // Takes the rest of the marker's line. Should no line end follow, find answers npos and the
  // count becomes very large, which substr cuts to the end of the text.
  EXPECT_EQ(run.console.substr(from, run.console.find('\n', from) - from), first_error) << run.console;
}

// Runs both tests on every row of the table; a new row needs no other registration.
INSTANTIATE_TEST_SUITE_P(Data, DataCheckCases, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<DataCheckCase> &info) {
                           // Replaces the default numbering, so a failing test carries the row's
                           // name and can be selected by it.
                           return std::string(info.param.name);
                         });

// Without data the checker makes only the findings that need none.
TEST(DataCheck, no_data_is_the_check_without_data) {
  // Both tags could be doubted only with data at hand, and neither has a fault that the template
  // shows by itself.
  const vorlan::ArrayPtr format = vorlan::parse_notation("{'#missing', {'ForEach', '#items', '#x'}}");
  // Leaving the second argument out has to mean the same as passing null.
  EXPECT_EQ(printed(ht_cli::check_template(format.get(), nullptr)), printed(ht_cli::check_template(format.get())));
  // Asked separately, because two equal texts could both hold the same unwanted finding.
  EXPECT_EQ(printed(ht_cli::check_template(format.get())), "");
}

// A finding in a loop is made once, at the first element where it shows.
TEST(DataCheck, a_finding_in_a_loop_is_made_once) {
  // The tag '#n' stands once in the template, but is read once per element of the data.
  const vorlan::ArrayPtr format = vorlan::parse_notation("{{'ForEach', '#items', '#n', '\\n'}}");
  // Elements 1 and 3 hold a number and a text, which can be written as cells. Elements 2 and 4
  // hold empty arrays, which cannot, so the same fault comes up twice.
  const vorlan::ArrayPtr data = vorlan::parse_notation("struct('items', struct('n', {1, [], 'a', []}))");
  const std::vector<ht_cli::Finding> findings = ht_cli::check_template(format.get(), data.get());
  // Has to be an ASSERT: with no finding, the next line would read past the end of the vector.
  ASSERT_EQ(findings.size(), 1u) << printed(findings);
  // The place named is the earlier of the two, items(2) and not items(4).
  EXPECT_EQ(findings[0].data_path, "data.items(2).n");
}

// A possible failure in a branch that an element may skip becomes certain where an
// element of the data is sure to take it.
TEST(DataCheck, a_certain_failure_replaces_a_possible_one) {
  // The If has no Else, so an element whose condition is zero passes over '#missing'.
  const vorlan::ArrayPtr format = vorlan::parse_notation(
      "{{'ForEach', '#items', {'If', '#c', '#missing'}, '\\n'}}");
  // Element 1 has c = 0 and does not reach the tag; element 2 has c = 1 and does. One element that
  // is sure to reach it is enough to make the run fail.
  const vorlan::ArrayPtr data = vorlan::parse_notation("struct('items', struct('c', {0, 1}))");
  const std::vector<ht_cli::Finding> findings = ht_cli::check_template(format.get(), data.get());
  ASSERT_EQ(findings.size(), 1u) << printed(findings);
  // The finding has to come out as an error and not stay at the "if this part of the template
  // runs" warning.
  EXPECT_EQ(findings[0].severity, ht_cli::Severity::Error);
  // The path names the structure that lacks the field, here the second element, since the field
  // itself has no place in the data.
  EXPECT_EQ(findings[0].data_path, "data.items(2)");
}

// The walk is bounded: a loop far longer than the bound ends the check with a warning.
TEST(DataCheck, the_walk_stops_after_its_bound) {
  // Two nested loops of 100000000 passes make 10 to the power 16, far too many to walk. Without a
  // bound this test would not end in any useful time.
  const vorlan::ArrayPtr format = vorlan::parse_notation("{{'ForN', 100000000, {'ForN', 100000000, '@1'}}}");
  // The template reads no field, so a structure without fields is enough; data has to be given all
  // the same, because without it the walk over the data is not made.
  const vorlan::ArrayPtr data = vorlan::parse_notation("struct()");
  const std::vector<ht_cli::Finding> findings = ht_cli::check_template(format.get(), data.get());
  ASSERT_EQ(findings.size(), 1u) << printed(findings);
  // A warning and not an error: stopping early proves nothing about whether the plug-in would
  // fail.
  EXPECT_EQ(findings[0].severity, ht_cli::Severity::Warning);
  // Looks for the start of the sentence alone, so the size of the bound can change without
  // touching this test.
  EXPECT_NE(findings[0].message.find("the check with the data stopped after"), std::string::npos);
}

// The nearest names are those that comparing the name with each of the first 2000 names
// in turn gives: the edit distance of their first 64 characters, those within a third of
// the name's length (at least 2), closest first, in their order at the same distance.
std::vector<std::string> nearest_by_comparing_each(std::string_view name, const std::vector<std::string> &names) {
  // The edit distance by the plain full table, kept simple because it is the measure for the
  // checker's own search. "nmae" and "name" differ in two positions and are at distance 2, which
  // is just within the limit for a name of four letters.
  const auto distance = [](std::string_view a, std::string_view b) {
    // Cutting comes first, so names that differ only after character 64 count as equal, at
    // distance 0. substr leaves shorter names whole.
    a = a.substr(0, 64);
    b = b.substr(0, 64);
    // d[i][j] is the distance between the first i characters of a and the first j of b. The extra
    // row and column stand for the empty beginnings.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    // Against an empty text the distance is the number of characters, all deleted here and all
    // inserted in the next loop. These edges have to be set before the inner cells are worked out
    // from them.
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    // Row by row and left to right, so the cells above, to the left and diagonally between are
    // already final. They stand for a deletion, an insertion, and a replacement that costs nothing
    // when the two characters are equal.
    for (std::size_t i = 1; i <= a.size(); ++i)
      for (std::size_t j = 1; j <= b.size(); ++j)
        d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    return d[a.size()][b.size()];
  };
  // Up to 8 characters the limit is 2; from 9 on the third takes over, so 12 characters allow 4.
  // The full length of the name counts here, not the 64 that are compared.
  const std::size_t within = std::max<std::size_t>(2, name.size() / 3);
  std::vector<std::pair<std::size_t, std::string>> close;
  // The bound of 2000 counts names looked at, not names accepted, so a close name at a later
  // position is left out however near it is.
  for (std::size_t k = 0; k < names.size() && k < 2000; ++k)
    if (const std::size_t d = distance(name, names[k]); d <= within) close.emplace_back(d, names[k]);
  // Compares the distances alone and has to be stable: sorting whole pairs, or using an unstable
  // sort, could change the order of names at the same distance.
  std::stable_sort(close.begin(), close.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
  std::vector<std::string> nearest;
  // At most three are kept. A name that stands twice in the list can appear twice here, since
  // duplicates are not removed.
  for (std::size_t i = 0; i < close.size() && i < 3; ++i) nearest.push_back(close[i].second);
  return nearest;
}

TEST(DataCheck, nearest_names_are_those_of_comparing_each_name) {
  // A fixed seed, so a failing round comes up again when the same build is run again and can be
  // traced by the round number in the message.
  std::mt19937 random(28);
  // Few letters, so that names come near each other; lengths up to past 64.
  const auto some_name = [&random](std::size_t longest) {
    // Both ends of the range are included, so empty names come up too.
    std::string name(std::uniform_int_distribution<std::size_t>(0, longest)(random), 'a');
    // The index runs from 0 to 3 and leaves out the literal's terminator. The fourth character
    // lies outside ASCII and is negative where char is signed, which would upset code that uses it
    // as an index without converting it.
    for (char &c : name) c = "ab_\xe9"[std::uniform_int_distribution<int>(0, 3)(random)];
    return name;
  };
  for (int round = 0; round < 400; ++round) {
    // Every fourth round draws lengths up to 80, to go past the cut at 64; the others stay at 12
    // or less, where close names are more likely.
    const std::size_t longest = round % 4 == 0 ? 80 : 12;
    // Rounds 0, 50, 100 and so on to 350 take 2100 names, more than the 2000 that are looked at.
    // The others take 0 to 40, so an empty list is tried as well.
    std::vector<std::string> names(round % 50 == 0 ? 2100 : std::uniform_int_distribution<std::size_t>(0, 40)(random));
    for (std::string &n : names) n = some_name(longest);
    // The copy goes to the end. In the rounds with 2100 names it therefore lies beyond the 2000
    // and must not be counted, while in the small ones both copies take part.
    if (!names.empty()) names.push_back(names.front()); // a name twice
    for (int probe = 0; probe < 10; ++probe) {
      // The first probe is made to have a near name: the last entry equals the first, so adding
      // one letter gives a distance of at most 1 to position 0, which is within the bound in every
      // round. Random probes alone might often find nothing close.
      const std::string name = probe == 0 && !names.empty() ? names.back() + "x" : some_name(longest);
      // Compares the whole list, so the choice of names, their order and their number all have to
      // agree. The message prints the round and the name, which is enough to find the case again.
      EXPECT_EQ(ht_cli::check_walk::nearest_names(name, names), nearest_by_comparing_each(name, names))
          << "round " << round << ", name '" << name << "'";
    }
  }
}

} // namespace
