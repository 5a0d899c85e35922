// Checking a template without data: every mistake that the plug-in would stop at, or
// fail on, whatever data it is given (errors), and what it would do otherwise than the
// template seems to mean (warnings).
#ifndef HT_TOOLS_CHECK_H
#define HT_TOOLS_CHECK_H

#include <cstddef>
#include <string>
#include <vector>

#include "vorlan/array.h"

namespace ht_cli {

enum class Severity {
  Error,   // the run stops there, whatever the data
  Warning, // the run goes on, but not as the template seems to mean
};

struct Finding {
  /// The element path as the plug-in keeps it: 0-based indices, outermost first.
  std::vector<std::size_t> path;
  std::string message;
  Severity severity = Severity::Error;
};

/// All mistakes found in the template, in template order (by element path).
std::vector<Finding> check_template(const vxArray *format);

/// "{2}{4}" for the 0-based path {1, 3}, as the plug-in's error report prints it;
/// "template" for the empty path of a template that is a single element.
std::string path_text(const std::vector<std::size_t> &path);

/// The finding's line as html-table check prints it, line break included:
/// "{2}{4}: message", or "{2}{4}: warning: message" for a warning.
std::string finding_line(const Finding &finding);

/// Whether any of the findings is an error: html-table check exits 1 for errors only.
bool any_error(const std::vector<Finding> &findings);

} // namespace ht_cli

#endif
