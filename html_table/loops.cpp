// "ForEach", "ForN" and If: they write the values of their cells themselves and yield
// nothing.
#include "html_table/loops.h"

#include <algorithm>
#include <cstring>

#include "html_table/constructs.h"
#include "html_table/context.h"
#include "html_table/element.h"
#include "html_table/expression.h"
#include "html_table/writer.h"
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

namespace {

// The last cell of an If from cell 2 on that is exactly "Else", 0 for none: it divides
// the branches. Every cell is looked at.
std::size_t else_marker(const vxArray *construct, std::size_t numCells) {
  std::size_t marker = 0;
  for (std::size_t i = 2; i < numCells; ++i) {
    const vxArray *cell = vxGetCell(construct, i);
    if (!vxIsChar(cell)) continue;
    HostText text(cell);
    if (std::strcmp(text.get(), "Else") == 0) marker = i;
  }
  return marker;
}

// The cells [first, last) of the branch that the condition selects.
struct Branch {
  std::size_t first;
  std::size_t last;
};
Branch branch_of(std::int32_t condition, std::size_t marker, std::size_t numCells) {
  if (condition != 0) return {2, marker != 0 ? marker : numCells};
  return {marker != 0 ? marker + 1 : numCells, numCells};
}

} // namespace

void evaluate_if(const vxArray *construct, std::size_t numCells) {
  // Only the keyword: there is no condition to read.
  if (numCells < 2) format_error("If construct requires a condition");
  std::int32_t condition = 0;
  {
    ValuePtr condition_value(evaluate_cell(construct, 1));
    condition = value_to_int(condition_value.get());
  }

  const Branch branch = branch_of(condition, else_marker(construct, numCells), numCells);
  for (std::size_t i = branch.first; i < branch.last; ++i) write_cell(construct, i);
}

// --- Prepared If constructs -------------------------------------------------------------

bool prepare_if(const vxArray *element, PreparedIf *prepared) {
  if (!vxIsCell(element)) return false;
  const std::size_t numCells = vxGetNumberOfElements(element);
  // Without a condition, or with more cells than a construct may have: the errors of
  // evaluate_construct and evaluate_if, from the element itself.
  if (numCells < 2 || numCells >= MAX_CELL_ARGS) return false;
  if (keyword_initial(element) != 'I') return false;

  prepared->numCells = static_cast<std::uint32_t>(numCells);
  const vxArray *condition = vxGetCell(element, 1);
  if (prepare_text(condition, &prepared->text)) prepared->condition = PreparedIf::TEXT;
  else if (prepare_expression(condition, &prepared->expression)) prepared->condition = PreparedIf::EXPRESSION;
  else prepared->condition = PreparedIf::ELEMENT;

  prepared->marker = static_cast<std::uint32_t>(else_marker(element, numCells));
  prepared->textCells = 0;
  for (std::size_t i = 2; i < numCells && i - 2 < PREPARED_BRANCH_CELLS; ++i)
    if (prepare_text(vxGetCell(element, i), &prepared->cells[i - 2]))
      prepared->textCells = static_cast<std::uint8_t>(prepared->textCells | (1u << (i - 2)));
  return true;
}

void write_prepared_if(const vxArray *construct, const PreparedIf &prepared) {
  // As evaluate_construct and evaluate_if: the level, the result value made and released
  // by the dispatch, the condition, then the cells of its branch.
  push_element_level();
  ValuePtr(value_new()).reset();
  std::int32_t condition = 0;
  {
    fmtPath[fmtDepth - 1] = 1;
    ValuePtr condition_value(prepared.condition == PreparedIf::TEXT ? evaluate_prepared_text(prepared.text)
                             : prepared.condition == PreparedIf::EXPRESSION
                                 ? evaluate_prepared_expression(prepared.expression)
                                 : evaluate_element(vxGetCell(construct, 1)));
    condition = value_to_int(condition_value.get());
  }
  const Branch branch = branch_of(condition, prepared.marker, prepared.numCells);
  for (std::size_t i = branch.first; i < branch.last; ++i) {
    if (i - 2 < PREPARED_BRANCH_CELLS && (prepared.textCells & (1u << (i - 2))) != 0) {
      fmtPath[fmtDepth - 1] = static_cast<std::int32_t>(i);
      ValuePtr value(evaluate_prepared_text(prepared.cells[i - 2]));
      write_value(value.get(), 1, nullptr);
    } else {
      write_cell(construct, i);
    }
  }
  pop_element_level();
}

// --- Prepared loop bodies ----------------------------------------------------------------

namespace {

// Room for the prepared body cells of the loops being run, the outermost first, and for
// the If constructs among them.
constexpr std::size_t PREPARED_CELL_COUNT = 64;
PreparedCell gPreparedCells[PREPARED_CELL_COUNT];
constexpr std::size_t PREPARED_IF_COUNT = 16;
PreparedIf gPreparedIfs[PREPARED_IF_COUNT];
// For each "ForEach" level, one past the prepared cells (and If constructs) of its loop
// and the loops that enclose it; level 0, outside every loop, has none.
std::size_t gPreparedEnd[CTX_STACK_SIZE];
std::size_t gPreparedIfEnd[CTX_STACK_SIZE];
// How much of the tables the call has written: what release_prepared_bodies clears.
std::size_t gPreparedCellsUsed = 0;
std::size_t gPreparedIfsUsed = 0;
std::size_t gPreparedLevelsUsed = 0;

// Calls f on each prepared '#' text of the cells.
template <typename F> void each_tag(PreparedCell *cells, std::size_t n, F f) {
  auto tag = [](const PreparedText &text) { return text.text[0] == '#'; };
  for (std::size_t k = 0; k < n; ++k) {
    PreparedCell &cell = cells[k];
    if (cell.kind == PreparedCell::TEXT && tag(cell.text)) f(cell.text);
    if (cell.kind == PreparedCell::REPORT_CALL) {
      for (std::size_t j = 1; j < cell.numCells; ++j)
        if ((cell.textArgs & (1u << (j - 1))) != 0 && tag(cell.args[j - 1])) f(cell.args[j - 1]);
    }
    if (cell.kind == PreparedCell::IF) {
      // Prepared here, so not const for the joining.
      PreparedIf &p = *const_cast<PreparedIf *>(cell.ifConstruct);
      if (p.condition == PreparedIf::TEXT && tag(p.text)) f(p.text);
      if (p.condition == PreparedIf::EXPRESSION)
        for (std::size_t j = 1; j < p.expression.numCells; ++j)
          if (p.expression.tokens[j - 1] == PreparedExpression::OPERAND_TEXT && tag(p.expression.texts[j - 1]))
            f(p.expression.texts[j - 1]);
      for (std::size_t c = 0; c < PREPARED_BRANCH_CELLS; ++c)
        if ((p.textCells & (1u << c)) != 0 && tag(p.cells[c])) f(p.cells[c]);
    }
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
  std::size_t &ifEnd = gPreparedIfEnd[ctxDepth];
  const std::size_t ifStart = gPreparedIfEnd[ctxDepth - 1];
  ifEnd = ifStart;
  gPreparedLevelsUsed = std::max(gPreparedLevelsUsed, static_cast<std::size_t>(ctxDepth) + 1);
  const std::size_t n = numCells - 2;
  if (count < 2 || n > PREPARED_CELL_COUNT - start) return nullptr;
  PreparedCell *cells = gPreparedCells + start;
  gPreparedCellsUsed = std::max(gPreparedCellsUsed, start + n);
  std::size_t ifs = ifStart;
  bool gains = false;
  for (std::size_t k = 0; k < n; ++k) {
    const vxArray *element = vxGetCell(construct, k + 2);
    prepare_cell(element, &cells[k]);
    if (cells[k].kind == PreparedCell::OTHER && ifs < PREPARED_IF_COUNT) {
      gPreparedIfsUsed = std::max(gPreparedIfsUsed, ifs + 1);
      if (prepare_if(element, &gPreparedIfs[ifs])) {
        cells[k].kind = PreparedCell::IF;
        cells[k].ifConstruct = &gPreparedIfs[ifs++];
      }
    }
    gains = gains || cells[k].kind != PreparedCell::OTHER;
  }
  if (!gains) return nullptr;
  join_same_tags(cells, n);
  end = start + n;
  ifEnd = ifs;
  return cells;
}

void release_prepared_bodies() {
  std::fill_n(gPreparedCells, gPreparedCellsUsed, PreparedCell{});
  std::fill_n(gPreparedIfs, gPreparedIfsUsed, PreparedIf{});
  std::fill_n(gPreparedEnd, gPreparedLevelsUsed, 0);
  std::fill_n(gPreparedIfEnd, gPreparedLevelsUsed, 0);
  gPreparedCellsUsed = 0;
  gPreparedIfsUsed = 0;
  gPreparedLevelsUsed = 0;
}
