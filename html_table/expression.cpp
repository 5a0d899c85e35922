// Postfix expressions: operands are pushed, operators take them off and push their
// result. Numbers are computed here; host arrays by the host's operator functions.
#include "html_table/expression.h"

#include <cstring>

#include "html_fcns/html_fcns.h"
#include "html_fcns/template_rules.h"
#include "html_table/constructs.h"
#include "html_table/element.h"
#include "utils/errors.h"

namespace {

struct Operator {
  const char *text;
  const char *host_function;
};

constexpr Operator OPERATORS[] = {
    {"!", "not"},  {"+", "plus"}, {"-", "minus"}, {"*", "mtimes"}, {"/", "mrdivide"},
    {"<", "lt"},   {"<=", "le"},  {">", "gt"},    {">=", "ge"},    {"!=", "ne"},
};

const char *host_function_of(const char *op) {
  for (const Operator &o : OPERATORS)
    if (std::strcmp(o.text, op) == 0) return o.host_function;
  return "";
}

bool is_host_array(const DataValue *v) { return v != nullptr && v->type == DATA_ARRAY_TYPE; }

// The operand stack of one expression; it owns the values on it.
struct OperandStack {
  ValuePtr slots[MAX_CELL_ARGS];
  std::size_t depth = 0;

  void push(DataValue *value) { slots[depth++].reset(value); }
};

// A new host-array value holding the result of a host operator function.
DataValue *host_result(vxArray *result) {
  DataValue *value = value_new();
  value->type = DATA_ARRAY_TYPE;
  value->array = result;
  return value;
}

// Calls the operator's host function; its result array stays with the host.
vxArray *call_operator_function(const char *op, int nin, vxArray *args[]) {
  vxArray *plhs[1] = {nullptr};
  const std::int32_t status = call_host_trapped(1, plhs, nin, args, host_function_of(op));
  HT_ASSERT(status == 0 && plhs[0] != nullptr, "status==0 && plhs[0] != NULL", nullptr);
  return plhs[0];
}

void apply_not(OperandStack &stack) {
  HT_ASSERT(stack.depth > 0, "stackDepth>0", nullptr);
  ValuePtr &slot = stack.slots[stack.depth - 1];
  DataValue *operand = slot.get();
  DataValue *result = nullptr;
  if (is_host_array(operand)) {
    vxArray *args[1] = {operand->array}; // only lent
    result = host_result(call_operator_function("!", 1, args));
  } else {
    const double x = value_at(operand, 0);
    result = value_new();
    result->type = DATA_INT_TYPE;
    result->intValue = x == 0 ? 1 : 0;
  }
  slot.reset(result);
}

double compute(const char *op, double x, double y) {
  switch (op[0]) {
  case '+': return x + y;
  case '-': return x - y;
  case '*': return x * y;
  case '/': return x / y;
  case '<': return (op[1] == '=' ? x <= y : x < y) ? 1.0 : 0.0;
  case '>': return (op[1] == '=' ? x >= y : x > y) ? 1.0 : 0.0;
  default: return x != y ? 1.0 : 0.0; // "!="
  }
}

void apply_binary(OperandStack &stack, const char *op) {
  HT_ASSERT(stack.depth > 1, "stackDepth>1", nullptr);
  DataValue *a = stack.slots[stack.depth - 2].get();
  DataValue *b = stack.slots[stack.depth - 1].get();
  DataValue *result = nullptr;
  if (is_host_array(a) || is_host_array(b)) {
    HT_ASSERT(a != nullptr && b != nullptr, "input != NULL", nullptr);
    DataValue *operands[2] = {a, b};
    vxArray *args[2];
    bool created[2];
    values_to_host_args(args, created, 2, operands);
    // On failure the arguments are left to the host, as for every host function call.
    vxArray *array = call_operator_function(op, 2, args);
    result = host_result(array);
    for (int i = 0; i < 2; ++i)
      if (created[i]) vxDestroyArray(args[i]);
  } else {
    const double x = value_at(a, 0);
    const double y = value_at(b, 0);
    result = value_new();
    result->type = DATA_DOUBLE_TYPE;
    result->doubleValue = compute(op, x, y);
  }
  stack.slots[stack.depth - 1].reset();
  stack.slots[stack.depth - 2].reset(result);
  --stack.depth;
}

} // namespace

bool is_operator(const char *text) { return is_expression_operator(text); }

bool prepare_expression(const vxArray *element, PreparedExpression *prepared) {
  if (!vxIsCell(element)) return false;
  const std::size_t numCells = vxGetNumberOfElements(element);
  if (numCells == 0 || numCells - 1 > PREPARED_TOKENS || numCells >= MAX_CELL_ARGS) return false;
  const char initial = keyword_initial(element);
  if (initial != '%' && initial != 'R') return false;
  prepared->construct = element;
  prepared->numCells = static_cast<std::uint32_t>(numCells);
  for (std::size_t j = 1; j < numCells; ++j) {
    const vxArray *cell = vxGetCell(element, j);
    PreparedExpression::Token &token = prepared->tokens[j - 1];
    PreparedText &text = prepared->texts[j - 1];
    token = PreparedExpression::OPERAND;
    // Operators are short: a text that does not fit the room (by its size) is an operand.
    if (!vxIsChar(cell) || vxGetNumberOfElements(cell) >= PREPARED_TEXT_SIZE) continue;
    vxGetString(cell, text.text, PREPARED_TEXT_SIZE);
    if (is_operator(text.text))
      token = std::strcmp(text.text, "!") == 0 ? PreparedExpression::NOT : PreparedExpression::BINARY;
    else if (prepare_text(cell, &text))
      token = PreparedExpression::OPERAND_TEXT;
  }
  return true;
}

DataValue *evaluate_prepared_expression(const PreparedExpression &prepared) {
  // As evaluate_construct and evaluate_expression: the level, the result value made and
  // released by the dispatch, then the cells in order.
  push_element_level();
  ValuePtr(value_new()).reset();
  DataValue *value = nullptr;
  {
    OperandStack stack;
    for (std::size_t i = 1; i < prepared.numCells; ++i) {
      fmtPath[fmtDepth - 1] = static_cast<std::int32_t>(i);
      switch (prepared.tokens[i - 1]) {
      case PreparedExpression::NOT: apply_not(stack); break;
      case PreparedExpression::BINARY: apply_binary(stack, prepared.texts[i - 1].text); break;
      case PreparedExpression::OPERAND_TEXT: stack.push(evaluate_prepared_text(prepared.texts[i - 1])); break;
      case PreparedExpression::OPERAND: stack.push(evaluate_element(vxGetCell(prepared.construct, i))); break;
      }
    }
    value = stack.slots[0].release();
  }
  pop_element_level();
  return value;
}

DataValue *evaluate_expression(const vxArray *construct, std::size_t numCells) {
  OperandStack stack;
  for (std::size_t i = 1; i < numCells; ++i) {
    fmtPath[fmtDepth - 1] = static_cast<std::int32_t>(i);
    const vxArray *cell = vxGetCell(construct, i);
    if (vxIsChar(cell)) {
      HostText text(cell);
      if (is_operator(text.get())) {
        if (text.get()[0] == '!' && text.get()[1] == '\0') apply_not(stack);
        else apply_binary(stack, text.get());
        continue;
      }
    }
    stack.push(evaluate_element(cell));
  }
  // The bottom value is the result; what is left above it is released with the stack.
  return stack.slots[0].release();
}
