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
  HostText tag(vxGetCell(construct, 1));
  if (tag.get()[0] != '#') format_error("ForEach taget should be a field name");

  // The target is read in the context that encloses the loop.
  const vxArray *subject = resolve_tag(tag.get());
  std::size_t count = 0;
  if (!vxIsEmpty(subject)) {
    HT_ASSERT(vxIsStruct(subject), "vxIsStruct(subNode)", nullptr);
    count = vxGetNumberOfElements(subject);
  }

  foreach_level_enter(subject, tag.get());
  for (std::size_t e = 0; e < count; ++e) {
    for (std::size_t i = 2; i < numCells; ++i) write_cell(construct, i);
    foreach_level_next();
  }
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
