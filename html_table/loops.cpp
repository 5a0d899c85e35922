// "ForEach", "ForN" and If: they write the values of their cells themselves and yield
// nothing.
#include "html_table/loops.h"

#include <cstring>

#include "html_table/constructs.h"
#include "html_table/context.h"
#include "html_table/element.h"
#include "utils/errors.h"

void evaluate_foreach(const vxArray *construct, std::size_t numCells) {
  // Checked at the keyword: the level stays 0 until the body.
  if (numCells > 1 && !vxIsChar(vxGetCell(construct, 1))) format_error("Expected a character entry");
  if (numCells < 3) format_error("ForEach construct requires 3 entries");
  const std::size_t count = [construct]() __attribute__((noinline)) {
    HostText tag(vxGetCell(construct, 1)); // out of line: no part of the frame of the body
    if (tag.get()[0] != '#') format_error("ForEach taget should be a field name");
    // The target is read in the context that encloses the loop.
    const vxArray *subject = resolve_tag(tag.get());
    std::size_t elements = 0;
    if (!vxIsEmpty(subject)) {
      HT_ASSERT(vxIsStruct(subject), "vxIsStruct(subNode)", nullptr);
      elements = vxGetNumberOfElements(subject);
    }
    foreach_level_enter(subject, tag.get());
    return elements;
  }();
  const PreparedCell *const cells = prepare_body(construct, numCells, count); // read once
  for (std::size_t e = 0; e < count; ++e, foreach_level_next())
    for (std::size_t i = 2; i < numCells; ++i) write_body_cell(cells, construct, i);
  foreach_level_leave();
}

void evaluate_forn(const vxArray *construct, std::size_t numCells) {
  HT_ASSERT(numCells > 1, "numCells > 2", nullptr);
  // The count is evaluated at the keyword's level.
  ValuePtr count_value(evaluate_element(vxGetCell(construct, 1)));
  HT_ASSERT(numCells > 2, "numCells > 2", nullptr);
  std::int32_t count = 0;
  if (count_value != nullptr && count_value->type == DATA_INT_TYPE) count = count_value->intValue;
  else if (count_value != nullptr && count_value->type == DATA_DOUBLE_TYPE)
    count = truncate_to_int32(count_value->doubleValue);
  else HT_ASSERT(false, "false", nullptr);

  loop_level_enter();
  for (std::int32_t n = 0; n < count; ++n) {
    for (std::size_t i = 2; i < numCells; ++i) write_cell(construct, i);
    loop_level_next();
  }
  loop_level_leave();
}

void evaluate_if(const vxArray *construct, std::size_t numCells) {
  // Only the keyword: there is no condition to read.
  if (numCells < 2) format_error("If construct requires a condition");
  std::int32_t condition = 0;
  {
    ValuePtr condition_value(evaluate_cell(construct, 1));
    condition = value_to_int(condition_value.get());
  }

  // The last cell that is exactly "Else" divides the branches; every cell is looked at.
  std::size_t marker = 0;
  for (std::size_t i = 2; i < numCells; ++i) {
    const vxArray *cell = vxGetCell(construct, i);
    if (!vxIsChar(cell)) continue;
    HostText text(cell);
    if (std::strcmp(text.get(), "Else") == 0) marker = i;
  }

  std::size_t first = 2;
  std::size_t last = marker != 0 ? marker : numCells; // one past the branch
  if (condition == 0) {
    first = marker != 0 ? marker + 1 : numCells;
    last = numCells;
  }
  for (std::size_t i = first; i < last; ++i) write_cell(construct, i);
}

// --- Prepared loop bodies ----------------------------------------------------------------

namespace {

// Room for the prepared body cells of the loops being run, the outermost first.
constexpr std::size_t PREPARED_CELL_COUNT = 64;
PreparedCell gPreparedCells[PREPARED_CELL_COUNT];
// For each "ForEach" level, one past the prepared cells of its loop and the loops that
// enclose it; level 0, outside every loop, has none.
std::size_t gPreparedEnd[CTX_STACK_SIZE];

// Calls f on each prepared '#' text of the cells.
template <typename F> void each_tag(PreparedCell *cells, std::size_t n, F f) {
  for (std::size_t k = 0; k < n; ++k) {
    PreparedCell &cell = cells[k];
    if (cell.kind == PreparedCell::TEXT && cell.text.text[0] == '#') f(cell.text);
    if (cell.kind != PreparedCell::REPORT_CALL) continue;
    for (std::size_t j = 1; j < cell.numCells; ++j)
      if ((cell.textArgs & (1u << (j - 1))) != 0 && cell.args[j - 1].text[0] == '#') f(cell.args[j - 1]);
  }
}

// Points each '#' text at the first of the texts that are the same: one before it, or
// itself.
void join_same_tags(PreparedCell *cells, std::size_t n) {
  each_tag(cells, n, [cells, n](PreparedText &text) {
    PreparedText *first = nullptr;
    each_tag(cells, n, [&](PreparedText &other) {
      if (first == nullptr && std::strcmp(other.text, text.text) == 0) first = &other;
    });
    text.same = first;
  });
}

} // namespace

// Out of line: its frame is no part of the loop's, which every level of a nested
// template goes through.
[[gnu::noinline]] const PreparedCell *prepare_body(const vxArray *construct, std::size_t numCells,
                                                   std::size_t count) {
  // The loop's cells follow those of the loop that encloses it, whose end is kept at the
  // level before: loops at one level run one after another, so none of them needs to
  // give its cells back, however it ends.
  std::size_t &end = gPreparedEnd[ctxDepth];
  const std::size_t start = gPreparedEnd[ctxDepth - 1];
  end = start;
  const std::size_t n = numCells - 2;
  if (count < 2 || n > PREPARED_CELL_COUNT - start) return nullptr;
  PreparedCell *cells = gPreparedCells + start;
  bool gains = false;
  for (std::size_t k = 0; k < n; ++k) {
    prepare_cell(vxGetCell(construct, k + 2), &cells[k]);
    gains = gains || cells[k].kind != PreparedCell::OTHER;
  }
  if (!gains) return nullptr;
  join_same_tags(cells, n);
  end = start + n;
  return cells;
}
