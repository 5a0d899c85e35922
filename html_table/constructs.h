// Cell-array elements: constructs selected by their keyword.
#ifndef HT_HTML_TABLE_CONSTRUCTS_H
#define HT_HTML_TABLE_CONSTRUCTS_H

#include "host/vx.h"
#include "html_table/values.h"

/// Evaluates a construct of the template. Returns a new value the caller releases, or
/// none. Does not return when the construct is in error.
DataValue *evaluate_construct(const vxArray *construct);

#endif
