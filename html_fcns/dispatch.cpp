// Function calls by name. Until the function library is in place, a call is reported as
// a template error.
#include "html_fcns/html_fcns.h"

#include "html_table/element.h"

DataValue *call_function(const char *name, std::uint32_t, DataValue **) {
  format_errorf("The function '%s' is not available in this version of html_table", name);
}
