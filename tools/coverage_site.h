// The coverage site: the summary's fields beyond the tracefiles' (percent texts, levels,
// links), its header, and a page per source file, rendered by worker processes.
#ifndef HT_TOOLS_COVERAGE_SITE_H
#define HT_TOOLS_COVERAGE_SITE_H

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "coverage_diff.h"
#include "files.h"
#include "readers/lcov.h"
#include "vorlan/array.h"

namespace ht_cli {

/// The percent of every measure from which a row's level is high, unless --green-from
/// says otherwise.
constexpr double DEFAULT_GREEN_FROM = 90;

struct SiteSettings {
  std::vector<std::string> tracefiles; // as named on the command line
  std::string title;
  std::string lang = "en";
  std::string date;                    // as the header shows it
  double red_below = 50;
  double green_from = DEFAULT_GREEN_FROM;
  std::string sort = "name";           // name, missed or percent
  std::string source_root;
  std::vector<std::pair<std::string, std::string>> source_prefixes; // OLD, NEW
  std::vector<std::string> allow_sources; // --allow-sources, as given
  /// The folders that sources are read from, resolved (source_folders): made once, before
  /// the pages are rendered, so that every worker tests each source against the same.
  std::vector<std::string> source_folders;
  std::size_t max_source = DEFAULT_MAX_INPUT; // --max-input: a larger source is shown without text
  bool no_source = false;
  bool demangle = true;                // C++ functions' names as their source writes them
  bool highlight = true;               // C and C++ sources highlighted (--no-highlight)
  unsigned jobs = 0;                   // 0: as many as the machine has cores
  std::size_t max_rows = 2000;         // of a summary page before its folders get pages
  std::string plugin_path;
  std::string output_file;             // the summary; the file pages go beside it
};

/// The rows of one page of the summary (the summary itself, or a folder's page): the
/// entries that it shows, in order, and the link of each from the page.
struct ShownEntries {
  std::vector<std::size_t> rows; // indices into the value's entries
  std::vector<std::string> links; // for each row: its href ('' for none)
  double base = 0;                // the depth of the page's folder below the common one
  bool flat = false;              // every row at depth 1, named by its path
};

/// The tracefiles read and merged, their value (its counts checked by
/// check_counts_shown, and left as read), and the site's plan (plan_site).
struct Coverage {
  std::unique_ptr<vorlan::LcovReader> reader;
  vorlan::ArrayPtr data;
  /// For the k-th file entry (in the reader's order): its page's name relative to the
  /// summary's folder ("files/00003-mean.c.html"), its entry's path, and the number of
  /// its entry, which the summary's anchor "entryN" names.
  struct Page {
    std::string file;
    std::string path;
    std::size_t entry;
    std::size_t number; // the file's, for LcovReader::file()
    std::string back;   // the link to its row, from its page: "../index.html#entry3"
    std::string crumbs; // its path as links, for its header (path_links)
  };
  std::vector<Page> pages;
  /// The summary's rows.
  ShownEntries summary;
  /// The pages of folders that the summary shows as one row (--max-rows): their file
  /// ("folders/00002-src.html"), the folder's path, the link back up, the folder's entry
  /// and the rows of its contents.
  struct FolderPage {
    std::string file;
    std::string path;
    std::string back;
    std::size_t entry;
    ShownEntries shown;
    std::string crumbs;
    /// The view of the changed files alone (with a diff): its rows are files, each
    /// named by its path, those with the most uncovered new lines first.
    bool changed_view = false;
  };
  std::vector<FolderPage> folder_pages;
  /// With --baseline or --diff: the categories of what changed (read_differential).
  std::unique_ptr<Differential> diff;
  /// The baseline's reader, kept with the rest: freeing its records one by one would take
  /// as long as reading them, and the process ends soon after.
  std::unique_ptr<vorlan::LcovReader> baseline;
};

/// The source files kept (--include, --exclude): see vorlan::LcovReader::set_filter.
struct SourceFilter {
  std::vector<std::string> include;
  std::vector<std::string> exclude;
};

/// Reads and merges the tracefiles, keeping the reader for the file pages. Of the source
/// files, only those that `filter` keeps; a warning on standard error for each of its
/// patterns that matches no source file, and CommandError when it keeps none.
Coverage read_coverage(const std::vector<std::string> &paths, std::size_t max_bytes, const SourceFilter &filter = {});

/// What a change did to the coverage: --baseline's tracefiles (none: no line was code
/// before) and --diff's unified diff (none: the sources are unchanged).
struct ChangeInputs {
  std::vector<std::string> baseline;
  std::string diff;
  std::string diff_root;
  std::string baseline_date; // --baseline-date; else the first baseline's modification time
  bool given() const { return !baseline.empty() || !diff.empty(); }
};

/// Reads the baseline's tracefiles (null without any): on a thread of its own while the
/// current ones are read, if the caller likes. Throws CommandError as read_coverage does.
std::unique_ptr<vorlan::LcovReader> read_baseline(const ChangeInputs &inputs, std::size_t max_bytes);

/// Reads the diff and sets coverage.diff from it and the baseline (read_baseline),
/// before plan_site. Its warnings (binary sections, paths that match no source file or
/// several) go to standard error. Throws CommandError for a diff that cannot be read or
/// parsed.
void read_differential(Coverage &coverage, const ChangeInputs &inputs, std::unique_ptr<vorlan::LcovReader> baseline,
                       std::size_t max_bytes);

/// The header's date: `option` when given, else SOURCE_DATE_EPOCH as a UTC date, else
/// today's (UTC). Throws CommandError for a SOURCE_DATE_EPOCH that is not a number.
std::string site_date(const std::string &option);

/// Plans the site from the entries' names and counts alone, making no page yet: the
/// file pages (with `links`; without, the summary links to none), the order of each
/// folder's contents by settings.sort, and, with links, the split of the summary into
/// pages of at most settings.max_rows entries where it can. A page whose folder holds
/// more shows that folder's contents, its folders as single rows that link to pages of
/// their own (Coverage::folder_pages), and so on down.
void plan_site(Coverage &coverage, const SiteSettings &settings, bool links);

/// The folders beneath which sources are read: the current folder, --source-root, the NEW
/// of each --source-prefix and each --allow-sources, each resolved as far as it exists
/// (its links, `.` and `..` followed), as the sources' paths are before they are tested.
std::vector<std::string> source_folders(const SiteSettings &settings);

/// The summary's data: the value's totals and the summary's rows, with what its template
/// shows beyond the tracefiles' counts: redBelow, greenFrom, and for the total and every
/// entry the percent texts (one decimal, rounded down), the colours of their levels, low
/// (a measure below redBelow), the anchor, and hasPage and href.
vorlan::ArrayPtr summary_data(const Coverage &coverage, const SiteSettings &settings);

/// The summary's header, for its data: the command's own HTML (texts escaped) above the
/// table.
std::string summary_header(const Coverage &coverage, const SiteSettings &settings, const vxArray *summary);

/// What the pages beside the summary are rendered with: the file pages' template and
/// options, and the folder pages' (the summary's).
struct PageTemplates {
  const vxArray *file_format = nullptr, *file_options = nullptr;
  const vxArray *folder_format = nullptr, *folder_options = nullptr;
};

/// Refuses a summary (the name -o leads to) named as the site's own entries beside it
/// are: files, folders, and the names of the run's temporary files and folders
/// (".html-table.*"). Throws CommandError.
void refuse_site_name(const std::string &summary);

/// One run's new folders of pages, held out of sight beside the summary until the
/// summary is written too (publish), and removed when it is not. While it lives the run
/// holds the summary's folder (one run at a time writes a site there), and SIGTERM,
/// SIGINT and SIGHUP end the run once its workers and its new folders are gone, with the
/// signal's own exit status.
class SiteUpdate {
public:
  SiteUpdate();
  ~SiteUpdate();
  SiteUpdate(const SiteUpdate &) = delete;
  SiteUpdate &operator=(const SiteUpdate &) = delete;
  /// Puts the new folders in the places of files/ and folders/, then the summary in
  /// its place; when the summary cannot be put there, the old folders go back. Without
  /// new folders, puts the summary in place. Throws CommandError.
  void publish(PreparedOutput &summary);

  struct State;
  std::unique_ptr<State> state;
};

/// Writes the page of every source file and of every folder of plan_site into new
/// folders beside the summary, held by `update`, spread over settings.jobs processes,
/// and runs `meanwhile` in this one while they work. First it takes the summary's
/// folder and checks that files/ and folders/ there, which the new folders will
/// replace, are the command's: a folder that holds anything else, or a file of that
/// name, is refused (CommandError) before anything is written. Warnings (sources
/// missing or shorter than their records) go to standard error in the files' order;
/// the sources not read because they lie outside the folders of
/// settings.source_folders (or in /proc, /sys, /dev), and those larger than
/// settings.max_source, get one warning for each kind after them, however many files
/// and workers there are. Returns the exit status: 0, 1 when a page's call failed (the plug-in's report on
/// standard error).
int write_site_pages(const Coverage &coverage, const SiteSettings &settings, const PageTemplates &templates,
                     const std::function<void()> &meanwhile, SiteUpdate &update);

/// A percent text rounded down to one decimal: 999 of 1000 is "99.9%", never "100.0%".
std::string percent_text(double hit, double total);

/// --fail-under-lines, --fail-under-functions and --fail-under-branches: the percent
/// each was given, as given (parse_percent reads it), or none.
struct Gates {
  std::optional<std::string> lines, functions, branches;
  std::optional<std::string> changed_lines;  // --fail-under-changed-lines
  std::vector<Category> categories;          // --fail-on-categories
  std::string categories_text;               // as given
};

/// The totals of the summary's data (summary_data, or the tracefiles' value) as
/// `lcov --summary` writes them, with the site's percentages (percent_text):
/// "Summary coverage rate:" and a line per measure, "  lines......: 52.5% (21 of 40
/// lines)", "  branches...: no data found" for one with nothing to count.
std::string summary_text(const vxArray *data);

/// The same totals as a Markdown section for a CI job's summary: the title as a heading
/// (its punctuation escaped), a table of measure, percent, hit and total, a blank line.
std::string summary_markdown(const vxArray *data, std::string_view title);

/// A line for each gate that the totals fall short of (below_percent), in the order
/// lines, functions, branches: "html-table: lines: 93.7% (15 of 16), below
/// --fail-under-lines 93.8". Empty when they meet every gate given.
std::string gate_failures(const vxArray *data, const Gates &gates);

/// The same of the changed-line gates, for a site with a baseline or a diff: "html-table:
/// changed lines: 75.0% (3 of 4), below --fail-under-changed-lines 80", and "html-table:
/// categories UNC (2 lines, 1 branch), LBC (1 line), above 0 with --fail-on-categories
/// UNC,LBC". A change without new lines passes the first.
std::string change_gate_failures(const Differential &diff, const Gates &gates);

/// The totals of the categories for --summary: the changed lines' coverage and the
/// counts of each measure's categories, two lines.
std::string change_summary_text(const Differential &diff);

/// The changed lines' row of --summary-md's table: "| Changed lines | 55.5% | 5 | 9 |".
std::string change_summary_row(const Differential &diff);

/// A source line as its page shows it: tabs expanded to 8 columns, each byte that is not
/// part of UTF-8 shown as U+FFFD.
std::string source_line_text(std::string_view line);

} // namespace ht_cli

#endif
