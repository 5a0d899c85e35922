// html-table render: the inputs read, the plug-in called, and the table written, alone or
// on a page with its images; after a failed run, the account of where and why.
#include "render_command.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "check.h"
#include "failure.h"
#include "images.h"
#include "inputs.h"
#include "page_frame.h"
#include "vorlan/data_texts.h"
#include "vorlan/vorlan.h"

namespace ht_cli {

namespace {

// Every run that ends normally ends with this text; a run that stopped at an error
// ends before it, and options that fail their checks give the empty text.
constexpr std::string_view CLOSING_TEXT = " </tr> \n</table>\n";

bool is_file(const std::filesystem::path &path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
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

} // namespace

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

// Before a render: the checker's warnings of the template that need no data, of what
// runs but not as the template seems to mean (an integer part taken of a quotient, a
// template of several rows), each line of a warning's first begun as the command's own.
void print_static_warnings(const vxArray *format, const vorlan::SourcePositions *positions) {
  std::string report;
  for (const ht_cli::Finding &f : ht_cli::check_template(format))
    if (f.severity == ht_cli::Severity::Warning) report += "html-table: " + ht_cli::finding_line(f, {format, positions});
  std::fputs(report.c_str(), stderr);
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

} // namespace ht_cli
