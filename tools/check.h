// Checking a template without data: every mistake that the plug-in would stop at, or
// fail on, whatever data it is given.
#ifndef HT_TOOLS_CHECK_H
#define HT_TOOLS_CHECK_H

#include <cstddef>
#include <string>
#include <vector>

#include "vorlan/array.h"

namespace ht_cli {

struct Finding {
  /// The element path as the plug-in keeps it: 0-based indices, outermost first.
  std::vector<std::size_t> path;
  std::string message;
};

/// All mistakes found in the template, in template order (by element path).
std::vector<Finding> check_template(const vxArray *format);

/// "{2}{4}" for the 0-based path {1, 3}, as the plug-in's error report prints it;
/// "template" for the empty path of a template that is a single element.
std::string path_text(const std::vector<std::size_t> &path);

} // namespace ht_cli

#endif
