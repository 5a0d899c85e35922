// html-table check: the checker's findings of a template, with or without its data.
#include "check_command.h"

#include <string>
#include <vector>

#include "check.h"
#include "inputs.h"

namespace ht_cli {

// Reads the template first, then any data, and joins all findings into one report. The positions
// passed to the template's read go on to finding_line, so a line can show its element's place in
// the file.
int check(const CheckArgs &c) {
  // Each comparison adds 0 or 1, so "-" for both files gives 2 and is refused before anything is
  // read.
  if ((c.template_file == "-") + (c.data_file == "-") > 1)
    throw CommandError("at most one input can be read from standard input ('-')");
  vorlan::SourcePositions positions;
  const vorlan::ArrayPtr format = ht_cli::read_value(c.template_file, ht_cli::input_format(c.template_format),
                                                     c.max_input, "--template-format", nullptr, &positions);
  // With no data file this stays null, and check_template leaves out the walk over the data.
  const vorlan::ArrayPtr data =
      c.data_file.empty() ? nullptr
                          : ht_cli::read_value(c.data_file, ht_cli::input_format(c.data_format), c.max_input,
                                               "--data-format");
  const std::vector<ht_cli::Finding> findings = ht_cli::check_template(format.get(), data.get());
  std::string report;
  for (const ht_cli::Finding &f : findings) report += ht_cli::finding_line(f, {format.get(), &positions});
  ht_cli::write_stdout(report);
  return ht_cli::any_error(findings) ? 1 : 0;
}

} // namespace ht_cli
