// html-table coverage: the options checked, the tracefiles (and a baseline and a diff)
// read, the site's pages written and the summary rendered as render --page renders,
// then the summaries and the gates.
#include "coverage_command.h"

#ifdef __GLIBC__
#include <malloc.h> // mallopt
#endif
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "inputs.h"
#include "render_command.h"
#include "vorlan/notation.h"
#include "vorlan/vorlan.h"

namespace ht_cli {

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

} // namespace ht_cli
