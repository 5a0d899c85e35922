// The function library: report functions by name, and host functions for the rest.
#ifndef HT_HTML_FCNS_H
#define HT_HTML_FCNS_H

#include <cstdint>

#include "html_table/values.h"

/// Calls the function name (without the `&`) with argCnt values, which stay the
/// caller's. Returns a new value the caller releases, or none. Does not return when
/// the call fails.
DataValue *call_function(const char *name, std::uint32_t argCnt, DataValue **inputs);

#endif
