// Cell-array elements. Until the constructs are in place, a construct is reported as a
// template error at its keyword.
#include "html_table/constructs.h"

#include "html_table/element.h"

DataValue *evaluate_construct(const vxArray *) {
  push_element_level();
  format_error("Constructs are not available in this version of html_table");
}
