// Constructs: the frame common to all of them, the dispatch by keyword, and those that
// yield or write single values (index, call, "CellFormat", "Cat").
#include "html_table/constructs.h"

#include <cstring>

#include "host/vlx.h"
#include "html_fcns/html_fcns.h"
#include "html_table/context.h"
#include "html_table/element.h"
#include "html_table/expression.h"
#include "html_table/loops.h"
#include "html_table/writer.h"
#include "utils/errors.h"

namespace {

// The values of a construct's cells, slot i for cell i, released however the
// construct ends. Only the slots of the cells evaluated so far are ever read or
// released, so the others are left as they are.
class ValueSlots {
public:
  ValueSlots() {}
  ~ValueSlots() {
    for (std::size_t i = filled_; i-- > 1;) value_free(slots_[i]);
  }
  ValueSlots(const ValueSlots &) = delete;
  ValueSlots &operator=(const ValueSlots &) = delete;

  // Evaluates cells 1 to numCells - 1 into their slots, in order.
  void evaluate(const vxArray *construct, std::size_t numCells) {
    for (std::size_t i = 1; i < numCells; ++i) {
      slots_[i] = evaluate_cell(construct, i);
      filled_ = i + 1;
    }
  }
  // Sets cell i's slot, the slots before it being set already.
  void set(std::size_t i, DataValue *value) {
    slots_[i] = value;
    filled_ = i + 1;
  }
  DataValue *get(std::size_t i) const { return slots_[i]; }
  // The values of cells 1 onwards, in order, still held by the slots.
  DataValue **from_cell_1() { return slots_ + 1; }
  // Releases the value of cell i now.
  void reset(std::size_t i) {
    value_free(slots_[i]);
    slots_[i] = nullptr;
  }
  // Releases every value, in cell order.
  void reset_all() {
    for (std::size_t i = 1; i < filled_; ++i) reset(i);
    filled_ = 1;
  }

private:
  DataValue *slots_[MAX_CELL_ARGS];
  std::size_t filled_ = 1; // slots 1 to filled_ - 1 are set
};

void set_level(std::size_t i) { fmtPath[fmtDepth - 1] = static_cast<std::int32_t>(i); }

// The handlers below are kept out of line: inlined into the dispatch, every level of a
// nested template would pay for the largest of their frames.

// Whether the subscripts address an element inside the array: the last one may run
// over the remaining dimensions, as a linear subscript does.
[[gnu::noinline]]
const char *outside_message(const vxArray *target, const std::size_t *subs, std::size_t count,
                            std::size_t *which) {
  const std::size_t total = vxGetNumberOfElements(target);
  if (count == 0) {
    *which = 0;
    return total == 0 ? "the array is empty" : nullptr;
  }
  // Extents of the leading dimensions, found from the column-major strides.
  std::size_t stride = 1;
  for (std::size_t j = 0; j < count; ++j) {
    std::size_t extent = 0;
    if (j + 1 == count) {
      extent = stride != 0 ? total / stride : 0;
    } else {
      // The host reads j + 2 subscripts.
      std::size_t unit[MAX_CELL_ARGS];
      for (std::size_t u = 0; u <= j; ++u) unit[u] = 0;
      unit[j + 1] = 1;
      std::size_t next = vxCalcSingleSubscript(target, j + 2, unit);
      extent = stride != 0 ? next / stride : 0;
      stride = next;
    }
    if (subs[j] >= extent) {
      *which = j + 1;
      return "outside the array";
    }
  }
  return nullptr;
}

// The element the evaluated subscripts of an index construct address. Its subscript
// array lives here, not in the frame that evaluates the subscript cells, which nested
// templates recurse through.
[[gnu::noinline]]
DataValue *index_element(ValueSlots &slots, std::size_t numCells, const char *keyword,
                         const vxArray *target, ValuePtr result) {
  // Zero-based subscripts; a template's 0 or a negative one wraps around and is
  // recovered by one_based() for the report.
  std::size_t subs[MAX_CELL_ARGS];
  for (std::size_t i = 1; i < numCells; ++i) {
    set_level(i);
    const DataValue *v = slots.get(i);
    if (v == nullptr || (v->type != DATA_INT_TYPE && v->type != DATA_DOUBLE_TYPE))
      format_error("Expected a scalar numeric value");
    subs[i - 1] = static_cast<std::size_t>(static_cast<std::int64_t>(value_to_int(v)) - 1);
    slots.reset(i);
  }
  auto one_based = [&subs](std::size_t k) {
    return static_cast<std::int32_t>(static_cast<std::int64_t>(subs[k]) + 1);
  };
  const std::size_t count = numCells - 1;
  set_level(0);

  const bool cell = vxIsCell(target);
  const bool full_double = !vxIsSparse(target) && vxIsDouble(target);
  const bool full_logical = !vxIsSparse(target) && vxIsLogical(target);
  if (!cell && !full_double && !full_logical)
    format_error("Variable being indexed is not a cell array or full double array");

  // The template's subscripts are not trusted: every one must lie inside the array.
  for (std::size_t k = 0; k < count; ++k)
    if (one_based(k) < 1)
      format_errorf("Subscript %zu of the index construct '%s' is %d; subscripts start at 1",
                    k + 1, keyword, one_based(k));
  std::size_t which = 0;
  if (const char *why = outside_message(target, subs, count, &which)) {
    if (which == 0) format_errorf("The index construct '%s' reads from an empty array", keyword);
    format_errorf("Subscript %zu of the index construct '%s' is %d, %s", which, keyword,
                  one_based(which - 1), why);
  }
  const std::size_t linear = vxCalcSingleSubscript(target, count, subs);

  if (cell) {
    result.reset();
    return value_from_array(vxGetCell(target, linear));
  }
  result->type = DATA_DOUBLE_TYPE;
  result->doubleValue =
      full_double ? vxGetPr(target)[linear] : (vxGetLogicals(target)[linear] ? 1.0 : 0.0);
  return result.release();
}

// {'#tag', i, j, ...}: one element of the array the tag names.
[[gnu::noinline]]
DataValue *evaluate_index(const vxArray *construct, std::size_t numCells, const char *keyword,
                          ValuePtr result) {
  ValueSlots slots;
  slots.evaluate(construct, numCells);
  const vxArray *target = resolve_tag(keyword);
  return index_element(slots, numCells, keyword, target, std::move(result));
}

// {'&name', args...}: the function's value, or none.
[[gnu::noinline]]
DataValue *evaluate_call(const vxArray *construct, std::size_t numCells, const char *keyword,
                         ValuePtr result) {
  ValueSlots slots;
  slots.evaluate(construct, numCells);
  result.reset();
  // The slots of cells 1 onwards are the arguments, in order.
  ValuePtr value(call_function(keyword + 1, static_cast<std::uint32_t>(numCells - 1),
                               slots.from_cell_1()));
  slots.reset_all();
  return value.release();
}

// {'CellFormat', value, span, align}: one cell with its own span and alignment.
[[gnu::noinline]]
void evaluate_cellformat(const vxArray *construct, std::size_t numCells) {
  if (numCells < 2) format_error("CellFormat construct requires a value to write");
  std::int32_t span = 1;
  const char *align = nullptr;
  if (numCells > 2) {
    ValuePtr span_value(evaluate_cell(construct, 2));
    span = value_to_int(span_value.get());
  }
  ValuePtr align_value;
  if (numCells > 3) {
    align_value.reset(evaluate_cell(construct, 3));
    if (align_value == nullptr || align_value->type != DATA_STR_TYPE) {
      vlxPrintf("\nThe third tag in the {'C',...} construct should be a string.\n");
      HT_ASSERT(false, "false", nullptr);
    }
    align = align_value->strArray[0].string;
  }
  ValuePtr value(evaluate_cell(construct, 1));
  write_value(value.get(), span, align);
}

// {'Cat', parts...}: the parts' texts joined into one string.
[[gnu::noinline]]
DataValue *evaluate_cat(const vxArray *construct, std::size_t numCells, ValuePtr result) {
  ValueSlots slots;
  slots.evaluate(construct, numCells);
  value_make_string(result.get());
  for (std::size_t i = 1; i < numCells; ++i) {
    const DataValue *part = slots.get(i);
    if (part == nullptr) continue;
    set_level(i);
    char number[VALUE_TEXT_SIZE];
    const char *text = number;
    if (part->type == DATA_STR_TYPE) text = part->strArray[0].string;
    else if (part->type == DATA_STR_ARRAY_TYPE) text = part->strCount > 0 ? part->strArray[0].string : "";
    else value_to_text(number, part);
    strbuf_append(&result->strArray[0], text);
    slots.reset(i);
  }
  return result.release();
}

// Runs the construct the keyword selects; its result value, made beforehand, is
// released or yielded.
DataValue *dispatch(const vxArray *construct, std::size_t numCells, const char *keyword,
                    ValuePtr result) {
  switch (keyword[0]) {
  case '#': return evaluate_index(construct, numCells, keyword, std::move(result));
  case '%':
  case 'R':
    result.reset();
    return evaluate_expression(construct, numCells);
  case '&': return evaluate_call(construct, numCells, keyword, std::move(result));
  case 'C':
    if (std::strcmp(keyword, "CellFormat") == 0) {
      result.reset();
      evaluate_cellformat(construct, numCells);
      return nullptr;
    }
    if (std::strcmp(keyword, "Cat") == 0) return evaluate_cat(construct, numCells, std::move(result));
    return result.release(); // of kind 0, which nothing can write
  case 'F':
    if (std::strcmp(keyword, "ForEach") == 0) {
      result.reset();
      evaluate_foreach(construct, numCells);
      return nullptr;
    }
    if (std::strcmp(keyword, "ForN") == 0) {
      result.reset();
      evaluate_forn(construct, numCells);
      return nullptr;
    }
    HT_ASSERT(false, "false", nullptr);
    return nullptr;
  case 'I':
    result.reset();
    evaluate_if(construct, numCells);
    return nullptr;
  default: format_errorf("Unrecognized cell tag, \"%s\".", keyword);
  }
}

} // namespace

DataValue *evaluate_cell(const vxArray *construct, std::size_t i) {
  set_level(i);
  return evaluate_element(vxGetCell(construct, i));
}

void write_cell(const vxArray *construct, std::size_t i) {
  ValuePtr value(evaluate_cell(construct, i));
  write_value(value.get(), 1, nullptr);
}

DataValue *evaluate_construct(const vxArray *construct) {
  const std::size_t numCells = vxGetNumberOfElements(construct);
  push_element_level();
  // An empty cell array has no keyword cell to read.
  const vxArray *keywordCell = numCells != 0 ? vxGetCell(construct, 0) : nullptr;
  if (keywordCell == nullptr || !vxIsChar(keywordCell)) format_error("Expected a character keyword");
  HostText keyword(keywordCell);
  HT_ASSERT(numCells < MAX_CELL_ARGS, "numCells < MAX_CELL_ARGS", nullptr);
  ValuePtr result(value_new());
  DataValue *value = dispatch(construct, numCells, keyword.get(), std::move(result));
  pop_element_level();
  return value;
}

// --- Prepared cells ------------------------------------------------------------------

char keyword_initial(const vxArray *construct) {
  const vxArray *keywordCell = vxGetCell(construct, 0);
  if (!vxIsChar(keywordCell)) return '\0';
  char keyword[2];
  vxGetString(keywordCell, keyword, sizeof keyword); // cut after the first character
  return keyword[0];
}

void prepare_cell(const vxArray *element, PreparedCell *cell) {
  cell->kind = PreparedCell::OTHER;
  cell->element = element;
  if (prepare_text(element, &cell->text)) {
    cell->kind = PreparedCell::TEXT;
    return;
  }
  if (!vxIsCell(element)) return;
  const std::size_t numCells = vxGetNumberOfElements(element);
  if (numCells == 0 || numCells - 1 > PREPARED_ARGS) return;
  // The keyword read as evaluate_construct reads it, and looked up as call_function does.
  const vxArray *keywordCell = vxGetCell(element, 0);
  PreparedText &keyword = cell->text;
  if (!vxIsChar(keywordCell) || vxGetNumberOfElements(keywordCell) >= PREPARED_TEXT_SIZE) return;
  vxGetString(keywordCell, keyword.text, PREPARED_TEXT_SIZE);
  if (keyword.text[0] != '&') return;
  keyword.function = report_function(keyword.text + 1);
  if (keyword.function == nullptr) return;
  cell->kind = PreparedCell::REPORT_CALL;
  cell->numCells = static_cast<std::uint32_t>(numCells);
  cell->textArgs = 0;
  for (std::size_t j = 1; j < numCells; ++j)
    if (prepare_text(vxGetCell(element, j), &cell->args[j - 1]))
      cell->textArgs = static_cast<std::uint8_t>(cell->textArgs | (1u << (j - 1)));
}

namespace {

// evaluate_construct, dispatch and evaluate_call for a prepared report call, its
// arguments in the slots of their cells.
static_assert(PREPARED_ARGS < MAX_CELL_ARGS);
[[gnu::noinline]] DataValue *evaluate_report_call(const PreparedCell &cell) {
  push_element_level();
  ValuePtr result(value_new());
  ValueSlots slots;
  for (std::size_t j = 1; j < cell.numCells; ++j) {
    set_level(j);
    const PreparedText &arg = cell.args[j - 1];
    slots.set(j, (cell.textArgs & (1u << (j - 1))) != 0 ? evaluate_prepared_text(arg)
                                                         : evaluate_element(vxGetCell(cell.element, j)));
  }
  result.reset();
  ValuePtr value(cell.text.function(cell.numCells - 1, slots.from_cell_1()));
  slots.reset_all();
  pop_element_level();
  return value.release();
}

} // namespace

void write_prepared_cell(const PreparedCell &cell, std::size_t i) {
  set_level(i);
  if (cell.kind == PreparedCell::IF) {
    write_prepared_if(cell.element, *cell.ifConstruct); // yields nothing to write
    return;
  }
  ValuePtr value(cell.kind == PreparedCell::TEXT ? evaluate_prepared_text(cell.text)
                                                 : evaluate_report_call(cell));
  write_value(value.get(), 1, nullptr);
}
