// html-table check: the template's mistakes, and with data what fails for that data,
// without a call of the plug-in.
#ifndef HT_TOOLS_CHECK_COMMAND_H
#define HT_TOOLS_CHECK_COMMAND_H

#include <cstddef>
#include <string>

#include "files.h"

namespace ht_cli {

/// What html-table check reads, as its options give it.
struct CheckArgs {
  std::string template_file;
  std::string template_format;
  std::string data_file;
  std::string data_format;
  std::size_t max_input = ht_cli::DEFAULT_MAX_INPUT;
};

/// html-table check: the findings on standard output; 1 when any is an error.
int check(const CheckArgs &c);

} // namespace ht_cli

#endif
