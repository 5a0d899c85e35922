/*
 * Supplies two table templates, the workload's rows as an in-memory structure or as JSON text, and
 * three renderers that write the tables by hand. Data builders and renderers alike number the rows
 * from 1 and take row i's values from row(i), so equal n means equal rows everywhere. The
 * renderers share the markup constants and the arithmetic for bar widths and percentages, and
 * differ in how they turn numbers into text. bench/render_bench.cpp compares their HTML with the
 * plug-in's byte for byte, so a change to a template, a space or a rounding step has to be made on
 * both sides.
 */
#include "bench/workload.h"

#include <charconv>
#include <cstdio>
#include <string_view>
#include <utility>

namespace bench {

// In these raw strings \n stays a backslash and an n, so it reaches parse_notation as two
// characters and not as a line break.
const char *const kTemplateNotation =
    R"({{'ForEach', '#rows', {'&in_tabstr', '#name', '#depth'}, )"
    R"({'&in_covratios', '#hit', '#total'}, {'&in_covpercent', '#hit', '#total'}, )"
    R"({'&in_bargraph', '#hit', '#total'}, '\n'}})";

const char *const kRedTemplateNotation =
    R"({'$Item', '$Coverage', '$Hit/Total', '$Bar', '\n', )"
    R"({'ForEach', '#rows', {'If', {'%', '#hit', 2, '*', '#total', '<'}, '&in_startred'}, )"
    R"({'&in_tocentry', '#name', '@1', '#depth'}, {'&in_covperratios', '#hit', '#total'}, )"
    R"({'&in_covratios', '#hit', '#total'}, {'&in_bargraph', '#hit', '#total'}, '\n', '&in_endred'}})";

// Builds a 1-by-n structure array, fills it element by element, then moves it into the single
// field "rows" of an outer 1-by-1 structure, where the templates' '#rows' looks for it.
vorlan::ArrayPtr make_data(std::size_t n) {
  vorlan::ArrayPtr rows = vorlan::make_struct({1, n}, {"name", "depth", "total", "hit"});
  for (std::size_t k = 0; k < n; ++k) {
    const auto i = static_cast<std::int64_t>(k + 1);
    const Row r = row(i);
    vorlan::set_field(rows.get(), k, "name", vorlan::make_string("block_" + std::to_string(i)));
    vorlan::set_field(rows.get(), k, "depth", vorlan::make_scalar(r.depth));
    vorlan::set_field(rows.get(), k, "total", vorlan::make_scalar(r.total));
    vorlan::set_field(rows.get(), k, "hit", vorlan::make_scalar(r.hit));
  }
  vorlan::ArrayPtr data = vorlan::make_struct({1, 1}, {"rows"});
  vorlan::set_field(data.get(), 0, "rows", std::move(rows));
  return data;
}

std::string make_json(std::size_t n) {
  std::string json = "{\"rows\": [\n";
  char line[160];
  for (std::size_t k = 0; k < n; ++k) {
    const auto i = static_cast<long long>(k + 1);
    const Row r = row(i);
    // The comma goes after every row but the last, since JSON allows no trailing one; for n = 0
    // the array is simply empty.
    std::snprintf(line, sizeof line,
                  "{\"name\": \"block_%lld\", \"depth\": %d, \"total\": %d, \"hit\": %d}%s\n", i,
                  r.depth, r.total, r.hit, k + 1 < n ? "," : "");
    json += line;
  }
  json += "]}\n";
  return json;
}

namespace {

constexpr std::string_view kHead = "<table >\n";
constexpr std::string_view kTail = " </tr> \n</table>\n";
constexpr std::string_view kIndent = " . . . ";
constexpr std::string_view kCellOpen = " <td > ";
constexpr std::string_view kCellClose = " </td>";

// What in_bargraph computes: the blue width, the quotient first.
std::int32_t blue_width(std::int32_t hit, std::int32_t total) {
  if (total == 0) return 0;
  // The order of operations shows in the result: 29 / 50 is stored just below 0.58, times 50 gives
  // just below 29, and the cast cuts it to 28, where 29 * 50 / 50 would give 29.
  return static_cast<std::int32_t>(static_cast<double>(hit) / total * 50.0);
}

// Needs a nonzero total; the renderers handle total 0 in a branch of their own.
double percent(std::int32_t hit, std::int32_t total) {
  return static_cast<double>(hit) * 100.0 / total;
}

// The bar graph's images of one row, written with snprintf into buf; returns their length.
int bargraph_snprintf(char *buf, std::size_t size, std::int32_t hit, std::int32_t total) {
  // The two widths add up to 50: hit 29 of 40 gives 36.25, so blue 36 and red 14. An image whose
  // width would be 0 is left out, which makes the three cases.
  const std::int32_t blue = blue_width(hit, total);
  if (blue <= 0)
    return std::snprintf(buf, size, "&nbsp;<img src=\"red.gif\" width=%d height=6 border=0>&nbsp;", 50 - blue);
  if (blue < 50)
    return std::snprintf(buf, size,
                         "&nbsp;<img src=\"blue.gif\" width=%d height=\"6\" border=0>"
                         "<img src=\"red.gif\" width=%d height=6 border=0>&nbsp;",
                         blue, 50 - blue);
  return std::snprintf(buf, size, "&nbsp;<img src=\"blue.gif\" width=%d height=\"6\" border=0>&nbsp;", blue);
}

} // namespace

std::string render_snprintf(std::size_t n) {
  std::string out(kHead);
  char buf[512];
  for (std::size_t k = 0; k < n; ++k) {
    const auto i = static_cast<long long>(k + 1);
    const Row r = row(i);
    out += " <tr>  <td > ";
    // Indents go straight to out, so the space needed in buf does not grow with depth.
    for (std::int32_t d = 0; d < r.depth; ++d) out += kIndent;
    int len = std::snprintf(buf, sizeof buf, "block_%lld </td> <td > %d/%d </td> <td > ", i,
                            r.hit, r.total);
    if (r.total == 0)
      len += std::snprintf(buf + len, sizeof buf - len, "&nbsp; 0%% </td> <td > ");
    else
      len += std::snprintf(buf + len, sizeof buf - len, "%.0f%% </td> <td > ",
                           percent(r.hit, r.total));
    len += bargraph_snprintf(buf + len, sizeof buf - len, r.hit, r.total);
    out.append(buf, static_cast<std::size_t>(len));
    out += " </td> </tr>\n";
  }
  out += kTail;
  return out;
}

std::string render_red_snprintf(std::size_t n) {
  std::string out(kHead);
  out += " <tr>  <td > Item </td> <td > Coverage </td> <td > Hit/Total </td> <td > Bar </td> </tr>\n";
  char buf[512];
  for (std::size_t k = 0; k < n; ++k) {
    const auto i = static_cast<long long>(k + 1);
    const Row r = row(i);
    // The same test as the 'If' in kRedTemplateNotation: with total 40, hit 19 gives a red row and
    // hit 20 does not.
    out += r.hit * 2 < r.total ? " <tr bgcolor=#FFD0D0>  <td > " : " <tr>  <td > ";
    int len = std::snprintf(buf, sizeof buf, "%lld. ", i);
    // The number comes before the indents, so buf is emptied into out here and then filled again
    // from its start.
    out.append(buf, static_cast<std::size_t>(len));
    for (std::int32_t d = 0; d < r.depth; ++d) out += kIndent;
    if (r.total == 0)
      len = std::snprintf(buf, sizeof buf, "block_%lld </td> <td > 0%% (0/0) </td> <td > %d/%d </td> <td > ", i,
                          r.hit, r.total);
    else
      len = std::snprintf(buf, sizeof buf, "block_%lld </td> <td > %.0f%% (%d/%d) </td> <td > %d/%d </td> <td > ",
                          i, percent(r.hit, r.total), r.hit, r.total, r.hit, r.total);
    len += bargraph_snprintf(buf + len, sizeof buf - len, r.hit, r.total);
    out.append(buf, static_cast<std::size_t>(len));
    out += " </td> </tr>\n";
  }
  out += kTail;
  return out;
}

namespace {

// Appends integers and fixed-point reals without a format string.
class Writer {
public:
  // Keeps a reference and no buffer of its own, so the string must outlive the Writer.
  explicit Writer(std::string &out) : out_(out) {}
  Writer &operator<<(std::string_view text) {
    out_ += text;
    return *this;
  }
  Writer &operator<<(long long x) {
    // The longest long long takes 20 characters with its sign, so to_chars cannot run out of room.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, x).ptr;
    out_.append(digits, end);
    return *this;
  }
  Writer &percent(double x) {
    // The largest finite double has 309 digits before the point, which fits. Precision 0 rounds as
    // %.0f does, so 72.5 becomes 72 in both renderers.
    char digits[400];
    const auto end = std::to_chars(digits, digits + sizeof digits, x, std::chars_format::fixed, 0).ptr;
    out_.append(digits, end);
    out_ += '%';
    return *this;
  }

private:
  std::string &out_;
};

} // namespace

std::string render_to_chars(std::size_t n) {
  std::string out(kHead);
  Writer w(out);
  for (std::size_t k = 0; k < n; ++k) {
    const auto i = static_cast<long long>(k + 1);
    const Row r = row(i);
    w << " <tr> " << kCellOpen;
    for (std::int32_t d = 0; d < r.depth; ++d) w << kIndent;
    w << "block_" << i << kCellClose << kCellOpen << r.hit << "/" << r.total << kCellClose
      << kCellOpen;
    if (r.total == 0)
      w << "&nbsp; 0%";
    else
      w.percent(percent(r.hit, r.total));
    w << kCellClose << kCellOpen;
    // The three bar cases of bargraph_snprintf split into two tests: the first writes the leading
    // &nbsp; and any blue image, the second any red image and the closing &nbsp;.
    const std::int32_t blue = blue_width(r.hit, r.total);
    if (blue <= 0)
      w << "&nbsp;";
    else
      w << "&nbsp;<img src=\"blue.gif\" width=" << blue << " height=\"6\" border=0>";
    if (blue < 50)
      w << "<img src=\"red.gif\" width=" << 50 - blue << " height=6 border=0>&nbsp;";
    else
      w << "&nbsp;";
    w << kCellClose << " </tr>\n";
  }
  // Appending to out directly keeps the order, because w has already written everything through to
  // it.
  out += kTail;
  return out;
}

} // namespace bench
