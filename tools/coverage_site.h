// The coverage site: the summary's fields beyond the tracefiles' (percent texts, levels,
// links), its header, and a page per source file, rendered by worker processes.
#ifndef HT_TOOLS_COVERAGE_SITE_H
#define HT_TOOLS_COVERAGE_SITE_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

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
  bool no_source = false;
  unsigned jobs = 0;                   // 0: as many as the machine has cores
  std::size_t max_rows = 2000;         // of a summary page before its folders get pages
  std::string plugin_path;
  std::string output_file;             // the summary; the file pages go beside it
};

/// The tracefiles read and merged, and their value (their counts checked by check_counts_shown).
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
    vorlan::ArrayPtr counts; // its entry's name, lines, functions and branches
  };
  std::vector<Page> pages;
  /// The pages of folders that the summary shows as one row (--max-rows): their file
  /// ("folders/00002-src.html"), the folder's path, the link back up, and their data
  /// (the summary's, of the folder).
  struct FolderPage {
    std::string file;
    std::string path;
    std::string back;
    vorlan::ArrayPtr data;
  };
  std::vector<FolderPage> folder_pages;
};

/// Reads and merges the tracefiles, keeping the reader for the file pages.
Coverage read_coverage(const std::vector<std::string> &paths, std::size_t max_bytes);

/// The header's date: `option` when given, else SOURCE_DATE_EPOCH as a UTC date, else
/// today's (UTC). Throws CommandError for a SOURCE_DATE_EPOCH that is not a number.
std::string site_date(const std::string &option);

/// Adds to the summary's data what its template shows beyond the tracefiles' counts:
/// redBelow, greenFrom, and for the total and every entry the percent texts (one
/// decimal, rounded down), the colours of their levels, low (a measure below redBelow),
/// the anchor and, with `links`, the file pages' href; then orders each folder's
/// contents by settings.sort.
void prepare_summary(Coverage &coverage, const SiteSettings &settings, bool links);

/// With links: splits the summary into pages of at most settings.max_rows entries where
/// it can. A page whose folder holds more shows that folder's contents, its folders as
/// single rows that link to pages of their own (Coverage::folder_pages), and so on down.
void plan_folder_pages(Coverage &coverage, const SiteSettings &settings);

/// The summary's header: the command's own HTML (texts escaped) above the table.
std::string summary_header(const Coverage &coverage, const SiteSettings &settings);

/// Writes the folder pages of plan_folder_pages with the summary's template and
/// options. Returns the exit status, as write_file_pages.
int write_folder_pages(const Coverage &coverage, const SiteSettings &settings, const vxArray *format,
                       const vxArray *options);

/// Writes the page of every source file beside the summary, rendered with `format` and
/// `options`, spread over settings.jobs processes. Warnings (sources missing or shorter
/// than their records) go to standard error in the files' order. Returns the exit
/// status: 0, 1 when a page's call failed (the plug-in's report on standard error).
int write_file_pages(const Coverage &coverage, const SiteSettings &settings, const vxArray *format,
                     const vxArray *options);

/// A percent text rounded down to one decimal: 999 of 1000 is "99.9%", never "100.0%".
std::string percent_text(double hit, double total);

/// A source line as its page shows it: tabs expanded to 8 columns, each byte that is not
/// part of UTF-8 shown as U+FFFD.
std::string source_line_text(std::string_view line);

} // namespace ht_cli

#endif
