// Postfix expressions: {'%', operands and operators...}.
#ifndef HT_HTML_TABLE_EXPRESSION_H
#define HT_HTML_TABLE_EXPRESSION_H

#include <cstddef>

#include "host/vx.h"
#include "html_table/values.h"

/// True for the ten operators "!", "*", "+", "-", "/", "<", ">", "!=", "<=", ">="
/// (is_expression_operator).
bool is_operator(const char *text);

/// Computes the expression in cells 1 ... numCells - 1 of the construct. Returns the
/// value at the bottom of the stack (the caller releases it), or none. Does not return
/// on an error.
DataValue *evaluate_expression(const vxArray *construct, std::size_t numCells);

#endif
