// The tests command's inputs: JUnit XML results read and put together into the data of
// the test report, and the report's template and options as shipped.
#ifndef HT_TOOLS_TESTS_H
#define HT_TOOLS_TESTS_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "files.h"
#include "vorlan/array.h"

namespace ht_cli {

/// The template of the test report (tools/tests.vl, installed as
/// share/html_table/tests.vl), as its text.
std::string_view tests_template_text();
/// Its table options (tools/tests-options.vl), as their text.
std::string_view tests_options_text();

/// Reads the results files ("-": standard input), each of at most `max_bytes`, one after
/// another (vorlan::JunitReader): the data of the test report, with the fields the
/// report's rows show made here rather than by host functions per row: timeText (the
/// time with three decimals, as sprintf('%.3f') writes it) of the value, of each suite
/// and of each case, failing (true for a failed or erroring case) of each case, and
/// failuresOnly, set to `failures_only`. Throws CommandError "FILE: reason" for a file that
/// cannot be read and "FILE:LINE:COL: what is wrong" for one that cannot be parsed.
vorlan::ArrayPtr read_test_results(const std::vector<std::string> &paths, bool failures_only,
                                   std::size_t max_bytes = DEFAULT_MAX_INPUT);

/// The header above the test report's table, as coverage has one above each of its
/// pages: the title, the results files read, the date, and the totals of `data` (what
/// read_test_results gives). Every text escaped.
std::string tests_header(std::string_view title, const std::vector<std::string> &paths, std::string_view date,
                         const vxArray *data);

/// The totals of `data` (what read_test_results gives) for --summary, in the form of
/// lcov --summary's lines: "Summary of test results:", then "  tests......: 12" and the
/// passed, failed, errors and skipped likewise.
std::string tests_summary_text(const vxArray *data);

/// The same totals as a Markdown section for a CI job's summary: the title as a heading
/// (its punctuation escaped), a table of the counts, a blank line.
std::string tests_summary_markdown(const vxArray *data, std::string_view title);

} // namespace ht_cli

#endif
