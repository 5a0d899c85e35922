// The html-table command: renders a table from files with the plug-in through our host,
// checks templates without data, and writes the bar-graph images.
#include <chrono>
#ifdef __GLIBC__
#include <malloc.h> // mallopt
#endif
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <future>
#include <functional>
#include <new>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include <CLI/CLI.hpp>

#include "check.h"
#include "coverage.h"
#include "coverage_site.h"
#include "failure.h"
#include "files.h"
#include "images.h"
#include "inputs.h"
#include "tests.h"
#include "vorlan/data_texts.h"
#include "vorlan/vorlan.h"

namespace {

using ht_cli::CommandError;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

// Every run that ends normally ends with this text; a run that stopped at an error
// ends before it, and options that fail their checks give the empty text.
constexpr std::string_view CLOSING_TEXT = " </tr> \n</table>\n";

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

bool is_file(const std::filesystem::path &path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// --plugin, then $HTML_TABLE_PLUGIN, then the plug-in installed beside the command
// (../lib/html_table), then the installation folder, then the build tree's plug-in.
std::string find_plugin(const std::string &option) {
  if (!option.empty()) return option;
  if (const char *env = std::getenv("HTML_TABLE_PLUGIN"); env != nullptr && *env != '\0') return env;
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const std::filesystem::path beside =
        self.parent_path() / ".." / "lib" / "html_table" / "html_table.so";
    if (is_file(beside)) return beside.string();
  }
  const std::filesystem::path installed = std::filesystem::path(HT_INSTALLED_PLUGIN_DIR) / "html_table.so";
  if (is_file(installed)) return installed.string();
  return HT_BUILD_PLUGIN_PATH;
}


// The "imageDir" text of the options, when they give one.
std::optional<std::string> image_dir_option(const vxArray *options) {
  if (options == nullptr || vorlan::class_of(options) != vorlan::ClassId::Struct ||
      vorlan::numel(options) == 0)
    return std::nullopt;
  const vxArray *dir = vorlan::field(options, 0, "imageDir");
  if (dir == nullptr || vorlan::class_of(dir) != vorlan::ClassId::Char) return std::nullopt;
  return vorlan::text(dir);
}

// The rows the table writer opened: its two row openings, less the spacer rows of row
// groups, which also begin with the plain one.
std::size_t count_rows(std::string_view table) {
  auto occurrences = [table](std::string_view piece) {
    std::size_t n = 0;
    for (std::size_t at = table.find(piece); at != std::string_view::npos;
         at = table.find(piece, at + piece.size()))
      ++n;
    return n;
  };
  return occurrences(" <tr> ") + occurrences(" <tr bgcolor=#FFD0D0> ") -
         occurrences(" <tr> <td height=2 colspan=");
}

// The process's peak resident memory so far, in KiB (0 when the system does not say).
long peak_memory_kib() {
  std::FILE *status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof line, status) != nullptr)
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  std::fclose(status);
  return kib;
}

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

void print_stats(std::string_view table, const StepTimes &times) {
  const std::size_t rows = count_rows(table);
  std::fprintf(stderr,
               "html-table: read %.1f ms, call %.1f ms, write %.1f ms, %zu bytes, %zu %s, peak memory %.1f MiB\n",
               times.read_ms, times.call_ms, times.write_ms, table.size(), rows, rows == 1 ? "row" : "rows",
               peak_memory_kib() / 1024.0);
}

// Where the page's images go: imageDir, taken relative to the page's folder, or beside
// the page.
std::filesystem::path image_folder(const std::string &output_file, const vxArray *options) {
  std::filesystem::path folder = std::filesystem::path(output_file).parent_path();
  if (folder.empty()) folder = ".";
  if (const std::optional<std::string> dir = image_dir_option(options)) folder /= *dir;
  return folder;
}

// Whether two names lead to the same file, once their links are followed, also where
// neither exists yet.
bool same_destination(const std::string &a, const std::string &b) {
  std::error_code ec;
  const std::filesystem::path x = std::filesystem::weakly_canonical(ht_cli::output_target(a), ec);
  if (ec) return false;
  const std::filesystem::path y = std::filesystem::weakly_canonical(ht_cli::output_target(b), ec);
  return !ec && x == y;
}

// After a failed run: what the checker finds in the template with the data, which often
// names the mistake more plainly than the plug-in's report.
void print_check_findings(const vxArray *format, const vxArray *data, const vorlan::SourcePositions *positions) {
  const std::vector<ht_cli::Finding> findings = ht_cli::check_template(format, data);
  if (findings.empty()) return;
  std::string report = "html-table: html-table check finds in the template:\n";
  for (const ht_cli::Finding &f : findings) report += ht_cli::finding_line(f, {format, positions});
  std::fputs(report.c_str(), stderr);
}


// Before a render: the checker's warnings of the template that need no data, of what
// runs but not as the template seems to mean (an integer part taken of a quotient, a
// template of several rows), each line of a warning's first begun as the command's own.
void print_static_warnings(const vxArray *format, const vorlan::SourcePositions *positions) {
  std::string report;
  for (const ht_cli::Finding &f : ht_cli::check_template(format))
    if (f.severity == ht_cli::Severity::Warning) report += "html-table: " + ht_cli::finding_line(f, {format, positions});
  std::fputs(report.c_str(), stderr);
}

// The plug-in's console during a call: on standard error as it comes, and kept, so that
// a failed run can be explained. The plug-in prints only when a run fails, so a run that
// succeeds keeps nothing. A report that begins while the one before has not ended its
// line begins a line of its own.
class ConsoleTee {
public:
  ConsoleTee()
      : previous_(vorlan::set_console_sink([this](std::string_view t) {
          if (!text_.empty() && text_.back() != '\n' && begins_report(t)) put("\n");
          put(t);
        })) {}
  ~ConsoleTee() { vorlan::set_console_sink(std::move(previous_)); }
  ConsoleTee(const ConsoleTee &) = delete;
  ConsoleTee &operator=(const ConsoleTee &) = delete;

  const std::string &text() const { return text_; }
  /// Ends the console's last line, when the plug-in left it open.
  void end_line() {
    if (!text_.empty() && text_.back() != '\n') put("\n");
  }

private:
  std::string text_;
  vorlan::ConsoleSink previous_;

  static bool begins_report(std::string_view t) {
    for (std::string_view start : {"failed assertion in ", "ERROR: ", "Warning: ", "Native call stack:",
                                   "VORLAN v-file stack trace:"})
      if (t.starts_with(start)) return true;
    return false;
  }
  void put(std::string_view t) {
    std::fwrite(t.data(), 1, t.size(), stderr);
    std::fflush(stderr);
    text_.append(t);
  }
};

// After a failed run: the call once more, with the host recording what the plug-in
// reads and calls, and its console kept off the screen; then where and why it failed.
void print_failure_account(const vorlan::Plugin &plugin, std::span<const vxArray *const> inputs,
                           const std::string &console, const ht_cli::CallInputs &call_inputs) {
  std::string account;
  {
    vorlan::ConsoleCapture quiet;
    vorlan::set_native_stack_dump(false);
    vorlan::CallRecorder recorder;
    (void)plugin.call(1, inputs); // fails as before; only the record is of use
    account = ht_cli::explain_failure(console, recorder.trace(), call_inputs);
  }
  std::fputs(account.c_str(), stderr);
}

// Refuses, before anything is read or made, an --output that can only be a folder: a
// name that ends in '/' (or in a last part '.' or '..'), or a folder that exists (also
// through a symbolic link). Writing there would fail only after the run, the missing
// folders above it made.
void refuse_folder_output(const std::string &output) {
  if (output.empty() || output == "-") return;
  const std::string_view last = std::string_view(output).substr(output.rfind('/') + 1);
  const bool by_name = last.empty() || last == "." || last == "..";
  struct stat st {};
  if (!by_name && (stat(ht_cli::output_target(output).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) return;
  const std::string example = output + (output.ends_with('/') ? "" : "/") + "index.html";
  throw CommandError("--output '" + ht_cli::printable(output) + "' " + (by_name ? "names" : "is") +
                     " a folder, not a file: add the file's name, such as '" + ht_cli::printable(example) +
                     "'");
}

int render_inputs(const RenderArgs &args, vorlan::ArrayPtr format, vorlan::ArrayPtr data,
                  vorlan::ArrayPtr options, StepTimes times, bool plain_texts = false);

int render(const RenderArgs &args) {
  const int from_stdin = (args.template_file == "-") + (args.data_file == "-") + (args.options_file == "-");
  if (from_stdin > 1) throw CommandError("at most one input can be read from standard input ('-')");
  refuse_folder_output(args.output_file);

  StepTimes times;
  using ht_cli::input_format;
  using ht_cli::read_value;
  vorlan::SourcePositions template_positions, options_positions;
  vorlan::ArrayPtr format = read_value(args.template_file, input_format(args.template_format), args.max_input,
                                       "--template-format", nullptr, &template_positions);
  ht_cli::InputFacts data_facts;
  vorlan::ArrayPtr data = args.data_file.empty()
                              ? vorlan::make_struct({1, 1})
                              : read_value(args.data_file, input_format(args.data_format), args.max_input,
                                           "--data-format", &data_facts);
  vorlan::ArrayPtr options =
      args.options_file.empty() ? nullptr
                                : read_value(args.options_file, input_format(args.options_format),
                                             args.max_input, "--options-format", nullptr, &options_positions);
  RenderArgs placed = args;
  placed.template_positions = &template_positions;
  placed.options_positions = &options_positions;
  return render_inputs(placed, std::move(format), std::move(data), std::move(options), times,
                       data_facts.plain_json_texts);
}

// Renders what render() read, or what another subcommand made (coverage): the same
// checks, the same page and images.
int render_inputs(const RenderArgs &args, vorlan::ArrayPtr format, vorlan::ArrayPtr data,
                  vorlan::ArrayPtr options, StepTimes times, bool plain_texts) {
  if (args.warnings) print_static_warnings(format.get(), args.template_positions);
  // Data comes from other tools; its texts are text, not markup, unless the user says so.
  // The host functions compute on them as the data holds them (vorlan/data_texts.h).
  // Data known to hold nothing that escaping changes, and no NUL, is not walked through.
  std::optional<vorlan::EscapedData> escaped_data;
  if (!args.raw_data) escaped_data.emplace();
  if (!plain_texts) {
    const ht_cli::DataTextFacts facts = ht_cli::prepare_data_texts(data, !args.raw_data);
    if (facts.nul_texts > 0) {
      std::string warning = "html-table: ";
      if (!args.data_file.empty()) warning += ht_cli::input_name(args.data_file) + ": ";
      warning += "warning: " + facts.first_nul_place + " holds a NUL character, which the page shows as " +
                            std::string(vorlan::NUL_STAND_IN);
      if (facts.nul_texts > 1) {
        warning += " (so do ";
        warning += std::to_string(facts.nul_texts - 1);
        warning += facts.nul_texts == 2 ? " other text)" : " other texts)";
      }
      warning += '\n';
      std::fputs(warning.c_str(), stderr);
    }
  }

  const bool to_file = !args.output_file.empty() && args.output_file != "-";
  // Writing the page and then its images must not write an image over the page.
  if (to_file && args.page) {
    const std::filesystem::path folder = image_folder(args.output_file, options.get());
    for (const ht_cli::Image &image : ht_cli::bar_graph_images())
      if (same_destination(args.output_file, (folder / image.name).string()))
        throw CommandError("--output '" + args.output_file + "' is the page's image " +
                           image.name + ", which the page's images would overwrite");
  }

  std::optional<vorlan::Plugin> plugin;
  try {
    plugin.emplace(vorlan::Plugin::open(find_plugin(args.plugin)));
  } catch (const vorlan::HostError &e) {
    throw CommandError(e.what());
  }
  std::vector<const vxArray *> inputs{data.get(), format.get()};
  if (options != nullptr) inputs.push_back(options.get());
  vorlan::set_native_stack_dump(args.native_stack);
  times.read_ms = times.lap();
  std::optional<ConsoleTee> console(std::in_place);
  vorlan::CallResult result = plugin->call(1, inputs);
  times.call_ms = times.lap();
  console->end_line();
  // The host found no memory for what the call asked: not the template's doing. No HTML
  // goes out, and no account of where the run stopped (the call run again to record it
  // would run out again); the run ends as running out in any other step of it does.
  if (result.out_of_memory) throw std::bad_alloc();
  if (!result.ok() || result.outputs.empty() || result.outputs[0] == nullptr) {
    std::fprintf(stderr, "html-table: the plug-in call failed: %s\n", result.error.c_str());
    return 1;
  }
  // The result's own bytes, not a copy: a large table is tens of megabytes.
  const vxArray *result_text = result.outputs[0].get();
  const std::string_view table =
      vorlan::class_of(result_text) == vorlan::ClassId::Char
          ? std::string_view(static_cast<const char *>(vorlan::data(result_text)), vorlan::numel(result_text))
          : std::string_view();
  // Every way out from here: the statistics, when asked for, once the writing is done.
  const auto done = [&](int status) {
    times.write_ms = times.lap();
    if (args.stats) print_stats(table, times);
    // The process ends next: its memory goes back whole, so the arrays are not taken
    // apart one by one (for a large table that took a fifth of the run). Sanitized
    // builds still free everything, for the leak check.
    if constexpr (!SANITIZED) {
      (void)format.release();
      (void)data.release();
      (void)options.release();
      for (vorlan::ArrayPtr &output : result.outputs) (void)output.release();
    }
    return status;
  };

  // A template error or a failed check: the report is on the console already; the
  // partial table goes out as the plug-in returned it, and no output file is touched.
  // The plug-in prints only when a run fails, so that is the signal; the text, which
  // the template and the options shape, is not (the closing text is checked only as
  // well).
  if (result.prints != 0 || !table.ends_with(CLOSING_TEXT)) {
    ht_cli::write_stdout(table);
    const std::string report = console->text();
    console.reset();
    print_failure_account(*plugin, inputs, report,
                          {format.get(), data.get(), options.get(), args.template_positions, args.options_positions});
    print_check_findings(format.get(), data.get(), args.template_positions);
    return done(1);
  }

  std::string title = args.title;
  if (title.empty())
    title = args.template_file == "-" ? "stdin" : std::filesystem::path(args.template_file).filename().string();
  // The page is written in three pieces around the table, which is not copied.
  const ht_cli::PageFrame frame = args.page ? ht_cli::page_frame(title, args.lang, args.header, args.head) : ht_cli::PageFrame();
  const std::string_view pieces[] = {frame.head, table, frame.tail};
  const std::vector<ht_cli::Image> images = args.only_used_images
                                               ? ht_cli::images_used_by(table)
                                               : std::vector<ht_cli::Image>(ht_cli::bar_graph_images().begin(),
                                                                            ht_cli::bar_graph_images().end());
  if (!to_file) {
    ht_cli::write_stdout(pieces);
    if (args.page && !images.empty()) {
      const std::optional<std::string> dir = image_dir_option(options.get());
      std::fprintf(stderr,
                   "html-table: the page went to standard output without its images; write them into "
                   "the page's folder%s with: html-table images %s\n",
                   dir ? (" (imageDir '" + ht_cli::printable(*dir) + "')").c_str() : "",
                   dir ? ("FOLDER/" + ht_cli::printable(*dir)).c_str() : "FOLDER");
    }
    return done(0);
  }
  // The output's folder is created when missing, as the images' folders are.
  const std::filesystem::path output_folder = std::filesystem::path(ht_cli::output_target(args.output_file)).parent_path();
  if (!output_folder.empty()) ht_cli::make_folders(output_folder.string());
  if (args.publish) {
    ht_cli::PreparedOutput prepared = ht_cli::prepare_output(args.output_file, pieces);
    args.publish(prepared);
  } else {
    ht_cli::write_atomically(args.output_file, pieces);
  }
  // A page without images needs no image folder, nor does its imageDir matter.
  if (!args.page || images.empty()) return done(0);

  if (const std::optional<std::string> dir = image_dir_option(options.get())) {
    if (const std::optional<std::string> why = ht_cli::image_dir_problem(*dir)) {
      std::fprintf(stderr, "html-table: the page was written, but not its images: imageDir '%s' %s\n",
                   ht_cli::printable(*dir).c_str(), why->c_str());
      return done(2);
    }
  }
  const std::filesystem::path folder = image_folder(args.output_file, options.get());
  if (const std::optional<std::string> why = ht_cli::images_leave_folder(args.output_file, folder)) {
    std::fprintf(stderr, "html-table: the page was written, but not its images: %s\n", why->c_str());
    return done(2);
  }
  ht_cli::write_images(folder.string(), images);
  return done(0);
}

struct CheckArgs {
  std::string template_file;
  std::string template_format;
  std::string data_file;
  std::string data_format;
  std::size_t max_input = ht_cli::DEFAULT_MAX_INPUT;
};

int check(const CheckArgs &c) {
  if ((c.template_file == "-") + (c.data_file == "-") > 1)
    throw CommandError("at most one input can be read from standard input ('-')");
  vorlan::SourcePositions positions;
  const vorlan::ArrayPtr format = ht_cli::read_value(c.template_file, ht_cli::input_format(c.template_format),
                                                     c.max_input, "--template-format", nullptr, &positions);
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

// After a run that wrote its report: --summary's totals on standard error and
// --summary-md's added to its file, both before the gates' lines.
void print_summaries(bool summary, const std::string &summary_md, const std::string &text,
                     const std::string &markdown) {
  if (summary) std::fputs(text.c_str(), stderr);
  if (!summary_md.empty()) ht_cli::append_to_file(summary_md, markdown);
}

// html-table coverage: the tracefiles merged and rendered as render --page renders, with
// the shipped template and options unless the user gives their own.
int coverage(const CoverageArgs &c) {
#ifdef __GLIBC__
  // The threads that read a tracefile in pieces, and the workers, grow their heaps as
  // they go: in steps of 16 MiB of address space rather than 128 KiB (memory is still
  // taken only as it is touched), so that far fewer changes of the memory map hold up the
  // page faults of the other threads. About a tenth of the run at 2,000 files.
  mallopt(M_TOP_PAD, 16 << 20);
#endif
  if (c.print_template || c.print_options || c.print_file_template || c.print_file_options) {
    if (c.print_template) ht_cli::write_stdout(ht_cli::coverage_template_text());
    if (c.print_options) ht_cli::write_stdout(ht_cli::coverage_options_text());
    if (c.print_file_template) ht_cli::write_stdout(ht_cli::coverage_file_template_text());
    if (c.print_file_options) ht_cli::write_stdout(ht_cli::coverage_file_options_text());
    return 0;
  }
  if (c.tracefiles.empty()) throw CommandError("coverage needs a tracefile (TRACEFILE...), or --print-template");
  ht_cli::Gates gates = c.gates;
  if (!c.fail_on_categories.empty()) {
    gates.categories_text = c.fail_on_categories;
    std::string_view rest = c.fail_on_categories;
    while (true) {
      const std::size_t comma = rest.find(',');
      const std::string_view code = rest.substr(0, comma);
      ht_cli::Category category{};
      if (!ht_cli::category_of_code(code, category))
        throw CommandError("--fail-on-categories: '" + ht_cli::printable(code) +
                           "' is not a category (UNC, LBC, UIC, UBC, GBC, GIC, GNC, CBC, EUB, ECB, DUB, DCB)");
      gates.categories.push_back(category);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  if ((gates.changed_lines || !gates.categories.empty()) && !c.change.given())
    throw CommandError(std::string(gates.changed_lines ? "--fail-under-changed-lines" : "--fail-on-categories") +
                       " needs a --baseline or a --diff to tell what changed");
  if ((!c.change.diff_root.empty() && c.change.diff.empty()) || (!c.change.baseline_date.empty() && c.change.baseline.empty()))
    throw CommandError(c.change.diff.empty() && !c.change.diff_root.empty() ? "--diff-root needs a --diff"
                                                                             : "--baseline-date needs a --baseline");
  if (c.green_from < c.red_below)
  {
    char text[96];
    std::snprintf(text, sizeof text, "--green-from %g is below --red-below %g", c.green_from, c.red_below);
    throw CommandError(text);
  }
  ht_cli::SiteSettings site;
  for (const std::string &prefix : c.source_prefixes) {
    const std::size_t eq = prefix.find('=');
    if (eq == std::string::npos || eq == 0)
      throw CommandError("--source-prefix '" + ht_cli::printable(prefix) + "' is not OLD=NEW");
    site.source_prefixes.emplace_back(prefix.substr(0, eq), prefix.substr(eq + 1));
  }
  int from_stdin = (c.template_file == "-") + (c.options_file == "-") + (c.file_template == "-") +
                   (c.file_options == "-");
  for (const std::string &tracefile : c.tracefiles) from_stdin += tracefile == "-";
  for (const std::string &tracefile : c.change.baseline) from_stdin += tracefile == "-";
  from_stdin += c.change.diff == "-";
  if (from_stdin > 1) throw CommandError("at most one input can be read from standard input ('-')");
  refuse_folder_output(c.output_file);
  const bool pages = !c.output_file.empty() && c.output_file != "-";
  // The summary goes where -o leads, a link followed, and the site's folders and images
  // beside it there, not beside the link.
  const std::string output = pages ? ht_cli::output_target(c.output_file) : c.output_file;
  if (pages) ht_cli::refuse_site_name(output);

  StepTimes times;
  site.date = ht_cli::site_date(c.date);
  // The baseline is read meanwhile, on a thread of its own: a second tracefile as large
  // as the first would otherwise add its whole reading to the run.
  std::future<std::unique_ptr<vorlan::LcovReader>> baseline;
  if (!c.change.baseline.empty())
    baseline = std::async(std::launch::async, [&c] { return ht_cli::read_baseline(c.change, c.max_input); });
  ht_cli::Coverage coverage = ht_cli::read_coverage(c.tracefiles, c.max_input, c.filter);
  if (c.change.given())
    ht_cli::read_differential(coverage, c.change, baseline.valid() ? baseline.get() : nullptr, c.max_input);
  // A template of the user's is warned of as render warns of one; the shipped ones give
  // no warning (the tests see to that).
  vorlan::SourcePositions template_positions;
  vorlan::ArrayPtr format =
      c.template_file.empty()
          ? vorlan::parse_notation(ht_cli::coverage_template_text(), "coverage.vl")
          : ht_cli::read_value(c.template_file, ht_cli::InputFormat::Auto, c.max_input, {}, nullptr,
                               &template_positions);
  vorlan::SourcePositions options_positions;
  vorlan::ArrayPtr options =
      c.options_file.empty()
          ? vorlan::parse_notation(ht_cli::coverage_options_text(), "coverage-options.vl")
          : ht_cli::read_value(c.options_file, ht_cli::InputFormat::Auto, c.max_input, {}, nullptr,
                               &options_positions);

  vorlan::ArrayPtr file_format, file_options;
  if (pages) {
    vorlan::SourcePositions file_positions;
    file_format = c.file_template.empty()
                      ? vorlan::parse_notation(ht_cli::coverage_file_template_text(), "coverage-file.vl")
                      : ht_cli::read_value(c.file_template, ht_cli::InputFormat::Auto, c.max_input, {}, nullptr,
                                           &file_positions);
    if (!c.file_template.empty() && !c.no_warnings) print_static_warnings(file_format.get(), &file_positions);
    file_options = c.file_options.empty()
                       ? vorlan::parse_notation(ht_cli::coverage_file_options_text(), "coverage-file-options.vl")
                       : ht_cli::read_value(c.file_options, ht_cli::InputFormat::Auto, c.max_input);
  }

  const std::string name = vorlan::text(vorlan::field(coverage.data.get(), 0, "name"));
  site.tracefiles = c.tracefiles;
  site.title = !c.title.empty() ? c.title : name.empty() ? "Coverage" : "Coverage of " + name;
  site.lang = c.lang;
  site.red_below = c.red_below;
  site.green_from = c.green_from;
  site.sort = c.sort;
  site.source_root = c.source_root;
  site.allow_sources = c.allow_sources;
  site.source_folders = ht_cli::source_folders(site);
  site.max_source = c.max_input;
  site.no_source = c.no_source;
  site.demangle = !c.no_demangle;
  site.highlight = !c.no_highlight;
  site.jobs = c.jobs;
  site.plugin_path = find_plugin(c.plugin);
  site.output_file = output;
  site.max_rows = c.max_rows;
  ht_cli::plan_site(coverage, site, pages);

  RenderArgs args;
  args.template_file = c.template_file.empty() ? "coverage.vl" : c.template_file;
  args.output_file = output;
  args.title = site.title;
  args.lang = c.lang;
  args.plugin = site.plugin_path;
  args.page = true;
  args.head = ht_cli::coverage_page_head();
  args.warnings = !c.template_file.empty() && !c.no_warnings;
  args.template_positions = &template_positions;
  args.options_positions = &options_positions;
  // The summary is made while the workers render the pages beside it, and written once
  // they have: its links lead to pages that are there.
  vorlan::ArrayPtr summary;
  const auto make_summary = [&] {
    summary = ht_cli::summary_data(coverage, site);
    args.header = ht_cli::summary_header(coverage, site, summary.get());
  };
  // The new pages stay out of sight until the summary too is written in full: then the
  // folders and the summary take their places together, and a run that fails on the way
  // leaves the old site whole.
  ht_cli::SiteUpdate update;
  if (pages) {
    const ht_cli::PageTemplates templates{file_format.get(), file_options.get(), format.get(), options.get()};
    if (const int status = ht_cli::write_site_pages(coverage, site, templates, make_summary, update); status != 0)
      return status;
    args.publish = [&update](ht_cli::PreparedOutput &prepared) { update.publish(prepared); };
  } else {
    make_summary();
  }
  int status = render_inputs(args, std::move(format), std::move(summary), std::move(options), times);
  // A report cut short, or not written, is nothing to sum up or gate: its own status stands.
  if (status == 0) {
    std::string summary_text = ht_cli::summary_text(coverage.data.get());
    if (coverage.diff) summary_text += ht_cli::change_summary_text(*coverage.diff);
    std::string markdown = ht_cli::summary_markdown(coverage.data.get(), site.title);
    // The changed lines' row, after the measures' and before the table's blank line.
    if (coverage.diff) markdown.insert(markdown.size() - 1, ht_cli::change_summary_row(*coverage.diff));
    print_summaries(c.summary, c.summary_md, summary_text, markdown);
    std::string failed = ht_cli::gate_failures(coverage.data.get(), gates);
    if (coverage.diff) failed += ht_cli::change_gate_failures(*coverage.diff, gates);
    std::fputs(failed.c_str(), stderr);
    if (!failed.empty()) status = 3;
  }
  // The process ends next, and the system takes its memory back at once: freeing the
  // tracefiles' records one by one first would take longer than the rest of the end
  // (15 ms at 2,000 files). Under the sanitizers they are freed, so that leak checks
  // still see everything else.
  if constexpr (!SANITIZED) (void)std::make_unique<ht_cli::Coverage>(std::move(coverage)).release();
  return status;
}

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

// html-table tests: JUnit XML results rendered as coverage renders tracefiles.
int tests(const TestsArgs &c) {
  if (c.print_template || c.print_options) {
    if (c.print_template) ht_cli::write_stdout(ht_cli::tests_template_text());
    if (c.print_options) ht_cli::write_stdout(ht_cli::tests_options_text());
    return 0;
  }
  if (c.results.empty()) throw CommandError("tests needs a results file (RESULTS.xml...), or --print-template");
  int from_stdin = (c.template_file == "-") + (c.options_file == "-");
  for (const std::string &file : c.results) from_stdin += file == "-";
  for (const std::string &file : c.baselines) from_stdin += file == "-";
  if (from_stdin > 1) throw CommandError("at most one input can be read from standard input ('-')");

  StepTimes times;
  ht_cli::TestsSettings settings;
  settings.failures_only = c.failures_only;
  settings.slowest = c.slowest;
  settings.baselines = c.baselines;
  for (const std::string &list : c.fail_on_lists)
    if (list.find("new-failure") != std::string::npos && c.baselines.empty())
      throw CommandError("--fail-on new-failure needs a --baseline to tell new failures by");
  ht_cli::TestReport report = ht_cli::read_test_results(c.results, settings, c.max_input);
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
  args.header = ht_cli::tests_header(args.title, c.results, ht_cli::site_date(c.date), report);
  args.head = ht_cli::tests_page_head();
  args.lang = c.lang;
  args.plugin = c.plugin;
  args.page = true;
  args.warnings = !c.template_file.empty() && !c.no_warnings;
  args.template_positions = &template_positions;
  args.options_positions = &options_positions;
  // Made now: the render takes the data.
  const std::string summary = ht_cli::tests_summary_text(report);
  const std::string summary_md = ht_cli::tests_summary_markdown(report, args.title);
  int status = render_inputs(args, std::move(format), std::move(report.data), std::move(options), times);
  // A report cut short, or not written, is nothing to sum up or gate: its own status stands.
  if (status == 0) {
    print_summaries(c.summary, c.summary_md, summary, summary_md);
    std::vector<std::string> fail_on;
    for (const std::string &list : c.fail_on_lists)
      for (const std::string &word : ht_cli::parse_fail_on(list).value_or(std::vector<std::string>()))
        if (std::find(fail_on.begin(), fail_on.end(), word) == fail_on.end()) fail_on.push_back(word);
    const std::string failed = ht_cli::tests_gate_failures(report, fail_on);
    std::fputs(failed.c_str(), stderr);
    if (!failed.empty()) status = 3;
  }
  return status;
}

void add_format_option(CLI::App *command, const std::string &name, std::string &target,
                       const std::string &what) {
  command->add_option("--" + name + "-format", target, "Read the " + what + " as notation or json")
      ->check(CLI::IsMember({"notation", "json"}));
}

// A file name option or argument: an empty name names no file.
const CLI::Validator NON_EMPTY_NAME(
    [](const std::string &name) { return name.empty() ? std::string("an empty name names no file") : std::string(); },
    "FILE");

// A count: digits only, so that a word is not answered as a number out of range.
const CLI::Validator WHOLE_NUMBER(
    [](const std::string &text) {
      const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
      return digits ? std::string() : "'" + text + "' is not a whole number";
    },
    "N");

// --plugin PATH, read into `target`.
void add_plugin_option(CLI::App *command, std::string &target) {
  command->add_option("--plugin", target, "The plug-in to load (default: $HTML_TABLE_PLUGIN, then the installed one)")
      ->check(NON_EMPTY_NAME);
}

// A percent from 0 to 100, as parse_percent reads it.
const CLI::Validator PERCENT(
    [](const std::string &text) {
      return ht_cli::parse_percent(text) ? std::string() : "'" + text + "' is not a percent from 0 to 100";
    },
    "PERCENT");

// A percent option, a number from 0 to 100, read into `target`.
void add_percent_option(CLI::App *command, const std::string &name, double &target, const std::string &help) {
  command
      ->add_option_function<std::string>(
          name, [&target](const std::string &text) { target = *ht_cli::parse_percent(text); }, help)
      ->type_name("PERCENT")
      ->check(PERCENT);
}

// A gate's percent, kept as its text: below_percent compares the counts with the
// decimal number written, not with a double near it.
void add_gate_option(CLI::App *command, const std::string &measure, std::optional<std::string> &target) {
  command
      ->add_option_function<std::string>(
          "--fail-under-" + measure, [&target](const std::string &text) { target = text; },
          "Exit with status 3 when fewer than PERCENT of all " + measure +
              " are hit (the site is written all the same)")
      ->type_name("PERCENT")
      ->check(PERCENT);
}

// --summary and --summary-md FILE.
void add_summary_options(CLI::App *command, bool &summary, std::string &summary_md, const std::string &how) {
  command->add_flag("--summary", summary, "Print the totals on standard error, " + how);
  command
      ->add_option("--summary-md", summary_md,
                   "Add the totals as a Markdown table to FILE, made when missing (for a CI job's summary)")
      ->check(NON_EMPTY_NAME);
}

// --max-input SIZE, read into `target`; `more` says what else it bounds.
void add_max_input_option(CLI::App *command, std::size_t &target, const std::string &more = "") {
  command
      ->add_option_function<std::string>(
          "--max-input",
          [&target](const std::string &text) { target = *ht_cli::parse_size(text); },
          "Refuse an input larger than SIZE bytes" + more + " (K, M, G: powers of 1024; default 1G)")
      ->type_name("SIZE")
      ->check(CLI::Validator(
          [](const std::string &text) {
            return ht_cli::parse_size(text) ? std::string()
                                            : "'" + text + "' is not a size such as 4096, 64K, 512M or 2G";
          },
          "SIZE"));
}

} // namespace

int main(int argc, char **argv) {

  // Past a file-size limit (ulimit -f) a write fails with EFBIG and is reported like any
  // other failed write, the old file kept; the default action would kill the command
  // and leave its temporary file behind.
  std::signal(SIGXFSZ, SIG_IGN);

  CLI::App app{"Renders HTML tables from a template and data with the html_table plug-in.",
               "html-table"};
  app.set_help_flag("-h,--help", "Print this help message and exit");
  app.set_version_flag("-V,--version", std::string("html-table ") + HT_VERSION);
  app.require_subcommand(1);
  app.failure_message([](const CLI::App *, const CLI::Error &e) {
    return "html-table: " + std::string(e.what()) + "\nRun 'html-table --help' for more information.\n";
  });

  RenderArgs args;
  bool no_warnings = false;
  CLI::App *render_command = app.add_subcommand("render", "Render a table and write its HTML");
  render_command->add_option("TEMPLATE", args.template_file, "The template file ('-': standard input)")
      ->required()
      ->check(NON_EMPTY_NAME);
  render_command->add_option("-d,--data", args.data_file, "The data file (default: a structure without fields)")
      ->check(NON_EMPTY_NAME);
  render_command->add_option("--options", args.options_file, "The table options file")->check(NON_EMPTY_NAME);
  render_command
      ->add_option("-o,--output", args.output_file,
                   "Write the HTML to this file, replacing it at once, its folder created when missing "
                   "(default: standard output)")
      ->check(NON_EMPTY_NAME);
  CLI::Option *page_flag =
      render_command->add_flag("--page", args.page, "Write a complete HTML page; with --output also the images");
  render_command->add_option("--title", args.title, "The page's title (default: the template's file name)")
      ->needs(page_flag);
  render_command->add_option("--lang", args.lang, "The page's language, its <html lang> (default: en)")
      ->needs(page_flag);
  render_command->add_flag("--raw-data", args.raw_data,
                           "Write the data's texts as they are, markup included (default: HTML-escaped)");
  render_command->add_flag("--no-warnings", no_warnings,
                           "Do not print the template's warnings (what runs, but not as it seems to mean)");
  render_command->add_flag("--native-stack", args.native_stack,
                           "Print the native call stack with the report of a failed check");
  render_command->add_flag("--stats", args.stats,
                           "Print the time of reading, the call and writing, the bytes and rows written and the "
                           "peak memory on standard error");
  add_plugin_option(render_command, args.plugin);
  add_max_input_option(render_command, args.max_input);
  add_format_option(render_command, "template", args.template_format, "template");
  render_command->add_option("--data-format", args.data_format, "Read the data as notation, json, lcov or junit")
      ->check(CLI::IsMember({"notation", "json", "lcov", "junit"}));
  add_format_option(render_command, "options", args.options_format, "options");

  CheckArgs check_args;
  CLI::App *check_command =
      app.add_subcommand("check", "Report the template's mistakes, and with --data what fails for that data");
  check_command->add_option("TEMPLATE", check_args.template_file, "The template file ('-': standard input)")
      ->required()
      ->check(NON_EMPTY_NAME);
  CLI::Option *check_data =
      check_command->add_option("-d,--data", check_args.data_file, "The data to check the template with")
          ->check(NON_EMPTY_NAME);
  add_format_option(check_command, "template", check_args.template_format, "template");
  check_command->add_option("--data-format", check_args.data_format, "Read the data as notation, json, lcov or junit")
      ->check(CLI::IsMember({"notation", "json", "lcov", "junit"}))
      ->needs(check_data);
  add_max_input_option(check_command, check_args.max_input);

  std::string image_folder;
  CLI::App *images_command = app.add_subcommand("images", "Write blue.gif, red.gif and trans.gif");
  images_command->add_option("DIR", image_folder, "The folder to write them into (created when missing)")
      ->required()
      ->check(NON_EMPTY_NAME);

  CoverageArgs coverage_args;
  CLI::App *coverage_command =
      app.add_subcommand("coverage", "Render the coverage page of lcov tracefiles, with its images");
  coverage_command
      ->add_option("TRACEFILE", coverage_args.tracefiles, "The tracefiles, merged ('-': standard input)")
      ->check(NON_EMPTY_NAME);
  coverage_command
      ->add_option("-o,--output", coverage_args.output_file,
                   "Write the page to this file and its images beside it (default: standard output)")
      ->check(NON_EMPTY_NAME);
  coverage_command->add_option("--title", coverage_args.title,
                               "The page's title (default: Coverage of the files' common folder)");
  coverage_command->add_option("--lang", coverage_args.lang, "The page's language, its <html lang> (default: en)");
  add_percent_option(coverage_command, "--red-below", coverage_args.red_below,
                     "A measure (lines, functions or branches) below PERCENT is low and shown in dark red, and "
                     "its row is red (default: 50)");
  coverage_command->add_option("--template", coverage_args.template_file, "A template of your own (default: the shipped one)")
      ->check(NON_EMPTY_NAME);
  coverage_command->add_option("--options", coverage_args.options_file, "Table options of your own (default: the shipped ones)")
      ->check(NON_EMPTY_NAME);
  coverage_command->add_flag("--no-warnings", coverage_args.no_warnings,
                             "Do not print the warnings of your own templates");
  coverage_command->add_flag("--print-template", coverage_args.print_template,
                             "Print the shipped template, to adapt it, and exit");
  add_percent_option(coverage_command, "--green-from", coverage_args.green_from,
                     "A measure from PERCENT up is high and shown in dark green; between --red-below and it, "
                     "medium, in brown (default: 90)");
  coverage_command->add_option("--file-template", coverage_args.file_template,
                               "A template of your own for the source files' pages")
      ->check(NON_EMPTY_NAME);
  coverage_command->add_option("--file-options", coverage_args.file_options,
                               "Table options of your own for the source files' pages")
      ->check(NON_EMPTY_NAME);
  coverage_command->add_flag("--print-file-template", coverage_args.print_file_template,
                             "Print the shipped template of the source files' pages, and exit");
  coverage_command->add_flag("--print-file-options", coverage_args.print_file_options,
                             "Print the shipped table options of the source files' pages, and exit");
  coverage_command->add_option("--date", coverage_args.date,
                               "The date the pages show (default: SOURCE_DATE_EPOCH as a UTC date, else today)");
  coverage_command->add_option("--source-root", coverage_args.source_root,
                               "Read the sources from this folder, which holds the files' common folder's contents")
      ->check(NON_EMPTY_NAME);
  coverage_command->add_option("--source-prefix", coverage_args.source_prefixes,
                               "OLD=NEW: read a source whose path starts with OLD from NEW instead (repeatable)")
      ->type_name("OLD=NEW");
  coverage_command->add_option("--allow-sources", coverage_args.allow_sources,
                               "Also read sources from beneath DIR (repeatable; '/': any folder). Sources are read "
                               "only from regular files beneath the current folder, --source-root, each NEW of "
                               "--source-prefix and these, never from /proc, /sys or /dev")
      ->check(CLI::Validator(NON_EMPTY_NAME).description(""))
      ->type_name("DIR");
  coverage_command->add_option("--include", coverage_args.filter.include,
                               "Keep only the source files whose SF: path matches GLOB, '*' crossing '/' too "
                               "(repeatable: any of them)")
      ->type_name("GLOB");
  coverage_command->add_option("--exclude", coverage_args.filter.exclude,
                               "Leave out the source files whose SF: path matches GLOB, such as '*/test/*' "
                               "(repeatable)")
      ->type_name("GLOB");
  coverage_command->add_flag("--no-source", coverage_args.no_source, "Write the file pages without source text");
  coverage_command->add_flag("--no-demangle", coverage_args.no_demangle,
                             "Name C++ functions on the file pages as the tracefiles write them, not demangled");
  coverage_command->add_flag("--no-highlight", coverage_args.no_highlight,
                             "Show the sources of C and C++ files on the file pages without highlighting");
  coverage_command->add_option("--sort", coverage_args.sort, "Order of the files in each folder: name, missed or percent")
      ->check(CLI::IsMember({"name", "missed", "percent"}));
  coverage_command->add_option("--max-rows", coverage_args.max_rows,
                               "A summary page of more entries shows its folders as rows that link to pages of "
                               "their own (default: 2000)")
      ->check(WHOLE_NUMBER)
      ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 30));
  coverage_command->add_option("--jobs", coverage_args.jobs, "Processes that render the file and folder pages (default: the cores)")
      ->check(WHOLE_NUMBER)
      ->check(CLI::Range(1u, 1024u));
  coverage_command->add_flag("--print-options", coverage_args.print_options,
                             "Print the shipped table options, to adapt them, and exit");
  add_plugin_option(coverage_command, coverage_args.plugin);
  add_max_input_option(coverage_command, coverage_args.max_input, ", and show a larger source without its text");
  add_gate_option(coverage_command, "lines", coverage_args.gates.lines);
  add_gate_option(coverage_command, "functions", coverage_args.gates.functions);
  add_gate_option(coverage_command, "branches", coverage_args.gates.branches);
  coverage_command
      ->add_option("--baseline", coverage_args.change.baseline,
                   "The tracefiles of the baseline, merged: each line, branch and function gets its category "
                   "from its coverage before and now")
      ->check(NON_EMPTY_NAME);
  coverage_command
      ->add_option("--diff", coverage_args.change.diff,
                   "The unified diff from the baseline's sources to the current ones (git diff; '-': standard input)")
      ->check(NON_EMPTY_NAME);
  coverage_command
      ->add_option("--diff-root", coverage_args.change.diff_root,
                   "The folder the diff's paths are relative to (default: matched by their longest common tail)")
      ->check(NON_EMPTY_NAME);
  coverage_command->add_option("--baseline-date", coverage_args.change.baseline_date,
                               "The baseline's date in the header (default: its first tracefile's modification time)");
  coverage_command
      ->add_option_function<std::string>(
          "--fail-under-changed-lines", [&](const std::string &text) { coverage_args.gates.changed_lines = text; },
          "Exit with status 3 when fewer than PERCENT of the new lines (GNC of GNC and UNC) are hit")
      ->type_name("PERCENT")
      ->check(PERCENT);
  coverage_command->add_option("--fail-on-categories", coverage_args.fail_on_categories,
                               "Exit with status 3 when any of these categories (such as UNC,LBC,UIC) counts a line, "
                               "branch or function")
      ->type_name("LIST");
  add_summary_options(coverage_command, coverage_args.summary, coverage_args.summary_md, "as lcov --summary does");

  TestsArgs tests_args;
  CLI::App *tests_command =
      app.add_subcommand("tests", "Render the test report of JUnit XML results, with its images");
  tests_command->add_option("RESULTS", tests_args.results, "The results files, one after another ('-': standard input)")
      ->check(NON_EMPTY_NAME);
  tests_command
      ->add_option("-o,--output", tests_args.output_file,
                   "Write the page to this file and its images beside it (default: standard output)")
      ->check(NON_EMPTY_NAME);
  tests_command->add_option("--title", tests_args.title, "The page's title (default: Test results)");
  tests_command->add_option("--lang", tests_args.lang, "The page's language, its <html lang> (default: en)");
  tests_command->add_option("--date", tests_args.date,
                            "The date the header shows (default: SOURCE_DATE_EPOCH as a UTC date, else today)");
  tests_command->add_flag("--failures-only", tests_args.failures_only,
                          "Give only the failed and erroring tests a row under their suites");
  tests_command->add_option("--template", tests_args.template_file, "A template of your own (default: the shipped one)")
      ->check(NON_EMPTY_NAME);
  tests_command->add_option("--options", tests_args.options_file, "Table options of your own (default: the shipped ones)")
      ->check(NON_EMPTY_NAME);
  tests_command->add_flag("--no-warnings", tests_args.no_warnings, "Do not print the warnings of your own template");
  tests_command->add_flag("--print-template", tests_args.print_template,
                          "Print the shipped template, to adapt it, and exit");
  tests_command->add_flag("--print-options", tests_args.print_options,
                          "Print the shipped table options, to adapt them, and exit");
  add_plugin_option(tests_command, tests_args.plugin);
  add_max_input_option(tests_command, tests_args.max_input);
  add_summary_options(tests_command, tests_args.summary, tests_args.summary_md, "in one line");
  tests_command
      ->add_option_function<std::string>(
          "--slowest", [&tests_args](const std::string &text) { tests_args.slowest = std::stoul(text); },
          "List the N slowest tests under the header (default: 10; 0: none)")
      ->type_name("N")
      ->check(WHOLE_NUMBER & CLI::Validator(
                                 [](const std::string &text) {
                                   return text.size() > 6 ? std::string("'" + text + "' is more than 999999")
                                                          : std::string();
                                 },
                                 "N"));
  tests_command
      ->add_option("--baseline", tests_args.baselines,
                   "Compare with the results of an earlier run (repeatable, one file each, read as the results are)")
      ->type_name("FILE")
      ->check(NON_EMPTY_NAME);
  tests_command
      ->add_option("--fail-on", tests_args.fail_on_lists,
                   "Exit with status 3, the page written, when any of LIST holds: failed, error, flaky, "
                   "empty, new-failure (comma-separated; repeatable)")
      ->type_name("LIST")
      ->check(CLI::Validator(
          [](const std::string &text) {
            return ht_cli::parse_fail_on(text) ? std::string()
                                               : "'" + text + "' is not a list of failed, error, flaky, empty and new-failure";
          },
          "LIST"));

  app.footer("Exit status: 0 on success; 1 when a render stopped at a template error or a "
             "failed check, or when check found errors; 2 for a usage error, an input that "
             "cannot be read or parsed, or an output that cannot be written; 3 when coverage's "
             "results fall short of a --fail-under or --fail-on-categories gate, or a --fail-on gate of "
             "tests holds.\n");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError &e) {
    // --help and --version: their text is written as every other output is, so that a
    // standard output that cannot take it (a full disk, a closed descriptor) is reported.
    std::ostringstream out;
    const int status = app.exit(e, out, std::cerr);
    try {
      ht_cli::write_stdout(out.str());
    } catch (const CommandError &error) {
      std::fprintf(stderr, "html-table: %s\n", error.what());
      return 2;
    }
    return status == 0 ? 0 : 2;
  }

  try {
    args.warnings = !no_warnings;
    args.only_used_images = true;
    if (render_command->parsed()) return render(args);
    if (check_command->parsed()) return check(check_args);
    if (coverage_command->parsed()) return coverage(coverage_args);
    if (tests_command->parsed()) return tests(tests_args);
    ht_cli::write_images(image_folder);
    return 0;
  } catch (const std::bad_alloc &) {
    // An input that could not be read names itself (read_value); this is a step after
    // reading, named by what it works on.
    if (render_command->parsed())
      std::fprintf(stderr, "html-table: %s: not enough memory to render the table\n",
                   ht_cli::input_name(args.template_file).c_str());
    else if (check_command->parsed())
      std::fprintf(stderr, "html-table: %s: not enough memory to check it\n",
                   ht_cli::input_name(check_args.template_file).c_str());
    else if (coverage_command->parsed())
      std::fputs("html-table: not enough memory to render the coverage page\n", stderr);
    else if (tests_command->parsed())
      std::fputs("html-table: not enough memory to render the test report\n", stderr);
    else
      std::fprintf(stderr, "html-table: %s: not enough memory to write the images\n", image_folder.c_str());
    return 2;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "html-table: %s\n", e.what());
    return 2;
  }
}
