// The html-table command: its entry and its options. Each subcommand's code is in a unit
// of its name (render_command.cpp, check_command.cpp, coverage_command.cpp,
// tests_command.cpp); the images subcommand is write_images (images.cpp).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <new>
#include <optional>
#include <sstream>
#include <string>

#include <CLI/CLI.hpp>

#include "check_command.h"
#include "coverage.h"
#include "coverage_command.h"
#include "files.h"
#include "images.h"
#include "inputs.h"
#include "render_command.h"
#include "tests.h"
#include "tests_command.h"

namespace {

using ht_cli::CheckArgs;
using ht_cli::CommandError;
using ht_cli::CoverageArgs;
using ht_cli::RenderArgs;
using ht_cli::TestsArgs;

// Adds --NAME-format to `command`: `name` makes the option and `what` the help, so "template"
// gives --template-format. A word other than notation or json is refused while parsing. Without
// the option `target` keeps the value it had, so the default is the caller's. The --data-format
// options are written out in main instead, since they accept lcov and junit as well.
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
      // The test for an empty text is needed: find_first_not_of finds nothing in it either and
      // would let it pass as digits. "12a" is refused for the byte at index 2, and "-1" and "+1"
      // for their sign at index 0.
      const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
      // A CLI11 validator answers with an empty string to accept the text and with the error
      // message to refuse it. The other validators here follow the same convention.
      return digits ? std::string() : "'" + text + "' is not a whole number";
    },
    "N");

// --plugin PATH, read into `target`.
void add_plugin_option(CLI::App *command, std::string &target) {
  // When the option is absent nothing is written to `target`. An empty path is refused, so
  // "--plugin ''" cannot pass for the option left out.
  command->add_option("--plugin", target, "The plug-in to load (default: $HTML_TABLE_PLUGIN, then the installed one)")
      ->check(NON_EMPTY_NAME);
}

// A percent from 0 to 100, as parse_percent reads it.
const CLI::Validator PERCENT(
    [](const std::string &text) {
      // The check calls the same function that add_percent_option converts with, so the two cannot
      // disagree on what a percent is. Only whether a value came back matters here; the number
      // itself is dropped.
      return ht_cli::parse_percent(text) ? std::string() : "'" + text + "' is not a percent from 0 to 100";
    },
    "PERCENT");

// A percent option, a number from 0 to 100, read into `target`.
void add_percent_option(CLI::App *command, const std::string &name, double &target, const std::string &help) {
  // CLI11 runs the checks before the callback, so parse_percent has already accepted the text when
  // its result is dereferenced; without the PERCENT check the dereference could hit an empty
  // result. The callback keeps a reference to the caller's variable and runs during app.parse, so
  // that variable must live until then.
  command
      ->add_option_function<std::string>(
          name, [&target](const std::string &text) { target = *ht_cli::parse_percent(text); }, help)
      ->type_name("PERCENT")
      ->check(PERCENT);
}

// A gate's percent, kept as its text: below_percent compares the counts with the
// decimal number written, not with a double near it.
void add_gate_option(CLI::App *command, const std::string &measure, std::optional<std::string> &target) {
  // `measure` forms both the option's name and its help: "lines" gives --fail-under-lines. Only
  // `target` is captured, because the callback runs long after the `measure` string of the call is
  // gone. Without the option the optional stays as it was, which for a fresh one means no gate;
  // with it, the text is one that parse_percent accepted.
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
  // `how` finishes the help sentence, since the coverage and tests commands print their totals in
  // different forms. The flag and the file are independent: either can be given without the other.
  command->add_flag("--summary", summary, "Print the totals on standard error, " + how);
  command
      ->add_option("--summary-md", summary_md,
                   "Add the totals as a Markdown table to FILE, made when missing (for a CI job's summary)")
      ->check(NON_EMPTY_NAME);
}

// --max-input SIZE, read into `target`; `more` says what else it bounds.
void add_max_input_option(CLI::App *command, std::size_t &target, const std::string &more = "") {
  // The text is checked with parse_size before the callback dereferences the result of the same
  // function, so the value is there. By the units in the help, 64K is 64 * 1024 = 65536 bytes. The
  // "default 1G" is only help text: without the option `target` keeps its initial value, so a
  // change of that default has to be made in both places.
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

// Works in three stages: it declares the options, each bound to a field of a local argument
// struct, then parses, which fills the structs, then calls the one subcommand chosen. The structs
// must stay in this scope until the end, as the options hold references to them. Parse errors and
// failures of the subcommand are caught separately, and both end in status 2.
int main(int argc, char **argv) {

  // Past a file-size limit (ulimit -f) a write fails with EFBIG and is reported like any
  // other failed write, the old file kept; the default action would kill the command
  // and leave its temporary file behind.
  std::signal(SIGXFSZ, SIG_IGN);

  // The name is given here so that usage texts say html-table, however the program was started;
  // CLI11 would otherwise take it from argv[0].
  CLI::App app{"Renders HTML tables from a template and data with the html_table plug-in.",
               "html-table"};
  // This comes before the subcommands are added because a CLI11 subcommand copies its parent's
  // help flag when it is created.
  app.set_help_flag("-h,--help", "Print this help message and exit");
  app.set_version_flag("-V,--version", std::string("html-table ") + HT_VERSION);
  // Exactly one subcommand must be given. The dispatch at the end of main relies on this: when
  // none of the four it asks about was parsed, the choice can only have been images.
  app.require_subcommand(1);
  // app.exit prints this text for a usage error. It opens with the same "html-table: " as the
  // messages of the later failures, so that every error line of the command starts alike.
  app.failure_message([](const CLI::App *, const CLI::Error &e) {
    return "html-table: " + std::string(e.what()) + "\nRun 'html-table --help' for more information.\n";
  });

  RenderArgs args;
  // The option is worded as a negative and the field of `args` as a positive, so the flag lands in
  // this variable and is inverted into args.warnings after parsing.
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
  // The option is kept in a variable because --title and --lang name it in needs(): either of them
  // without --page is a usage error. The coverage and tests commands have no such flag, and there
  // the two options stand alone.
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
  // Written out rather than made by add_format_option, because data may also be an lcov tracefile
  // or JUnit XML, while templates and table options may not.
  render_command->add_option("--data-format", args.data_format, "Read the data as notation, json, lcov or junit")
      ->check(CLI::IsMember({"notation", "json", "lcov", "junit"}));
  add_format_option(render_command, "options", args.options_format, "options");

  CheckArgs check_args;
  CLI::App *check_command =
      app.add_subcommand("check", "Report the template's mistakes, and with --data what fails for that data");
  check_command->add_option("TEMPLATE", check_args.template_file, "The template file ('-': standard input)")
      ->required()
      ->check(NON_EMPTY_NAME);
  // Kept for the needs() of --data-format below, so that a format without data to read is a usage
  // error.
  CLI::Option *check_data =
      check_command->add_option("-d,--data", check_args.data_file, "The data to check the template with")
          ->check(NON_EMPTY_NAME);
  add_format_option(check_command, "template", check_args.template_format, "template");
  check_command->add_option("--data-format", check_args.data_format, "Read the data as notation, json, lcov or junit")
      ->check(CLI::IsMember({"notation", "json", "lcov", "junit"}))
      ->needs(check_data);
  add_max_input_option(check_command, check_args.max_input);

  // Read in two places after parsing: as the folder for write_images, and in the message when
  // memory runs out. It cannot be empty there, as the argument is required and checked.
  std::string image_folder;
  CLI::App *images_command = app.add_subcommand("images", "Write blue.gif, red.gif and trans.gif");
  images_command->add_option("DIR", image_folder, "The folder to write them into (created when missing)")
      ->required()
      ->check(NON_EMPTY_NAME);

  CoverageArgs coverage_args;
  CLI::App *coverage_command =
      app.add_subcommand("coverage", "Render the coverage page of lcov tracefiles, with its images");
  // The tracefiles are not marked as required, because --print-template and the other print flags
  // must work without any. The parser therefore lets a call without tracefiles through to
  // ht_cli::coverage.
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
  // An ordinary flag, unlike --help: parsing goes on to its end and ht_cli::coverage is called
  // with the field set. The other checks still apply, so a bad --sort beside it is a usage error.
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
  // No check is attached, so the text reaches ht_cli::coverage as typed; type_name only changes
  // what the help shows.
  coverage_command->add_option("--source-prefix", coverage_args.source_prefixes,
                               "OLD=NEW: read a source whose path starts with OLD from NEW instead (repeatable)")
      ->type_name("OLD=NEW");
  // The check is a copy of NON_EMPTY_NAME with its description emptied. CLI11 appends a
  // validator's description to the type name in the help, which would put FILE beside DIR; working
  // on a copy leaves the description of the shared validator as it is for the other options.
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
  // The checks run in the order they are added, and the first refusal is the one reported. "abc"
  // is thus called not a whole number, while 0 passes the digits test and is then refused by the
  // range, which runs from 1 to 2^30 = 1073741824.
  coverage_command->add_option("--max-rows", coverage_args.max_rows,
                               "A summary page of more entries shows its folders as rows that link to pages of "
                               "their own (default: 2000)")
      ->check(WHOLE_NUMBER)
      ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 30));
  // The same pair of checks as for --max-rows: digits first, then the range, here 1 to 1024. The
  // bounds are unsigned to go with a count that has no sign.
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
  // Stores its text as add_gate_option does, under the same PERCENT check, but is written out
  // because that function's help speaks of all lines, while this gate counts the new ones only.
  coverage_command
      ->add_option_function<std::string>(
          "--fail-under-changed-lines", [&](const std::string &text) { coverage_args.gates.changed_lines = text; },
          "Exit with status 3 when fewer than PERCENT of the new lines (GNC of GNC and UNC) are hit")
      ->type_name("PERCENT")
      ->check(PERCENT);
  // The list is not checked by the parser and reaches ht_cli::coverage as typed, whereas the
  // --fail-on lists of the tests command are checked while parsing.
  coverage_command->add_option("--fail-on-categories", coverage_args.fail_on_categories,
                               "Exit with status 3 when any of these categories (such as UNC,LBC,UIC) counts a line, "
                               "branch or function")
      ->type_name("LIST");
  add_summary_options(coverage_command, coverage_args.summary, coverage_args.summary_md, "as lcov --summary does");

  TestsArgs tests_args;
  CLI::App *tests_command =
      app.add_subcommand("tests", "Render the test report of JUnit XML results, with its images");
  // Not marked as required, for the same reason as the tracefiles: --print-template and
  // --print-options need no results.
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
  // std::stoul throws on a text without digits and on a number too large. The two checks joined by
  // & rule out both before the callback runs: the text is digits only, and at most six of them.
  tests_command
      ->add_option_function<std::string>(
          "--slowest", [&tests_args](const std::string &text) { tests_args.slowest = std::stoul(text); },
          "List the N slowest tests under the header (default: 10; 0: none)")
      ->type_name("N")
      ->check(WHOLE_NUMBER & CLI::Validator(
                                 [](const std::string &text) {
                                   // Judges the length without converting, so a text of any length
                                   // is refused without an overflow. Six digits reach at most
                                   // 999999, which fits an unsigned long on every platform.
                                   return text.size() > 6 ? std::string("'" + text + "' is more than 999999")
                                                          : std::string();
                                 },
                                 "N"));
  tests_command
      ->add_option("--baseline", tests_args.baselines,
                   "Compare with the results of an earlier run (repeatable, one file each, read as the results are)")
      ->type_name("FILE")
      ->check(NON_EMPTY_NAME);
  // The texts are stored as given, one for each use of the option, and each is checked on its own
  // with parse_fail_on. A misspelt gate is thus a usage error before any results are read.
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

  // main itself produces only 0 and 2. The statuses 1 and 3 come from the subcommand functions,
  // whose return values main passes on unchanged, so a new status there belongs in this text too.
  app.footer("Exit status: 0 on success; 1 when a render stopped at a template error or a "
             "failed check, or when check found errors; 2 for a usage error, an input that "
             "cannot be read or parsed, or an output that cannot be written; 3 when coverage's "
             "results fall short of a --fail-under or --fail-on-categories gate, or a --fail-on gate of "
             "tests holds.\n");

  // CLI11 reports by exception not only usage errors but also --help and --version, so all three
  // arrive in the handler below and no subcommand runs after them.
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError &e) {
    // --help and --version: their text is written as every other output is, so that a
    // standard output that cannot take it (a full disk, a closed descriptor) is reported.
    std::ostringstream out;
    // For --help and --version this fills `out` and returns 0. For a usage error it writes the
    // message straight to standard error, leaves `out` empty and returns a code other than 0.
    const int status = app.exit(e, out, std::cerr);
    try {
      ht_cli::write_stdout(out.str());
    } catch (const CommandError &error) {
      std::fprintf(stderr, "html-table: %s\n", error.what());
      return 2;
    }
    // CLI11 has its own code for each kind of error, such as 106 for a missing required argument.
    // All of them become 2, the one status the footer promises for usage errors.
    return status == 0 ? 0 : 2;
  }

  try {
    // This has to wait until parsing is done, since no_warnings gets its value there.
    args.warnings = !no_warnings;
    // No option sets this field; the render command always runs with it on.
    args.only_used_images = true;
    if (render_command->parsed()) return ht_cli::render(args);
    if (check_command->parsed()) return ht_cli::check(check_args);
    if (coverage_command->parsed()) return ht_cli::coverage(coverage_args);
    if (tests_command->parsed()) return ht_cli::tests(tests_args);
    // Reached only for the images subcommand. write_images returns nothing and reports failure by
    // throwing, so the status 0 below means that it ran to its end.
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
    // The handler for std::bad_alloc must stay ahead of the one for std::exception, its base
    // class. In the other order the general handler would take it and print only the library's
    // what() text, without naming the step or the input.
    return 2;
  } catch (const std::exception &e) {
    // The text goes in as an argument and not as the format, so a percent sign in it, say from a
    // file name, is printed as it is.
    std::fprintf(stderr, "html-table: %s\n", e.what());
    return 2;
  }
}
