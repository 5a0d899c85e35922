// The coverage command's inputs: lcov tracefiles read and merged into the data of the
// coverage page, and the page's template and options as shipped.
#ifndef HT_TOOLS_COVERAGE_H
#define HT_TOOLS_COVERAGE_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files.h"
#include "vorlan/array.h"

namespace ht_cli {

/// The percent of lines below which the coverage page's rows are red, unless
/// --red-below says otherwise.
constexpr double DEFAULT_RED_BELOW = 50;

/// The largest count (of lines, functions or branches, hit or in all) that the page's
/// ratio cells and bars show: they count in 32 bits.
constexpr double COVERAGE_MOST_SHOWN = 2147483647;

/// Reads a --red-below percent: a number from 0 to 100, with a point as the decimal
/// mark whatever the locale. Empty for any other text (NaN, "50%", "1e3").
std::optional<double> parse_percent(std::string_view text);

/// Whether `hit` of `total` is below `percent`, a text that parse_percent reads, exactly
/// as the decimal number it writes: 15 of 16 (93.75%) is not below "93.75" and is below
/// "93.8", whatever binary fraction those round to. Counts are whole and at most
/// COVERAGE_MOST_SHOWN; nothing to count (total 0) is below nothing.
bool below_percent(double hit, double total, std::string_view percent);

/// The page's ratio cells and bars count in 32 bits: a larger count would show as
/// 2147483647 while the row's colour follows the real ratio. Throws CommandError for the
/// first file of the value beyond COVERAGE_MOST_SHOWN, else the first folder, else the
/// total.
void check_counts_shown(const vxArray *data);

/// The page of a source file's template (tools/coverage-file.vl) and options
/// (tools/coverage-file-options.vl), as their texts.
std::string_view coverage_file_template_text();
std::string_view coverage_file_options_text();

/// The template of the coverage page (tools/coverage.vl, installed as
/// share/html_table/coverage.vl), as its text.
std::string_view coverage_template_text();
/// Its table options (tools/coverage-options.vl), as their text.
std::string_view coverage_options_text();
/// The stylesheet (tools/coverage.css) and the script (tools/coverage.js) of the summary
/// and the folder pages, as their texts.
std::string_view coverage_stylesheet_text();
std::string_view coverage_script_text();
/// Both, as the HTML that goes in the head of those pages.
std::string coverage_page_head();
/// The stylesheet as the pages have it, less its comment (files/coverage.css of a site),
/// and the script less its lines of comment (files/coverage.js).
std::string coverage_stylesheet_shown();
std::string coverage_script_shown();

} // namespace ht_cli

#endif
