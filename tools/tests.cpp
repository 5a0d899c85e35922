#include "tests.h"

#include <charconv>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <new>

#include "inputs.h"
#include "readers/junit.h"

namespace ht_cli {

namespace {

// A number of seconds as the report shows it, with three decimals: what the host's
// sprintf('%.3f', x) writes (NaN, Inf and -Inf included). From 10^15 seconds on (some
// 30 million years, where a double no longer holds the thousandths) in exponent form,
// 1.000e+15: a time of 1e308 would be written with 309 digits.
std::string time_text(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-Inf" : "Inf";
  constexpr double kExponentFrom = 1e15;
  char buf[64];
  const std::to_chars_result r =
      std::fabs(x) >= kExponentFrom ? std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 3)
                                    : std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 3);
  return std::string(buf, r.ptr);
}

// Adds field `name` to the structure array `s` and sets it in every element from
// `make(i)`.
template <class Make> void add_field(vxArray *s, std::string_view name, Make make) {
  const std::size_t k = vorlan::add_field(s, name);
  for (std::size_t i = 0, n = vorlan::numel(s); i < n; ++i) vorlan::set_field_at_index(s, i, k, make(i));
}

bool is_failing(const vxArray *cases, std::size_t i) {
  const std::string status = vorlan::text(vorlan::field(cases, i, "status"));
  return status == "failed" || status == "error";
}

} // namespace

vorlan::ArrayPtr read_test_results(const std::vector<std::string> &paths, bool failures_only,
                                   std::size_t max_bytes) {
  vorlan::JunitReader reader;
  read_into(reader, paths, max_bytes);
  vorlan::ArrayPtr data = reader.take_value();
  // What the report's rows show, made here once rather than by host functions per row.
  auto time_of = [](const vxArray *s) {
    return [s](std::size_t i) { return vorlan::make_string(time_text(vorlan::element(vorlan::field(s, i, "time"), 0))); };
  };
  vxArray *suites = vorlan::field(data.get(), 0, "suites");
  for (std::size_t i = 0, n = vorlan::numel(suites); i < n; ++i) {
    vxArray *cases = vorlan::field(suites, i, "cases");
    add_field(cases, "failing", [cases](std::size_t k) { return vorlan::make_logical(is_failing(cases, k)); });
    add_field(cases, "timeText", time_of(cases));
  }
  add_field(suites, "timeText", time_of(suites));
  add_field(data.get(), "timeText", time_of(data.get()));
  vorlan::set_field(data.get(), 0, "failuresOnly", vorlan::make_logical(failures_only));
  return data;
}

std::string tests_header(std::string_view title, const std::vector<std::string> &paths, std::string_view date,
                         const vxArray *data) {
  const auto count = [data](const char *name) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", vorlan::element(vorlan::field(data, 0, name), 0));
    return std::string(text);
  };
  std::string html = "<h1>";
  append_html_escaped(html, title);
  html += "</h1>\n<p>";
  html += "Results: ";
  for (std::size_t k = 0; k < paths.size(); ++k) {
    if (k > 0) html += ", ";
    append_html_escaped(html, paths[k] == "-" ? "standard input" : paths[k]);
  }
  html += "<br>\nDate: ";
  append_html_escaped(html, date);
  html += "</p>\n<p>";
  const std::string tests = count("tests"), errors = count("errors");
  html += tests + (tests == "1" ? " test: " : " tests: ");
  html += count("passed") + " passed, " + count("failed") + " failed, ";
  html += errors + (errors == "1" ? " error, " : " errors, ");
  html += count("skipped") + " skipped; ";
  html += time_text(vorlan::element(vorlan::field(data, 0, "time"), 0));
  html += " s</p>\n";
  return html;
}

namespace {

constexpr const char *TOTALS[] = {"tests", "passed", "failed", "errors", "skipped"};

std::string count_text(const vxArray *data, const char *name) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", vorlan::element(vorlan::field(data, 0, name), 0));
  return text;
}

} // namespace

std::string tests_summary_text(const vxArray *data) {
  std::string text = "Summary of test results:\n";
  for (const char *name : TOTALS) {
    text += "  ";
    text += name;
    text.append(11 - std::strlen(name), '.'); // as lcov pads its names
    text += ": ";
    text += count_text(data, name);
    text += '\n';
  }
  return text;
}

std::string tests_summary_markdown(const vxArray *data, std::string_view title) {
  std::string text = markdown_heading(title) + "\n| tests | passed | failed | errors | skipped |\n|--:|--:|--:|--:|--:|\n|";
  for (const char *name : TOTALS) {
    text += ' ';
    text += count_text(data, name);
    text += " |";
  }
  return text + "\n\n";
}

} // namespace ht_cli
