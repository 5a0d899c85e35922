// html-table coverage: lcov tracefiles merged and rendered as a site of pages.
#ifndef HT_TOOLS_COVERAGE_COMMAND_H
#define HT_TOOLS_COVERAGE_COMMAND_H

#include <cstddef>
#include <string>
#include <vector>

#include "coverage.h"
#include "coverage_site.h"
#include "files.h"

namespace ht_cli {

/// What html-table coverage reads and writes, as its options give it.
struct CoverageArgs {
  std::vector<std::string> tracefiles;
  std::string output_file;
  std::string title;
  std::string lang = "en";
  std::string template_file;
  std::string options_file;
  std::string plugin;
  double red_below = ht_cli::DEFAULT_RED_BELOW;
  double green_from = ht_cli::DEFAULT_GREEN_FROM;
  std::size_t max_input = ht_cli::DEFAULT_MAX_INPUT;
  bool print_template = false;
  bool print_options = false;
  std::string file_template;
  std::string file_options;
  bool print_file_template = false;
  bool print_file_options = false;
  std::string date;
  std::string source_root;
  std::vector<std::string> source_prefixes;
  std::vector<std::string> allow_sources;
  ht_cli::SourceFilter filter; // --include, --exclude
  bool no_source = false;
  bool no_demangle = false;
  bool no_highlight = false;
  std::string sort = "name";
  unsigned jobs = 0;
  std::size_t max_rows = 2000;
  ht_cli::Gates gates;
  std::string fail_on_categories;
  ht_cli::ChangeInputs change; // --baseline, --diff, --diff-root, --baseline-date
  bool summary = false;
  std::string summary_md;
  bool no_warnings = false;
};

/// html-table coverage: the site written, or the shipped template and options printed.
int coverage(const CoverageArgs &c);

} // namespace ht_cli

#endif
