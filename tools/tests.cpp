#include "tests.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>
#include <unordered_map>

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

// The id of a test's row on the page: its suite's number and its own among the rows
// of that suite, as the template's loop counters give them.
std::string anchor_of(std::size_t suite, std::size_t row) {
  std::string id = "t";
  id.append(std::to_string(suite + 1)).append("-").append(std::to_string(row + 1));
  return id;
}

// Whether a test's class says more than its suite and its name do: not GoogleTest's and
// Surefire's (the suite's name), CTest's (the test's name), nor mocha's (the test's
// title, which its name, the suite's title and then the test's, holds).
bool class_says_more(std::string_view classname, std::string_view suite, std::string_view name) {
  return !classname.empty() && classname != suite && name.find(classname) == std::string_view::npos;
}

bool is_failing(std::string_view status) { return status == "failed" || status == "error"; }

std::string text_field(const vxArray *s, std::size_t i, const char *name) {
  return vorlan::text(vorlan::field(s, i, name));
}

// The lines of `text`, each without its line break and the blanks around it.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// Whether a line names a place in a source file, "name.ext:LINE" somewhere in it: where
// GoogleTest ("format-test.cc:545: Failure"), go test ("parse_test.go:12: got 1") and
// pytest ("test_sample.py:9: AssertionError") say what went wrong.
bool names_a_place(std::string_view line) {
  for (std::size_t colon = line.find(':'); colon != std::string_view::npos; colon = line.find(':', colon + 1)) {
    if (colon + 1 >= line.size() || line[colon + 1] < '0' || line[colon + 1] > '9') continue;
    // Before the colon: a file name with an extension of letters.
    std::size_t k = colon;
    while (k > 0 && std::isalnum(static_cast<unsigned char>(line[k - 1])) != 0) --k;
    if (k == colon || k == 0 || line[k - 1] != '.') continue;
    if (std::isalpha(static_cast<unsigned char>(line[k])) == 0) continue;
    // Not a stack frame's "(file.js:4:30)" nor a URL: those say where, not why.
    if (line.find("at ") == 0 || line.find("://") != std::string_view::npos) continue;
    return true;
  }
  return false;
}

// Whether a line says only where, "mixed_test.cpp:3" (GoogleTest's messages begin so).
bool place_alone(std::string_view line) {
  const std::size_t colon = line.rfind(':');
  return names_a_place(line) && colon != std::string_view::npos &&
         line.find_first_not_of("0123456789", colon + 1) == std::string_view::npos;
}

bool says_why(std::string_view line) {
  static constexpr std::string_view WORDS[] = {"error", "fail", "assert", "expected", "panic", "exception", "timeout",
                                               "timed out"};
  std::string lower(line);
  for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // go test's and GoogleTest's own lines of a run say that, not why.
  if (lower.starts_with("=== run") || lower.starts_with("--- fail") || lower.starts_with("[  failed  ]") ||
      lower.starts_with("[ run"))
    return false;
  for (const std::string_view w : WORDS)
    if (lower.find(w) != std::string::npos) return true;
  return false;
}

// At most `most` bytes of `text`, cut at a character's start, "..." where cut.
std::string shortened(std::string_view text, std::size_t most) {
  if (text.size() <= most) return std::string(text);
  std::size_t n = most;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return std::string(text.substr(0, n)) + "...";
}

constexpr std::size_t kReasonBytes = 300;

// Line i of `lines`, and where it only says "Failure" (GoogleTest's "file.cc:545:
// Failure", "unknown file: Failure" for an exception) or names the place alone, the
// next line that is not empty after it.
std::string with_next(const std::vector<std::string_view> &lines, std::size_t i) {
  std::string reason(lines[i]);
  if (reason.ends_with("Failure") || place_alone(reason))
    for (std::size_t k = i + 1; k < lines.size(); ++k)
      if (!lines[k].empty()) {
        reason.append(" ").append(lines[k]);
        break;
      }
  return shortened(reason, kReasonBytes);
}

// The lines of a failing test's texts that say why it failed, for a message that says
// nothing (CTest writes message="", gotestsum message="Failed"): the first line that
// names a source file's line; else the first line that speaks of an error, a failure,
// an assertion or what was expected; either with the line after it where it says no
// more than where (with_next); else the first line of the text.
std::string stand_in_reason(std::initializer_list<std::string_view> texts) {
  for (const std::string_view text : texts) {
    const std::vector<std::string_view> lines = lines_of(text);
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (names_a_place(lines[i])) return with_next(lines, i);
  }
  for (const std::string_view text : texts) {
    const std::vector<std::string_view> lines = lines_of(text);
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (says_why(lines[i])) return with_next(lines, i);
  }
  for (const std::string_view text : texts)
    for (const std::string_view line : lines_of(text))
      if (!line.empty()) return shortened(line, kReasonBytes);
  return {};
}

// What the row of a test says after its status: a failing test's message, or where it
// says nothing, the lines that stand in for it; a skipped test's reason.
std::string reason_of(const vxArray *cases, std::size_t i, std::string_view status) {
  const std::string message = text_field(cases, i, "message");
  // A flaky test says why its failed runs failed.
  const bool flaky = vorlan::element(vorlan::field(cases, i, "flaky"), 0) != 0;
  if (is_failing(status) || flaky) {
    std::string_view m = message;
    while (!m.empty() && (m.back() == ' ' || m.back() == '\n' || m.back() == '.')) m.remove_suffix(1);
    if (!m.empty() && m != "Failed" && m != "failed" && m != "FAILED") return message;
    const std::string text = text_field(cases, i, "text"), out = text_field(cases, i, "systemOut"),
                      err = text_field(cases, i, "systemErr");
    std::string reason = stand_in_reason({text, out, err});
    return reason.empty() ? message : reason;
  }
  if (status == "skipped") {
    // gotestsum writes what go test printed as the message: the line that says why.
    if (message.find('\n') != std::string::npos) return stand_in_reason({message});
    if (message.empty() || message == "true") { // node writes message="true" for a todo
      const std::string text = text_field(cases, i, "text");
      for (const std::string_view line : lines_of(text))
        if (!line.empty()) return shortened(line, kReasonBytes);
    }
    return message == "true" ? std::string() : message;
  }
  return {};
}

// What a test's row says before its name: its class where that says more than its
// suite and its name do (pytest's module, a Python class), "test_sample › ".
std::string context_of(const vxArray *cases, std::size_t i, std::string_view suite) {
  const std::string classname = text_field(cases, i, "classname");
  if (!class_says_more(classname, suite, text_field(cases, i, "name"))) return {};
  return classname + " \u203A ";
}

// And after it: its file and line, " (format-test.cc:545)", where the runner gives them.
std::string place_of(const vxArray *cases, std::size_t i) {
  const std::string file = text_field(cases, i, "file");
  if (file.empty()) return {};
  std::string place = " (" + file;
  const double line = vorlan::element(vorlan::field(cases, i, "line"), 0);
  if (line >= 1 && line < 1e15) {
    char text[32];
    std::snprintf(text, sizeof text, ":%.0f", line);
    place += text;
  }
  return place + ")";
}

// A test as its row names it: the two around its name.
std::string label_of(const vxArray *cases, std::size_t i, std::string_view suite) {
  return context_of(cases, i, suite) + text_field(cases, i, "name") + place_of(cases, i);
}

// The first line of a text, at most 200 bytes of it; where it only says where
// (GoogleTest's messages begin with "file.cpp:3"), with the line after it.
std::string first_line(std::string_view text) {
  const std::vector<std::string_view> lines = lines_of(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    std::string line(lines[i]);
    if ((place_alone(line) || line == "unknown file") && i + 1 < lines.size() && !lines[i + 1].empty())
      line.append(": ").append(lines[i + 1]);
    return shortened(line, 200);
  }
  return {};
}

// What a test of the new run is, compared with the earlier one: the changes in the order
// the header counts them.
constexpr const char *CHANGES[] = {"new failure", "still failing", "fixed", "added", "removed"};
constexpr std::size_t kListedRemoved = 100;
constexpr std::size_t kNoChange = 5;

// The key that tells a test of one run from another's: its suite, class and name.
std::string test_key(std::string_view suite, std::string_view classname, std::string_view name) {
  std::string key(suite);
  key.append(1, '\0').append(classname).append(1, '\0').append(name);
  return key;
}

// The key as the header names the test, "suite › class › name".
std::string key_name(std::string_view key) {
  const std::size_t a = key.find('\0'), b = key.find('\0', a + 1);
  const std::string_view suite = key.substr(0, a), classname = key.substr(a + 1, b - a - 1), name = key.substr(b + 1);
  std::string out(suite);
  if (class_says_more(classname, suite, name)) out.append(" \u203A ").append(classname);
  return out.append(" \u203A ").append(name);
}

// How many failing tests have their texts open on the page.
constexpr std::size_t kOpenFailures = 10;

} // namespace

TestReport read_test_results(const std::vector<std::string> &paths, const TestsSettings &settings,
                             std::size_t max_bytes) {
  TestReport report;
  // The earlier run, read first and let go of but for its tests' keys: whether each
  // failed, and whether the new run has it.
  struct Earlier {
    bool failing;
    bool seen = false;
  };
  std::unordered_map<std::string, Earlier> earlier;
  std::vector<std::string> earlier_order;
  if (!settings.baselines.empty()) {
    vorlan::JunitReader base;
    read_into(base, settings.baselines, max_bytes);
    const vorlan::ArrayPtr value = base.take_value();
    const vxArray *suites = vorlan::field(value.get(), 0, "suites");
    for (std::size_t i = 0, m = vorlan::numel(suites); i < m; ++i) {
      const vxArray *cases = vorlan::field(suites, i, "cases");
      const std::string suite = text_field(suites, i, "name");
      for (std::size_t k = 0, c = vorlan::numel(cases); k < c; ++k) {
        std::string key = test_key(suite, text_field(cases, k, "classname"), text_field(cases, k, "name"));
        const auto [at, fresh] = earlier.try_emplace(key, Earlier{is_failing(text_field(cases, k, "status"))});
        if (fresh) earlier_order.push_back(std::move(key));
        else at->second.failing = is_failing(text_field(cases, k, "status")); // the later run of it
      }
    }
    report.baselines = settings.baselines;
    report.changes.assign(5, 0);
  }
  vorlan::JunitReader reader;
  read_into(reader, paths, max_bytes);
  report.data = reader.take_value();
  vxArray *data = report.data.get();
  for (const char *name : {"tests", "passed", "failed", "errors", "skipped", "flaky"})
    report.totals.push_back(vorlan::element(vorlan::field(data, 0, name), 0));
  report.time = vorlan::element(vorlan::field(data, 0, "time"), 0);

  vxArray *suites = vorlan::field(data, 0, "suites");
  // Each test compared with the earlier run, in file order and before --failures-only
  // lets any go: a test of a key the earlier run had once is added when there twice.
  std::vector<std::vector<std::size_t>> compared;
  if (!settings.baselines.empty()) {
    for (std::size_t i = 0, m = vorlan::numel(suites); i < m; ++i) {
      const vxArray *cases = vorlan::field(suites, i, "cases");
      const std::string suite = text_field(suites, i, "name");
      std::vector<std::size_t> &of_suite = compared.emplace_back();
      for (std::size_t k = 0, c = vorlan::numel(cases); k < c; ++k) {
        const bool now = is_failing(text_field(cases, k, "status"));
        const auto at = earlier.find(test_key(suite, text_field(cases, k, "classname"), text_field(cases, k, "name")));
        std::size_t change = 3; // added
        if (at != earlier.end() && !at->second.seen) {
          at->second.seen = true;
          change = now ? (at->second.failing ? 1 : 0) : (at->second.failing ? 2 : kNoChange);
        }
        if (change != kNoChange) report.changes[change] += 1;
        of_suite.push_back(change);
      }
    }
    // The earlier run's tests that this one has not, and so no row: named in the header.
    for (const std::string &key : earlier_order) {
      if (earlier.at(key).seen) continue;
      report.changes[4] += 1;
      if (report.removed.size() < kListedRemoved) report.removed.push_back(key_name(key));
    }
  }

  // Suites with a failing test first, each group in file order: what went wrong is at
  // the top of the table. With --failures-only, only those, with only their failing tests.
  const std::size_t n = vorlan::numel(suites);
  std::vector<std::size_t> order, rest;
  for (std::size_t i = 0; i < n; ++i) {
    const double bad = vorlan::element(vorlan::field(suites, i, "failed"), 0) +
                       vorlan::element(vorlan::field(suites, i, "errors"), 0);
    (bad > 0 ? order : rest).push_back(i);
  }
  if (!settings.failures_only) order.insert(order.end(), rest.begin(), rest.end());
  if (order.size() != n || !rest.empty()) {
    bool moved = order.size() != n;
    for (std::size_t i = 0; i < order.size() && !moved; ++i) moved = order[i] != i;
    if (moved) {
      if (!compared.empty()) {
        std::vector<std::vector<std::size_t>> in_order;
        for (const std::size_t i : order) in_order.push_back(std::move(compared[i]));
        compared = std::move(in_order);
      }
      vorlan::ArrayPtr sorted = vorlan::take_elements(suites, order);
      vorlan::set_field(data, 0, "suites", std::move(sorted));
      suites = vorlan::field(data, 0, "suites");
    }
  }

  // A big run's passed tests are folded, a line each, under their suite's row rather
  // than a row each: a row takes some twenty elements, which a browser lays out one by
  // one (9,000 rows took it 8 times as long to show as a plain list of the tests).
  const bool fold = settings.fold_passed_from > 0 && report.totals[0] >= static_cast<double>(settings.fold_passed_from);
  report.folded = fold;
  // Whether a test has a row of its own on the page.
  const auto has_row = [&](const vxArray *cases, std::size_t k) {
    const std::string status = text_field(cases, k, "status");
    if (settings.failures_only) return is_failing(status);
    return !fold || status != "passed" || vorlan::element(vorlan::field(cases, k, "flaky"), 0) != 0;
  };

  // The slowest tests of them all, longest first (ties in page order), named before
  // --failures-only lets the passed ones go.
  if (settings.slowest > 0) {
    struct Slow {
      double time;
      std::size_t suite, index;
    };
    std::vector<Slow> slow;
    for (std::size_t i = 0, m = vorlan::numel(suites); i < m; ++i) {
      const vxArray *cases = vorlan::field(suites, i, "cases");
      for (std::size_t k = 0, c = vorlan::numel(cases); k < c; ++k) {
        const double t = vorlan::element(vorlan::field(cases, k, "time"), 0);
        if (t > 0) slow.push_back({t, i, k}); // a test that took no time is not slow
      }
    }
    const std::size_t most = std::min(settings.slowest, slow.size());
    std::partial_sort(slow.begin(), slow.begin() + static_cast<std::ptrdiff_t>(most), slow.end(),
                      [](const Slow &a, const Slow &b) {
                        if (a.time != b.time) return a.time > b.time;
                        return a.suite != b.suite ? a.suite < b.suite : a.index < b.index;
                      });
    std::unordered_map<std::size_t, std::vector<std::size_t>> row_numbers; // of the suites named below
    for (std::size_t r = 0; r < most; ++r) {
      const Slow &t = slow[r];
      const vxArray *cases = vorlan::field(suites, t.suite, "cases");
      const std::string suite = text_field(suites, t.suite, "name");
      std::string status = text_field(cases, t.index, "status");
      if (vorlan::element(vorlan::field(cases, t.index, "flaky"), 0) != 0) status = "flaky";
      // The row's number among those the page shows of its suite, counted once a suite.
      auto [rows, fresh] = row_numbers.try_emplace(t.suite);
      if (fresh) {
        std::size_t row = 0;
        for (std::size_t k = 0, c = vorlan::numel(cases); k < c; ++k) {
          rows->second.push_back(row);
          row += has_row(cases, k) ? 1 : 0;
        }
      }
      std::string name = suite;
      name.append(" \u203A ").append(label_of(cases, t.index, suite));
      report.slowest.push_back({std::move(name), status, time_text(t.time),
                                has_row(cases, t.index) ? anchor_of(t.suite, rows->second[t.index]) : std::string()});
    }
  }

  // What the report's rows show, made here once rather than by host functions per row.
  auto time_of = [](const vxArray *s) {
    return [s](std::size_t i) { return vorlan::make_string(time_text(vorlan::element(vorlan::field(s, i, "time"), 0))); };
  };
  std::size_t opened = 0;
  for (std::size_t i = 0, m = vorlan::numel(suites); i < m; ++i) {
    vxArray *cases = vorlan::field(suites, i, "cases");
    const std::string suite = text_field(suites, i, "name");
    std::vector<std::size_t> kept; // the cases kept, by their numbers before; empty: all
    std::string folded_text;        // the passed tests folded under the suite's row
    double folded = 0;
    if (settings.failures_only || fold) {
      std::vector<std::size_t> keep;
      for (std::size_t k = 0, c = vorlan::numel(cases); k < c; ++k) {
        if (has_row(cases, k)) {
          keep.push_back(k);
        } else if (fold) {
          // A line each: the name as its row would say it, and the time.
          if (!folded_text.empty()) folded_text += '\n';
          folded_text.append(time_text(vorlan::element(vorlan::field(cases, k, "time"), 0)))
              .append("  ")
              .append(label_of(cases, k, suite));
          folded += 1;
        }
      }
      if (keep.size() != vorlan::numel(cases)) {
        vorlan::set_field(suites, i, "cases", vorlan::take_elements(cases, keep));
        cases = vorlan::field(suites, i, "cases");
        kept = std::move(keep);
      }
    }
    std::vector<std::string> contexts, places, reasons, changes;
    const std::size_t c = vorlan::numel(cases);
    std::vector<bool> failing(c), open(c);
    for (std::size_t k = 0; k < c; ++k) {
      const std::string status = text_field(cases, k, "status");
      contexts.push_back(context_of(cases, k, suite));
      places.push_back(place_of(cases, k));
      reasons.push_back(reason_of(cases, k, status));
      failing[k] = is_failing(status);
      const std::size_t change = compared.empty() ? kNoChange : compared[i][kept.empty() ? k : kept[k]];
      changes.emplace_back(change == kNoChange ? "" : CHANGES[change]);
      if (failing[k]) {
        open[k] = opened++ < kOpenFailures;
        std::string name = suite;
        const std::string classname = text_field(cases, k, "classname");
        if (class_says_more(classname, suite, text_field(cases, k, "name")))
          name.append(" \u203A ").append(classname);
        name.append(" \u203A ").append(text_field(cases, k, "name"));
        report.failing.push_back({std::move(name), status, first_line(reasons.back()), anchor_of(i, k), changes.back()});
      }
    }
    add_field(cases, "failing", [&](std::size_t k) { return vorlan::make_logical(failing[k]); });
    add_field(cases, "timeText", time_of(cases));
    add_field(cases, "context", [&](std::size_t k) { return vorlan::make_string(contexts[k]); });
    add_field(cases, "place", [&](std::size_t k) { return vorlan::make_string(places[k]); });
    add_field(cases, "reason", [&](std::size_t k) { return vorlan::make_string(reasons[k]); });
    add_field(cases, "open", [&](std::size_t k) { return vorlan::make_logical(open[k]); });
    add_field(cases, "change", [&](std::size_t k) { return vorlan::make_string(changes[k]); });
    vorlan::set_field(suites, i, "passedFolded", vorlan::make_scalar(folded));
    vorlan::set_field(suites, i, "passedText", vorlan::make_string(folded_text));
  }
  if (vorlan::numel(suites) == 0) { // the fields are there all the same, for a template
    vorlan::add_field(suites, "passedFolded");
    vorlan::add_field(suites, "passedText");
  }

  add_field(suites, "timeText", time_of(suites));
  add_field(data, "timeText", time_of(data));
  vorlan::set_field(data, 0, "failuresOnly", vorlan::make_logical(settings.failures_only));
  return report;
}

namespace {

std::string count_text(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", x);
  return text;
}

// "1 new failure, 2 still failing, 3 fixed, 0 added, 1 removed".
std::string changes_text(const TestReport &report) {
  static constexpr const char *ONE[] = {" new failure", " still failing", " fixed", " added", " removed"};
  static constexpr const char *MANY[] = {" new failures", " still failing", " fixed", " added", " removed"};
  std::string text;
  for (std::size_t k = 0; k < 5; ++k) {
    if (k > 0) text += ", ";
    text += count_text(report.changes[k]);
    text += report.changes[k] == 1 ? ONE[k] : MANY[k];
  }
  return text;
}

// The failing tests the header and the Markdown summary list; the rest are said in a
// number: the table holds them all.
constexpr std::size_t kListedFailures = 100;

} // namespace

std::string tests_page_head() {
  // Within the page, as coverage has its own: a long line of a text wraps rather than
  // widen the table, and a long text scrolls in its own box.
  return "<style>\n"
         "details pre { white-space: pre-wrap; overflow-wrap: anywhere; max-height: 30em; overflow: auto; "
         "margin: 0.25em 0; }\n"
         "ol.failing { margin-top: 0.25em; }\n"
         "table.slowest td { padding: 0 0.5em; }\n"
         "</style>\n";
}

std::string tests_header(std::string_view title, const std::vector<std::string> &paths, std::string_view date,
                         const TestReport &report) {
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
  const std::string tests = count_text(report.totals[0]), errors = count_text(report.totals[3]);
  html += tests + (tests == "1" ? " test: " : " tests: ");
  html += count_text(report.totals[1]) + " passed, " + count_text(report.totals[2]) + " failed, ";
  html += errors + (errors == "1" ? " error, " : " errors, ");
  html += count_text(report.totals[4]) + " skipped";
  if (report.totals[5] > 0) html += ", " + count_text(report.totals[5]) + " flaky";
  html += "; ";
  html += time_text(report.time);
  html += " s</p>\n";
  if (report.folded)
    html += "<p>The passed tests are listed, folded, under their suites' rows.</p>\n";
  if (!report.baselines.empty()) {
    html += "<p>Compared with ";
    for (std::size_t k = 0; k < report.baselines.size(); ++k) {
      if (k > 0) html += ", ";
      append_html_escaped(html, report.baselines[k] == "-" ? "standard input" : report.baselines[k]);
    }
    html += ": " + changes_text(report) + "</p>\n";
    if (!report.removed.empty()) {
      html += "<details><summary>Removed tests</summary>\n<ul class=\"removed\">\n";
      for (const std::string &name : report.removed) {
        html += "<li>";
        append_html_escaped(html, name);
        html += "</li>\n";
      }
      html += "</ul>\n";
      if (report.changes[4] > static_cast<double>(report.removed.size()))
        html += "<p>and " + count_text(report.changes[4] - static_cast<double>(report.removed.size())) + " more</p>\n";
      html += "</details>\n";
    }
  }
  if (!report.failing.empty()) {
    html += "<h2>Failing tests</h2>\n<ol class=\"failing\">\n";
    for (std::size_t k = 0; k < report.failing.size() && k < kListedFailures; ++k) {
      const ListedTest &t = report.failing[k];
      html += "<li><a href=\"#" + t.anchor + "\">";
      append_html_escaped(html, t.name);
      html += "</a> <b>" + t.status + "</b>";
      if (!t.change.empty()) html += " (" + t.change + ")";
      if (!t.line.empty()) {
        html += ": ";
        append_html_escaped(html, t.line);
      }
      html += "</li>\n";
    }
    html += "</ol>\n";
    if (report.failing.size() > kListedFailures)
      html += "<p>and " + std::to_string(report.failing.size() - kListedFailures) + " more, in the table</p>\n";
  }
  if (!report.slowest.empty()) {
    html += "<h2>Slowest tests</h2>\n<table class=\"slowest\">\n<tr><th>Time (s)</th><th>Test</th><th>Result</th></tr>\n";
    for (const ListedTest &t : report.slowest) {
      html += "<tr><td align=right>" + t.line + "</td><td>";
      if (!t.anchor.empty()) html += "<a href=\"#" + t.anchor + "\">";
      append_html_escaped(html, t.name);
      if (!t.anchor.empty()) html += "</a>";
      html += "</td><td>" + t.status + "</td></tr>\n";
    }
    html += "</table>\n";
  }
  return html;
}

namespace {

constexpr const char *TOTALS[] = {"tests", "passed", "failed", "errors", "skipped", "flaky"};

} // namespace

std::string tests_summary_text(const TestReport &report) {
  // One line, which a CI log shows whole: "tests: 7, passed: 3, failed: 1, ...".
  std::string text;
  for (std::size_t k = 0; k < 6; ++k) {
    if (k > 0) text += ", ";
    text += TOTALS[k];
    text += ": ";
    text += count_text(report.totals[k]);
  }
  return text + '\n';
}

namespace {

// A text in a Markdown list item: its markup characters escaped with backslashes, so
// that a test's name or message shows as written and links or tables none.
std::string markdown_text(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (std::strchr("\\`*_{}[]<>()#+-.!|~", c) != nullptr && c != '\0') out += '\\';
    out += c;
  }
  return out;
}

} // namespace

std::string tests_summary_markdown(const TestReport &report, std::string_view title) {
  std::string text = markdown_heading(title) +
                     "\n| tests | passed | failed | errors | skipped | flaky |\n|--:|--:|--:|--:|--:|--:|\n|";
  for (std::size_t k = 0; k < 6; ++k) {
    text += ' ';
    text += count_text(report.totals[k]);
    text += " |";
  }
  text += "\n\n";
  if (!report.baselines.empty()) text += "Compared with the baseline: " + changes_text(report) + "\n\n";
  if (!report.failing.empty()) {
    text += "Failing tests:\n\n";
    for (std::size_t k = 0; k < report.failing.size() && k < kListedFailures; ++k) {
      const ListedTest &t = report.failing[k];
      text += "- " + markdown_text(t.name) + " **" + t.status + "**";
      if (!t.change.empty()) text += " (" + t.change + ")";
      if (!t.line.empty()) text += ": " + markdown_text(t.line);
      text += '\n';
    }
    if (report.failing.size() > kListedFailures)
      text += "- and " + std::to_string(report.failing.size() - kListedFailures) + " more\n";
    text += '\n';
  }
  return text;
}

std::optional<std::vector<std::string>> parse_fail_on(std::string_view list) {
  static constexpr std::string_view KNOWN[] = {"failed", "error", "flaky", "empty", "new-failure"};
  std::vector<std::string> out;
  for (std::size_t at = 0; at <= list.size();) {
    std::size_t end = list.find(',', at);
    if (end == std::string_view::npos) end = list.size();
    const std::string_view word = list.substr(at, end - at);
    if (std::find(std::begin(KNOWN), std::end(KNOWN), word) == std::end(KNOWN)) return std::nullopt;
    if (std::find(out.begin(), out.end(), word) == out.end()) out.emplace_back(word);
    at = end + 1;
  }
  return out;
}

std::string tests_gate_failures(const TestReport &report, const std::vector<std::string> &fail_on) {
  std::vector<std::string> held;
  const auto tests = [](double n, const char *one, const char *many) { return count_text(n) + (n == 1 ? one : many); };
  for (const std::string &gate : fail_on) {
    if (gate == "failed" && report.totals[2] > 0) held.push_back(tests(report.totals[2], " test failed", " tests failed"));
    if (gate == "error" && report.totals[3] > 0) held.push_back(tests(report.totals[3], " test erred", " tests erred"));
    if (gate == "new-failure" && !report.changes.empty() && report.changes[0] > 0)
      held.push_back(tests(report.changes[0], " new failure", " new failures"));
    if (gate == "flaky" && report.totals[5] > 0)
      held.push_back(tests(report.totals[5], " test was flaky", " tests were flaky"));
    if (gate == "empty" && report.totals[0] - report.totals[4] <= 0)
      held.push_back(report.totals[0] == 0 ? "no test" : "no test ran");
  }
  if (held.empty()) return {};
  std::string text = "html-table: --fail-on ";
  for (std::size_t k = 0; k < fail_on.size(); ++k) text.append(k > 0 ? "," : "").append(fail_on[k]);
  text += ": ";
  for (std::size_t k = 0; k < held.size(); ++k) text.append(k > 0 ? ", " : "").append(held[k]);
  return text + "\n";
}

} // namespace ht_cli
