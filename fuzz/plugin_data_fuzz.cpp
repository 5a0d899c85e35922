// Fuzz target: the input, in the value notation, is the data of a call of html_table.so
// with a fixed template of loops, tags, conditionals and report functions, and fixed
// options. The checks are those of the template target.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plugin_harness.h"

namespace {

// Every tag form (fields, dotted paths, '<', '.', indexes), both loops over the data,
// nested loops and counters, conditionals, expressions on data, and report functions.
constexpr const char *DATA_TEMPLATE =
    "{'#title', '#count', '#.', '#one.a', '#<title', {'#m', 2, 1}, {'#v', 2}, '\\n', ...\n"
    " {'ForEach', '#items', '@1', '#name', '#.', ...\n"
    "   {'&in_tocentry', {'&in_href', '#name', '#id'}, '@1', '#depth'}, ...\n"
    "   {'If', {'%', '#hit', 2, '*', '#total', '<'}, '&in_startred'}, ...\n"
    "   {'&in_covperratios', '#hit', '#total'}, {'&in_covpercent', '#hit', '#total', 1}, ...\n"
    "   {'&in_covratios', '#hit', '#total'}, {'&in_bargraph', '#hit', '#total'}, ...\n"
    "   {'&in_tabstr', '#name', '#depth'}, ...\n"
    "   {'ForEach', '#sub', '#label', '#<name', '@1', '@2'}, ...\n"
    "   {'If', '#flag', '$yes', 'Else', '$no'}, '\\n', '&in_endred'}, ...\n"
    " '&in_newrowgroup', {'ForN', '#count', '@1', '#list'}, ...\n"
    " {'ForEach', '#list', '#.'}, {'ForEach', '#grid', '#label'}, ...\n"
    " {'Cat', '$<b>', '#title', '$</b>'}, {'CellFormat', '#html', 2, '$center'}, ...\n"
    " {'%', '#hit', '#total', '+', 1, '-', 2, '/'}, {'%', '#v', 1, '+'}, ...\n"
    " {'%', '#flag', '!'}, {'%', '#ratio', 0.5, '>'}, {'&num2str', '#ratio'}, ...\n"
    " {'&in_bargraph', '#totals.decision.hit', '#totals.decision.total', 2}, '\\n'}";

// A number of the data that the fixed template repeats something by.
bool too_many(const vxArray *count) {
  const vorlan::ClassId id = vorlan::class_of(count);
  return id != vorlan::ClassId::Cell && id != vorlan::ClassId::Struct &&
         vorlan::numel(count) > 0 && vorlan::element(count, 0) > 256;
}

// The fixed template's ForN takes its count from the field "count", in_tabstr and
// in_tocentry their depths from the fields "depth": refuse data that asks for more
// than a few hundred rounds anywhere, or that is large over all.
bool within_budget(const vxArray *data) {
  if (!ht_fuzz::Budget(4000).fits(data)) return false;
  std::vector<const vxArray *> pending{data};
  while (!pending.empty()) {
    const vxArray *a = pending.back();
    pending.pop_back();
    const vorlan::ClassId id = vorlan::class_of(a);
    if (id == vorlan::ClassId::Cell) {
      for (std::size_t i = 0; i < vorlan::numel(a); ++i) pending.push_back(vorlan::cell(a, i));
    } else if (id == vorlan::ClassId::Struct) {
      for (std::size_t i = 0; i < vorlan::numel(a); ++i)
        for (std::size_t k = 0; k < vorlan::field_count(a); ++k) {
          const std::string &name = vorlan::field_name(a, k);
          const vxArray *value = vorlan::field(a, i, name);
          if ((name == "count" || name == "depth") && too_many(value)) return false;
          pending.push_back(value);
        }
    }
  }
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  ht_fuzz::host(); // loads the plug-in and makes the check call once
  static const vorlan::ArrayPtr format = vorlan::parse_notation(DATA_TEMPLATE);
  vorlan::ArrayPtr value;
  try {
    value = vorlan::parse_notation(
        std::string_view(reinterpret_cast<const char *>(data), size), "data");
  } catch (const vorlan::NotationError &) {
    return 0;
  }
  if (!within_budget(value.get())) return 0;
  ht_fuzz::run_and_check(value.get(), format.get());
  return 0;
}
