// Fuzz target: the tracefile reader (readers/lcov.h). Whatever it reads must print as
// notation, parse back and print the same again, and its entries must add up: depth
// first, each path its folder's and its name, hit at most total, a folder's counts the
// sums of its contents, the totals those of the top entries, the paths within their
// budget; no file's line, branch or function has a negative count. A tracefile read twice
// into one reader is merged with itself, which changes no count the value shows: it must
// give the value of one reading. A filter of files keeps the others' entries, in order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "vorlan/array.h"
#include "vorlan/errors.h"
#include "readers/lcov.h"
#include "vorlan/notation.h"

namespace {

constexpr const char *KINDS[] = {"lines", "functions", "branches"};

double count_of(const vxArray *s, std::size_t i, const char *kind, const char *which) {
  return vorlan::element(vorlan::field(vorlan::field(s, i, kind), 0, which), 0);
}

// The entries' structure and sums, and the paths' budget for `read_bytes` read.
void check_entries(const vxArray *value, std::size_t read_bytes, const std::string &printed) {
  const vxArray *entries = vorlan::field(value, 0, "entries");
  HT_FUZZ_CHECK(entries != nullptr, printed);
  const std::size_t n = vorlan::numel(entries);
  HT_FUZZ_CHECK(n <= vorlan::kLcovMaxEntries, printed);
  HT_FUZZ_CHECK(n <= read_bytes / vorlan::kLcovBytesPerEntry + vorlan::kLcovEntriesExtra, printed);
  // The folders open above the entry at hand: their index, path and the sums so far.
  struct Open {
    std::size_t at;
    std::string path;
    double sums[2 * 3] = {};
  };
  std::vector<Open> open;
  double totals[2 * 3] = {};
  std::size_t path_bytes = 0;
  const auto close = [&](const Open &folder) {
    for (std::size_t k = 0; k < 3; ++k) {
      HT_FUZZ_CHECK(count_of(entries, folder.at, KINDS[k], "hit") == folder.sums[2 * k] &&
                        count_of(entries, folder.at, KINDS[k], "total") == folder.sums[2 * k + 1],
                    "folder " + folder.path + " is not the sum of its contents\n" + printed);
    }
  };
  for (std::size_t i = 0; i < n; ++i) {
    const auto depth = static_cast<std::size_t>(vorlan::element(vorlan::field(entries, i, "depth"), 0));
    HT_FUZZ_CHECK(depth >= 1 && depth <= open.size() + 1, "entry " + std::to_string(i) + " out of order\n" + printed);
    while (open.size() >= depth) {
      close(open.back());
      open.pop_back();
    }
    const std::string name = vorlan::text(vorlan::field(entries, i, "name"));
    const std::string path = vorlan::text(vorlan::field(entries, i, "path"));
    const std::string folder = open.empty() ? "" : open.back().path;
    const std::string expected = folder.empty() ? name : folder == "/" ? "/" + name : folder + "/" + name;
    HT_FUZZ_CHECK(!name.empty() && path == expected, "path " + path + ", expected " + expected + "\n" + printed);
    path_bytes += path.size();
    double *sums = open.empty() ? totals : open.back().sums;
    for (std::size_t k = 0; k < 3; ++k) {
      const double hit = count_of(entries, i, KINDS[k], "hit"), total = count_of(entries, i, KINDS[k], "total");
      HT_FUZZ_CHECK(hit >= 0 && hit <= total, path + ": " + KINDS[k] + " hit beyond total\n" + printed);
      sums[2 * k] += hit;
      sums[2 * k + 1] += total;
    }
    // A folder's counts went into its folder's sums; its contents' go into its own.
    if (vorlan::element(vorlan::field(entries, i, "isFile"), 0) == 0) open.push_back({i, path});
  }
  while (!open.empty()) {
    close(open.back());
    open.pop_back();
  }
  for (std::size_t k = 0; k < 3; ++k)
    HT_FUZZ_CHECK(count_of(value, 0, KINDS[k], "hit") == totals[2 * k] &&
                      count_of(value, 0, KINDS[k], "total") == totals[2 * k + 1],
                  std::string("the totals of ") + KINDS[k] + " are not those of the top entries\n" + printed);
  HT_FUZZ_CHECK(path_bytes <= vorlan::kLcovPathBytesPerByte * read_bytes + vorlan::kLcovPathBytesExtra,
                std::to_string(path_bytes) + " bytes of paths\n" + printed);
}

// True when no number in the text has more than 12 digits: every sum of its counts is
// then exact in a double, whatever the order of adding.
bool counts_are_small(std::string_view text) {
  std::size_t run = 0;
  for (const char c : text) {
    run = c >= '0' && c <= '9' ? run + 1 : 0;
    if (run > 12) return false;
  }
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  vorlan::LcovReader once;
  vorlan::ArrayPtr value;
  try {
    once.read(text, "fuzz.info");
    value = once.value();
  } catch (const vorlan::NotationError &) {
    return 0;
  }
  ht_fuzz::check_round_trip(value);
  // Negative counts are read as 0, record by record: no sum of them is below 0.
  for (const std::size_t k : once.file_order()) {
    const vorlan::LcovFile f = once.file(k);
    for (const auto &line : f.lines) HT_FUZZ_CHECK(line.count >= 0, "a negative count of line " + std::to_string(line.line));
    for (const auto &branch : f.branches)
      HT_FUZZ_CHECK(branch.taken >= 0, "a negative count of a branch of line " + std::to_string(branch.line));
    for (const auto &function : f.functions)
      HT_FUZZ_CHECK(function.calls >= 0, "a negative count of a function of line " + std::to_string(function.line));
  }
  std::string printed;
  try {
    printed = vorlan::to_notation(value.get());
  } catch (const vorlan::HostError &) {
    printed.clear(); // an array the notation has no form for: checked without a printout
  }
  check_entries(value.get(), size, printed);

  // A filter keeps what it keeps as if the rest were not there: the files whose path
  // does not end in a, b or c (all the spellings of one file end as its name does), in
  // entries that add up as well.
  vorlan::LcovReader filtered;
  filtered.set_filter({}, {"*[a-c]"});
  try {
    filtered.read(text, "fuzz.info");
  } catch (const vorlan::NotationError &e) {
    ht_fuzz::check_failed("the tracefile reads with a filter", std::string(e.what()) + "\n" + printed);
  }
  std::vector<std::string_view> kept, expected;
  for (const std::size_t k : once.file_order()) {
    const std::string_view source = once.file(k).source;
    if (source.back() < 'a' || source.back() > 'c') expected.push_back(source);
  }
  for (const std::size_t k : filtered.file_order()) kept.push_back(filtered.file(k).source);
  HT_FUZZ_CHECK(kept == expected, "the filter kept other files\n" + printed);
  if (!kept.empty()) check_entries(filtered.value().get(), size, printed);

  if (printed.empty() || !counts_are_small(text)) return 0;
  vorlan::LcovReader twice;
  try {
    twice.read(text, "fuzz.info");
    twice.read(text, "fuzz.info");
  } catch (const vorlan::NotationError &e) {
    ht_fuzz::check_failed("the tracefile reads twice", std::string(e.what()) + "\n" + printed);
  }
  const std::string merged = vorlan::to_notation(twice.value().get());
  HT_FUZZ_CHECK(merged == printed, "once: " + printed + "\ntwice: " + merged);
  return 0;
}
