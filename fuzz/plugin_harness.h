// What the two plug-in fuzz targets share: html_table.so loaded once through our host,
// fixed options and a fixed check call, the checks every call must pass, and a budget
// that keeps a fuzz input from asking for a table of millions of cells (loops have no
// limit by design, so a big count is a slow input, not a finding).
#ifndef HT_FUZZ_PLUGIN_HARNESS_H
#define HT_FUZZ_PLUGIN_HARNESS_H

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_check.h"
#include "vorlan/array.h"
#include "vorlan/console.h"
#include "vorlan/loader.h"
#include "vorlan/notation.h"

#ifndef HT_PLUGIN_PATH
#error "HT_PLUGIN_PATH must name the built html_table.so"
#endif

namespace ht_fuzz {

// Data with nested structure arrays, cell arrays, matrices, texts and numbers of
// several classes. Every number is small: ForN counts may come from it.
inline constexpr const char *FIXED_DATA =
    "struct('title', 'Coverage', 'count', 3, 'hit', 3, 'total', 4, 'ratio', 0.75, ...\n"
    "  'flag', true, 'off', false, 'neg', -2, 'm', [1 2; 3 4], 'v', [10 20 30], ...\n"
    "  'empty', [], 'none', '', 'list', {{'a', 'b', 'c'}}, 'nested', {{1, 'x', {2, 'y'}}}, ...\n"
    "  'i8', int8([1 -2]), 'u64', uint64(7), 'sgl', single(0.5), 'sp', sparse([1 0; 0 2]), ...\n"
    "  'flags', [true false true], 'codes', char([104 105]), 'html', '<b>bold</b>', ...\n"
    "  'items', struct('name', {'A', 'B', 'C'}, 'id', {1, 2, 3}, 'depth', {0, 1, 2}, ...\n"
    "    'hit', {1, 0, 4}, 'total', {2, 0, 4}, 'stars', {1, 0, 2}, ...\n"
    "    'sub', {struct('label', {'p', 'q'}), struct('label', {}), struct('label', 'r')}), ...\n"
    "  'grid', struct('label', {'a', 'b'; 'c', 'd'}), 'one', struct('a', 'x', 'b', 5), ...\n"
    "  'nofields', struct(), 'noitems', struct('a', {}), 'cells', {{struct('k', 1), [1 2], 'z'}}, ...\n"
    "  'totals', struct('decision', struct('hit', 3, 'total', 4)))";

// Options that set every key, both carried-over switches included, so that every call
// starts from the same settings.
inline constexpr const char *FIXED_OPTIONS =
    "struct('table', 'border=1 cellpadding=2', 'textSize', 2, 'imageDir', 'img', ...\n"
    "  'useRowGroups', 1, 'twoColorBarGraphs', 1, 'barGraphBorder', 0, ...\n"
    "  'cols', struct('width', {100, 50, 0}, 'align', {'left', 'right', 'center'}, ...\n"
    "                 'size', {0, 3, 1}), ...\n"
    "  'rows', struct('align', {'left'}, 'size', {2}))";

// A good template that touches the state a run leaves behind: red rows, row groups,
// loop counters, data levels and the column counter.
inline constexpr const char *CHECK_TEMPLATE =
    "{'#title', {'ForEach', '#items', '@1', '#name', ...\n"
    "   {'If', {'%', '#hit', 2, '*', '#total', '<'}, '&in_startred'}, ...\n"
    "   {'&in_covperratios', '#hit', '#total'}, {'&in_bargraph', '#hit', '#total'}, ...\n"
    "   {'ForEach', '#sub', '#label', '#<name'}, '\\n', '&in_endred'}, ...\n"
    " '&in_newrowgroup', {'Cat', '$<b>', '#one.a', '$</b>'}, {'ForN', 2, '@1'}, ...\n"
    " {'CellFormat', '#count', 2, '$right'}, '\\n'}";

struct Host {
  vorlan::Plugin plugin;
  vorlan::ArrayPtr data;
  vorlan::ArrayPtr options;
  vorlan::ArrayPtr check_template;
  std::string check_html;
};

// The HTML of a call's first output; checks what every call must give.
inline std::string checked_call(const Host &host, const vxArray *data, const vxArray *format,
                                const char *what) {
  const vxArray *inputs[] = {data, format, host.options.get()};
  vorlan::CallResult result = host.plugin.call(1, inputs);
  HT_FUZZ_CHECK(result.ok(), std::string(what) + ": host error: " + result.error);
  HT_FUZZ_CHECK(result.outputs.size() == 1 && result.outputs[0] != nullptr,
                std::string(what) + ": no output");
  HT_FUZZ_CHECK(vorlan::class_of(result.outputs[0].get()) == vorlan::ClassId::Char,
                std::string(what) + ": the output is not text");
  HT_FUZZ_CHECK(result.reclaimed.blocks == 0,
                std::string(what) + ": " + std::to_string(result.reclaimed.blocks) +
                    " utility blocks (" + std::to_string(result.reclaimed.bytes) +
                    " bytes) left unreleased");
  HT_FUZZ_CHECK(result.reclaimed.bad_destroys == 0,
                std::string(what) + ": destroyed an array it did not own");
  std::string html = vorlan::text(result.outputs[0].get());
  // The options are fixed and good, so the opening tag is always written.
  HT_FUZZ_CHECK(html.rfind("<table ", 0) == 0, std::string(what) + ": result: " + html);
  return html;
}

inline const Host &host() {
  static const Host *instance = [] {
    vorlan::set_console_sink([](std::string_view) {});
    vorlan::set_native_stack_dump(false);
    auto *h = new Host{vorlan::Plugin::open(HT_PLUGIN_PATH), vorlan::parse_notation(FIXED_DATA),
                       vorlan::parse_notation(FIXED_OPTIONS),
                       vorlan::parse_notation(CHECK_TEMPLATE), {}};
    h->check_html = checked_call(*h, h->data.get(), h->check_template.get(), "check call");
    HT_FUZZ_CHECK(h->check_html.find("</table>") != std::string::npos,
                  "the check call fails: " + h->check_html);
    return h;
  }();
  return *instance;
}

// The call under test, then the check call, which must give its first result again.
inline void run_and_check(const vxArray *data, const vxArray *format) {
  const Host &h = host();
  checked_call(h, data, format, "fuzz call");
  const std::string again = checked_call(h, h.data.get(), h.check_template.get(), "check call");
  HT_FUZZ_CHECK(again == h.check_html, "the check call changed after the fuzz call:\nfirst: " +
                                           h.check_html + "\nnow: " + again);
}

// Rough work of a template: elements of every array in it, each times the product of
// the loop counts around it. ForN counts and in_tabstr/in_tocentry depths above 64, or
// that are expressions, are refused; ForEach is taken as 8 rounds (the fixed data has
// no longer arrays).
class Budget {
public:
  explicit Budget(double limit) : limit_(limit) {}

  bool fits(const vxArray *root) {
    std::vector<std::pair<const vxArray *, double>> pending{{root, 1.0}};
    while (!pending.empty()) {
      auto [a, rounds] = pending.back();
      pending.pop_back();
      const std::size_t n = vorlan::numel(a);
      work_ += static_cast<double>(n + 1) * rounds;
      if (work_ > limit_) return false;
      const vorlan::ClassId id = vorlan::class_of(a);
      if (id == vorlan::ClassId::Struct) {
        for (std::size_t i = 0; i < n; ++i)
          for (std::size_t k = 0; k < vorlan::field_count(a); ++k)
            pending.push_back({vorlan::field(a, i, vorlan::field_name(a, k)), rounds});
        continue;
      }
      if (id != vorlan::ClassId::Cell) continue;
      double inner = rounds;
      const vxArray *keyword = n > 0 ? vorlan::cell(a, 0) : nullptr;
      if (keyword != nullptr && vorlan::class_of(keyword) == vorlan::ClassId::Char) {
        // The plug-in reads the keyword as a C string: 'ForN\0x' is ForN.
        const std::string k = vorlan::text(keyword).c_str();
        if (k == "ForN") {
          const double count = n > 1 ? count_of(vorlan::cell(a, 1)) : 1.0;
          if (count < 0) return false;
          inner *= count;
        } else if (k == "ForEach") {
          inner *= 8;
        } else if (k == "&in_tabstr" || k == "&in_tocentry") {
          // The depth is a repeat count too: 2^31 - 1 (where big numbers saturate)
          // asks for 15 GB of dots.
          const std::size_t depth_at = k == "&in_tabstr" ? 2 : 3;
          if (n > depth_at && count_of(vorlan::cell(a, depth_at)) < 0) return false;
        }
      }
      if (inner > limit_) return false;
      for (std::size_t i = 0; i < n; ++i) pending.push_back({vorlan::cell(a, i), inner});
    }
    return true;
  }

private:
  // Rounds of a ForN count, or -1 for a count the budget cannot bound.
  static double count_of(const vxArray *count) {
    const vorlan::ClassId id = vorlan::class_of(count);
    if (id == vorlan::ClassId::Cell || id == vorlan::ClassId::Struct) return -1;
    if (id == vorlan::ClassId::Char) return 16; // a tag: fields and counters are small
    if (vorlan::numel(count) == 0) return 1;
    const double x = vorlan::element(count, 0);
    if (x > 64) return -1;
    return x >= 1 ? x : 1; // NaN included: the plug-in must cope with it
  }

  double limit_;
  double work_ = 0;
};

} // namespace ht_fuzz

#endif
