#include "coverage.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "files.h"
#include "inputs.h"
#include "readers/lcov.h"

namespace ht_cli {

namespace {

// A path for a message: printable, and at most 200 bytes of it.
std::string shown_path(std::string_view path) {
  constexpr std::size_t MOST = 200;
  // The cut counts raw bytes before printable runs, so it can fall inside a multi-byte character.
  return printable(path.substr(0, MOST)) + (path.size() > MOST ? "..." : "");
}

} // namespace

std::string coverage_stylesheet_shown() {
  // Less its comment, at its head.
  std::string_view style = coverage_stylesheet_text();
  if (style.starts_with("/*")) style.remove_prefix(std::min(style.size(), style.find("*/\n") + 3));
  return std::string(style);
}

std::string coverage_script_shown() {
  // Without its lines of comment, a fifth of it: those are for its readers here, not for
  // every page.
  const std::string_view script = coverage_script_text();
  std::string shown;
  for (std::size_t at = 0; at < script.size();) {
    const std::size_t end = std::min(script.find('\n', at), script.size() - 1) + 1;
    const std::string_view line = script.substr(at, end - at);
    const std::size_t code = line.find_first_not_of(' ');
    if (code == std::string_view::npos || !line.substr(code).starts_with("//")) shown += line;
    at = end;
  }
  return shown;
}

std::string coverage_page_head() {
  // Within the page, not files beside it: a summary written to standard output has them
  // too, and the summary and the folder pages are few.
  return "<style>\n" + coverage_stylesheet_shown() + "</style>\n<script>\n" + coverage_script_shown() +
         "</script>\n";
}

void check_counts_shown(const vxArray *data) {
  struct Beyond {
    const char *kind = nullptr;
    double count = 0;
  };
  // Gives the first kind whose total is over the limit; a null kind means that all three fit.
  const auto beyond = [](const vxArray *s, std::size_t i) {
    for (const char *kind : {"lines", "functions", "branches"}) {
      const double total = vorlan::element(vorlan::field(vorlan::field(s, i, kind), 0, "total"), 0);
      if (total > COVERAGE_MOST_SHOWN) return Beyond{kind, total};
    }
    return Beyond{};
  };
  const auto refuse = [](const Beyond &what, const std::string &whose) {
    char count[32];
    std::snprintf(count, sizeof count, "%.0f", what.count);
    throw CommandError("the coverage page cannot show the " + std::string(count) + " " + what.kind + " " + whose +
                       ": its ratio cells count up to " + std::to_string(static_cast<long>(COVERAGE_MOST_SHOWN)));
  };
  const vxArray *entries = vorlan::field(data, 0, "entries");
  // A folder is only remembered here, because a file later in the entries must be named before it.
  std::optional<std::pair<std::size_t, Beyond>> folder;
  for (std::size_t i = 0; i < vorlan::numel(entries); ++i) {
    const Beyond b = beyond(entries, i);
    if (b.kind == nullptr) continue;
    const std::string path = vorlan::text(vorlan::field(entries, i, "path"));
    // refuse always throws, so only folders get past this line.
    if (vorlan::element(vorlan::field(entries, i, "isFile"), 0) != 0) refuse(b, "of " + shown_path(path));
    if (!folder) folder.emplace(i, b);
  }
  if (folder) refuse(folder->second, "of " + shown_path(vorlan::text(vorlan::field(entries, folder->first, "path"))) + "/");
  if (const Beyond b = beyond(data, 0); b.kind != nullptr) refuse(b, "in all");
}

std::optional<double> parse_percent(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  // "50%" and "1e3" parse as 50 and 1 but stop before the end of the text; NaN fails both
  // comparisons, so the negated range test rejects it.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !(value >= 0 && value <= 100))
    return std::nullopt;
  return value;
}

// hit * 100 / total is worked out one decimal after another, by long division, as far as
// the percent has digits, in integers: the percent's text, not a double near it, is what
// the user asked for.
bool below_percent(double hit, double total, std::string_view percent) {
  if (!(total > 0) || !(hit >= 0)) return false;
  if (total > COVERAGE_MOST_SHOWN || hit > COVERAGE_MOST_SHOWN) // not shown, so never read; near enough
    return hit * 100 < parse_percent(percent).value_or(0) * total;
  const auto whole = static_cast<std::uint64_t>(total);
  std::uint64_t rest = static_cast<std::uint64_t>(hit) * 100; // below 2^39
  if (percent.starts_with('-')) percent.remove_prefix(1);     // "-0": 0, nothing is below it
  const std::size_t point = std::min(percent.find('.'), percent.size());
  // The whole part: at most 100 once leading zeros are skipped, as parse_percent checked.
  std::uint64_t wanted = 0;
  for (const char digit : percent.substr(0, point)) wanted = std::min<std::uint64_t>(wanted * 10 + (digit - '0'), 1000);
  const std::uint64_t got = rest / whole;
  if (got != wanted) return got < wanted;
  rest %= whole;
  for (const char digit : percent.substr(std::min(point + 1, percent.size()))) {
    rest *= 10; // below 10 * 2^31
    const std::uint64_t got_digit = rest / whole;
    rest %= whole;
    if (got_digit != static_cast<std::uint64_t>(digit - '0')) return got_digit < static_cast<std::uint64_t>(digit - '0');
  }
  return false; // equal to the percent as far as it goes, or above it
}

} // namespace ht_cli
