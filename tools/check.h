// Checking a template: without data, every mistake that the plug-in would stop at, or
// fail on, whatever data it is given (errors), and what it would do otherwise than the
// template seems to mean (warnings); with data, also what is certain to fail, or to be
// silently wrong, for that data.
#ifndef HT_TOOLS_CHECK_H
#define HT_TOOLS_CHECK_H

#include <cstddef>
#include <string>
#include <vector>

#include "vorlan/array.h"
#include "vorlan/positions.h"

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
  /// Where in the data it shows, as "data.suites(2).cases": one-based, an element of a
  /// structure array of more than one element in parentheses, a cell in braces. Empty
  /// for a finding that needs no data.
  std::string data_path;
  /// How to put it right, in words; may be empty.
  std::string fix;
  /// The element whose place in the file the finding shows, when another than `path`'s
  /// (the end of a line that lacks its '...'); empty for `path`'s.
  std::vector<std::size_t> place;
};

/// The template as read, for the places of its elements in its file.
struct TemplateSource {
  const vxArray *format = nullptr;
  const vorlan::SourcePositions *positions = nullptr; // null: places unknown
};

/// All mistakes found in the template, in template order (by element path).
std::vector<Finding> check_template(const vxArray *format);

/// The same, and with data (when not null) what the template does with that data: the
/// data is walked as the plug-in would walk it, a bounded amount of work.
std::vector<Finding> check_template(const vxArray *format, const vxArray *data);

/// "{2}{4}" for the 0-based path {1, 3}, as the plug-in's error report prints it;
/// "template" for the empty path of a template that is a single element.
std::string path_text(const std::vector<std::size_t> &path);

/// The finding as html-table check prints it, line break included: "{2}{4}: message",
/// or "{2}{4}: warning: message" for a warning; then, when the finding has them, the
/// lines "    data: DATA PATH" and "    fix: FIX".
std::string finding_line(const Finding &finding);

/// The same with the element's place in its file before the path, "t.vl:3:5: {2}{4}:
/// message", and the line with a caret under the element after it, when the source
/// knows the place.
std::string finding_line(const Finding &finding, const TemplateSource &source);

/// Whether any of the findings is an error: html-table check exits 1 for errors only.
bool any_error(const std::vector<Finding> &findings);

} // namespace ht_cli

#endif
