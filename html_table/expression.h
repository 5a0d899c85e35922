// Postfix expressions: {'%', operands and operators...}.
#ifndef HT_HTML_TABLE_EXPRESSION_H
#define HT_HTML_TABLE_EXPRESSION_H

#include <cstddef>
#include <cstdint>

#include "host/vx.h"
#include "html_table/element.h" // PreparedText
#include "html_table/values.h"

/// True for the ten operators "!", "*", "+", "-", "/", "<", ">", "!=", "<=", ">="
/// (is_expression_operator).
bool is_operator(const char *text);

/// Computes the expression in cells 1 ... numCells - 1 of the construct. Returns the
/// value at the bottom of the stack (the caller releases it), or none. Does not return
/// on an error.
DataValue *evaluate_expression(const vxArray *construct, std::size_t numCells);

/// Operands and operators a prepared expression holds at most.
constexpr std::size_t PREPARED_TOKENS = 8;

/// A postfix expression construct of a loop's body read once, before the loop's first
/// iteration: which of its cells are operators, and its operands that are texts.
struct PreparedExpression {
  enum Token : std::uint8_t {
    OPERAND,      // evaluated as any element
    OPERAND_TEXT, // a text of prepare_text, in texts
    NOT,          // "!"
    BINARY,       // the operator in texts[].text
  };
  const vxArray *construct;
  std::uint32_t numCells; // its cells, the keyword included
  Token tokens[PREPARED_TOKENS];      // cell j at j - 1
  PreparedText texts[PREPARED_TOKENS];
};

/// Reads an element that evaluate_construct would evaluate as an expression ('%' or 'R'
/// keyword) of at most PREPARED_TOKENS operands and operators; false for any other.
bool prepare_expression(const vxArray *element, PreparedExpression *prepared);

/// evaluate_element of a prepared expression construct: the same steps, in the same
/// order, without reading the template again.
DataValue *evaluate_prepared_expression(const PreparedExpression &prepared);

#endif
