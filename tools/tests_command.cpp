// html-table tests: the results (and baselines) read, the report rendered as render
// --page renders, then the summaries and the gates.
#include "tests_command.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "coverage_site.h" // site_date
#include "inputs.h"
#include "render_command.h"
#include "tests.h"
#include "vorlan/notation.h"
#include "vorlan/vorlan.h"

namespace ht_cli {

// html-table tests: JUnit XML results rendered as coverage renders tracefiles.
int tests(const TestsArgs &c) {
  // Both flags may be given together: the template is printed first, then the options. This comes
  // before the check for results files, so printing needs none.
  if (c.print_template || c.print_options) {
    if (c.print_template) ht_cli::write_stdout(ht_cli::tests_template_text());
    if (c.print_options) ht_cli::write_stdout(ht_cli::tests_options_text());
    return 0;
  }
  if (c.results.empty()) throw CommandError("tests needs a results file (RESULTS.xml...), or --print-template");
  // Each comparison adds 0 or 1, and the loops add one for each "-" among the results and
  // baselines. A template of "-" with one results file of "-" makes 2, which is refused because
  // standard input can be read to its end only once.
  int from_stdin = (c.template_file == "-") + (c.options_file == "-");
  for (const std::string &file : c.results) from_stdin += file == "-";
  for (const std::string &file : c.baselines) from_stdin += file == "-";
  if (from_stdin > 1) throw CommandError("at most one input can be read from standard input ('-')");

  StepTimes times;
  ht_cli::TestsSettings settings;
  settings.failures_only = c.failures_only;
  settings.slowest = c.slowest;
  settings.baselines = c.baselines;
  // Checked before any input is read, so a missing baseline is reported at once. The search is for
  // a substring, so "failed,new-failure" is caught too.
  for (const std::string &list : c.fail_on_lists)
    if (list.find("new-failure") != std::string::npos && c.baselines.empty())
      throw CommandError("--fail-on new-failure needs a --baseline to tell new failures by");
  ht_cli::TestReport report = ht_cli::read_test_results(c.results, settings, c.max_input);
  // Filled only when the template is read from a file; the shipped one leaves it empty.
  vorlan::SourcePositions template_positions;
  vorlan::ArrayPtr format =
      c.template_file.empty() ? vorlan::parse_notation(ht_cli::tests_template_text(), "tests.vl")
                              : ht_cli::read_value(c.template_file, ht_cli::InputFormat::Auto, c.max_input, {},
                                                   nullptr, &template_positions);
  vorlan::SourcePositions options_positions;
  vorlan::ArrayPtr options =
      c.options_file.empty() ? vorlan::parse_notation(ht_cli::tests_options_text(), "tests-options.vl")
                             : ht_cli::read_value(c.options_file, ht_cli::InputFormat::Auto, c.max_input, {},
                                                  nullptr, &options_positions);

  RenderArgs args;
  args.template_file = c.template_file.empty() ? "tests.vl" : c.template_file;
  args.output_file = c.output_file;
  args.title = c.title.empty() ? "Test results" : c.title;
  // Uses args.title, so the default title must be set by now.
  args.header = ht_cli::tests_header(args.title, c.results, ht_cli::site_date(c.date), report);
  args.head = ht_cli::tests_page_head();
  args.lang = c.lang;
  args.plugin = c.plugin;
  args.page = true;
  args.warnings = !c.template_file.empty() && !c.no_warnings;
  // These point at locals of this function, which outlive the render call below.
  args.template_positions = &template_positions;
  args.options_positions = &options_positions;
  // Made now: the render takes the data.
  const std::string summary = ht_cli::tests_summary_text(report);
  const std::string summary_md = ht_cli::tests_summary_markdown(report, args.title);
  // Only the data is moved out of the report: its totals and lists stay for the gates below, but
  // report.data must not be used after this.
  int status = render_inputs(args, std::move(format), std::move(report.data), std::move(options), times);
  // A report cut short, or not written, is nothing to sum up or gate: its own status stands.
  if (status == 0) {
    print_summaries(c.summary, c.summary_md, summary, summary_md);
    // Merges the lists, each word once, in order of first mention: "failed,error" and
    // "error,flaky" give failed, error, flaky.
    std::vector<std::string> fail_on;
    for (const std::string &list : c.fail_on_lists)
      for (const std::string &word : ht_cli::parse_fail_on(list).value_or(std::vector<std::string>()))
        if (std::find(fail_on.begin(), fail_on.end(), word) == fail_on.end()) fail_on.push_back(word);
    const std::string failed = ht_cli::tests_gate_failures(report, fail_on);
    std::fputs(failed.c_str(), stderr);
    // An empty text means that no gate holds. Otherwise the status is 3, although the report has
    // been written.
    if (!failed.empty()) status = 3;
  }
  return status;
}

} // namespace ht_cli
