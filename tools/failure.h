// After a failed render: where in the template and the data the run stopped, and what
// to do, from the plug-in's report and what the host recorded of the same call run again.
#ifndef HT_TOOLS_FAILURE_H
#define HT_TOOLS_FAILURE_H

#include <string>
#include <string_view>

#include "vorlan/array.h"
#include "vorlan/positions.h"
#include "vorlan/trace.h"

namespace ht_cli {

/// The inputs of the failed call.
struct CallInputs {
  const vxArray *format = nullptr;
  const vxArray *data = nullptr;
  const vxArray *options = nullptr; // null when none were given
  // Where the template's and the options' arrays are in their files (null: not known).
  const vorlan::SourcePositions *format_positions = nullptr;
  const vorlan::SourcePositions *options_positions = nullptr;
};

/// The account printed after the plug-in's report: lines that begin with two blanks
/// under a heading line, each line ended. Empty when the report is none that the table
/// of failures knows.
std::string explain_failure(std::string_view console, const vorlan::CallTrace &trace, const CallInputs &inputs);

/// "a 1x3 cell array", "a 0x0 double (empty)", "a 1x5 char array 'hello'": a value as
/// the account names it.
std::string value_phrase(const vxArray *a);

} // namespace ht_cli

#endif
