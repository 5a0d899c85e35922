// Cell-array elements: constructs selected by their keyword.
#ifndef HT_HTML_TABLE_CONSTRUCTS_H
#define HT_HTML_TABLE_CONSTRUCTS_H

#include <cstddef>

#include "host/vx.h"
#include "html_fcns/template_rules.h" // MAX_CELL_ARGS
#include "html_table/values.h"

/// Evaluates a construct of the template (which keeps it). Returns a new value the
/// caller releases, or none. Does not return when the construct is in error.
DataValue *evaluate_construct(const vxArray *construct);

/// Marks cell i of the construct being evaluated in the element path and evaluates it.
/// Returns a new value the caller releases, or none.
DataValue *evaluate_cell(const vxArray *construct, std::size_t i);

/// Evaluates cell i and writes its value as one cell (span 1, the column's alignment),
/// then releases it.
void write_cell(const vxArray *construct, std::size_t i);

#endif
