// html-table tests: JUnit XML results rendered as a test report.
#ifndef HT_TOOLS_TESTS_COMMAND_H
#define HT_TOOLS_TESTS_COMMAND_H

#include <cstddef>
#include <string>
#include <vector>

#include "files.h"

namespace ht_cli {

/// What html-table tests reads and writes, as its options give it.
struct TestsArgs {
  std::vector<std::string> results;
  std::string output_file;
  std::string title;
  std::string date;
  std::string lang = "en";
  std::string template_file;
  std::string options_file;
  std::string plugin;
  std::size_t max_input = ht_cli::DEFAULT_MAX_INPUT;
  bool failures_only = false;
  std::size_t slowest = 10;
  std::vector<std::string> fail_on_lists; // as given, one per --fail-on
  std::vector<std::string> baselines;
  bool print_template = false;
  bool print_options = false;
  bool summary = false;
  std::string summary_md;
  bool no_warnings = false;
};

/// html-table tests: the report written, or the shipped template and options printed.
int tests(const TestsArgs &c);

} // namespace ht_cli

#endif
