// The tests command's inputs: JUnit XML results read and put together into the data of
// the test report, and the report's template and options as shipped.
#ifndef HT_TOOLS_TESTS_H
#define HT_TOOLS_TESTS_H

#include <cstddef>
#include <optional>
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

/// What html-table tests makes of the results besides the table's rows.
struct TestsSettings {
  bool failures_only = false; // only the suites with a failing test, and only those tests
  std::size_t slowest = 10;   // the slowest tests the header lists
  std::vector<std::string> baselines; // results of an earlier run to compare with
  // From this many tests on, the passed ones are folded under their suites' rows (0: never).
  std::size_t fold_passed_from = 1000;
};

/// A test the header lists: its name (suite, class and name), its status, a line about
/// it (a failing test's reason, or a slow one's time) and the id of its row ('' for none).
struct ListedTest {
  std::string name, status, line, anchor;
  std::string change = {}; // compared with a baseline: "new failure", "still failing"
};

/// The results read, as the data of the report and what the header and the summaries
/// say of them.
struct TestReport {
  vorlan::ArrayPtr data;
  std::vector<double> totals; // tests, passed, failed, errors, skipped, flaky
  double time = 0;
  std::vector<ListedTest> failing; // in page order
  std::vector<ListedTest> slowest; // longest first
  bool folded = false;             // the passed tests folded under their suites' rows
  // With baselines: the files, how many tests are each change (new failure, still
  // failing, fixed, added, removed), and the names of the removed ones.
  std::vector<std::string> baselines;
  std::vector<double> changes;
  std::vector<std::string> removed;
};

/// Reads the results files ("-": standard input), each of at most `max_bytes`, one after
/// another (vorlan::JunitReader): the data of the test report. Its suites with a failed or
/// erroring test come first (the two groups each in file order); with failures_only, only
/// those, each with only its failing tests. The fields the report's rows show are made here
/// rather than by host functions per row: timeText (the time with three decimals, as
/// sprintf('%.3f') writes it) of the value, of each suite and of each case; of each case
/// failing (true for a failed or erroring case), context (its class where that says more
/// than its suite, and " › "), place (" (file:line)"), reason (a failing test's message, or the
/// lines of its text or output that say why where the message says nothing; a skipped
/// test's reason) and open (true for the first ten failing tests: their texts are shown
/// open); and failuresOnly. Throws CommandError "FILE: reason" for a file that cannot be
/// read and "FILE:LINE:COL: what is wrong" for one that cannot be parsed.
TestReport read_test_results(const std::vector<std::string> &paths, const TestsSettings &settings,
                             std::size_t max_bytes = DEFAULT_MAX_INPUT);

/// The stylesheet in the head of the test report.
std::string tests_page_head();

/// The header above the test report's table, as coverage has one above each of its
/// pages: the title, the results files read, the date, the totals, then the failing tests,
/// each linked to its row, and the slowest tests. Every text escaped.
std::string tests_header(std::string_view title, const std::vector<std::string> &paths, std::string_view date,
                         const TestReport &report);

/// The totals for --summary, in the form of lcov --summary's lines: "Summary of test
/// results:", then "  tests......: 12" and the passed, failed, errors and skipped likewise.
std::string tests_summary_text(const TestReport &report);

/// The same totals as a Markdown section for a CI job's summary: the title as a heading
/// (its punctuation escaped), a table of the counts, a blank line, then the failing tests
/// as a list (at most 100), a blank line.
std::string tests_summary_markdown(const TestReport &report, std::string_view title);

/// The words of --fail-on LIST (comma-separated: failed, error, flaky, empty,
/// new-failure), or nothing for a word it does not know.
std::optional<std::vector<std::string>> parse_fail_on(std::string_view list);

/// The line for standard error when a --fail-on gate holds ("html-table: --fail-on
/// failed,error: 2 tests failed"), else ''.
std::string tests_gate_failures(const TestReport &report, const std::vector<std::string> &fail_on);

} // namespace ht_cli

#endif
