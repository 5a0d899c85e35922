// The benchmark workload: a coverage table of N rows, as host data, as JSON and as the
// HTML the plug-in writes for it, written by hand for comparison.
#ifndef HT_BENCH_WORKLOAD_H
#define HT_BENCH_WORKLOAD_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "vorlan/array.h"

namespace bench {

/// Row i (counted from 1) of the workload.
struct Row {
  std::int32_t depth;
  std::int32_t total;
  std::int32_t hit;
};
inline Row row(std::int64_t i) {
  Row r;
  r.depth = static_cast<std::int32_t>(i % 4);
  r.total = static_cast<std::int32_t>((37 * i + 11) % 101);
  r.hit = r.total == 0 ? 0 : static_cast<std::int32_t>((13 * i + 5) % (r.total + 1));
  return r;
}

/// The template: one ForEach over '#rows' writing four cells and ending the row.
extern const char *const kTemplateNotation;

/// The second template, on the same data: a heading row, then per row a red row when
/// less than half is covered (If on a postfix expression, in_startred, in_endred), a
/// table-of-contents entry numbered by '@1', the ratios and the bar graph.
extern const char *const kRedTemplateNotation;

/// The workloads of the end-to-end comparison (bench/e2e_baseline.cpp): the data of
/// make_json through kTemplateNotation (Table) or kRedTemplateNotation (Red).
enum class Workload { Table, Red };

/// The data: a 1x1 structure whose field "rows" is the 1xN structure array of the
/// workload (fields name, depth, total, hit), built with the C++ API.
vorlan::ArrayPtr make_data(std::size_t n);

/// The same data as a JSON document: {"rows": [{"name": ..., ...}, ...]}.
std::string make_json(std::size_t n);

/// The plug-in's HTML for the workload at the load-time bar-graph switches, written
/// with snprintf.
std::string render_snprintf(std::size_t n);
/// The same, written with std::to_chars.
std::string render_to_chars(std::size_t n);

/// The plug-in's HTML for kRedTemplateNotation on the same data, written with snprintf.
std::string render_red_snprintf(std::size_t n);

} // namespace bench

#endif
