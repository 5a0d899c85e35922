// html-table render: a table rendered from files with the plug-in through our host, and
// what coverage and tests, which render a page of their own, share with it.
#ifndef HT_TOOLS_RENDER_COMMAND_H
#define HT_TOOLS_RENDER_COMMAND_H

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "files.h"
#include "vorlan/array.h"
#include "vorlan/positions.h"

namespace ht_cli {

// Sanitized builds free at the end what other builds leave to the process's end, for the
// leak check.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool SANITIZED = true;
#else
inline constexpr bool SANITIZED = false;
#endif

/// What a render reads and writes: the options of render, or what coverage and tests set.
struct RenderArgs {
  std::string template_file;
  std::string data_file;
  std::string options_file;
  std::string output_file;
  std::string title;
  std::string lang = "en";
  std::string header; // HTML above the table on a page
  std::string head;   // HTML at the end of the page's head
  std::string plugin;
  std::string template_format;
  std::string data_format;
  std::string options_format;
  std::size_t max_input = ht_cli::DEFAULT_MAX_INPUT;
  bool page = false;
  bool stats = false;
  bool raw_data = false;
  bool native_stack = false;
  // Print the checker's warnings of the template, those that need no data, before the
  // call (--no-warnings turns them off).
  bool warnings = true;
  // Write only the images that the page refers to (render); coverage and tests write all
  // three, for the pages beside it.
  bool only_used_images = false;
  // Where the template's and the options' arrays are in their files, when known.
  const vorlan::SourcePositions *template_positions = nullptr;
  const vorlan::SourcePositions *options_positions = nullptr;
  // When set, puts the page, written in full under a temporary name, in its place
  // (commit), with what goes with it: the coverage site's folders of pages.
  std::function<void(ht_cli::PreparedOutput &)> publish;
};

// What a user looks at when a report gets slow: --stats.
// The time of each step of a render, in ms: reading the inputs, the call, writing.
struct StepTimes {
  using Clock = std::chrono::steady_clock;
  Clock::time_point mark = Clock::now();
  double read_ms = 0, call_ms = 0, write_ms = 0;

  // The time since the last mark, which moves on to now.
  double lap() {
    const Clock::time_point now = Clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - mark).count();
    mark = now;
    return ms;
  }
};

/// --plugin, then $HTML_TABLE_PLUGIN, then the installed plug-in, then the build tree's.
std::string find_plugin(const std::string &option);

/// Before a render: the checker's warnings of the template that need no data.
void print_static_warnings(const vxArray *format, const vorlan::SourcePositions *positions);

/// Refuses an --output that can only be a folder. Throws CommandError.
void refuse_folder_output(const std::string &output);

/// html-table render: reads the inputs and renders them.
int render(const RenderArgs &args);

/// Renders what render() read, or what another subcommand made (coverage, tests).
int render_inputs(const RenderArgs &args, vorlan::ArrayPtr format, vorlan::ArrayPtr data,
                  vorlan::ArrayPtr options, StepTimes times, bool plain_texts = false);

} // namespace ht_cli

#endif
