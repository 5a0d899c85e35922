// The function library: report functions by name, and host functions for the rest.
#ifndef HT_HTML_FCNS_H
#define HT_HTML_FCNS_H

#include <cstdint>
#include <iterator>

#include "host/vx.h"
#include "html_fcns/template_rules.h" // MAX_VL_ARGS, REPORT_FUNCTIONS
#include "html_table/values.h"

/// A report function: argCnt values in (the caller's; neither kept nor released), a
/// new value the caller releases, or none, out.
using ReportFunction = DataValue *(*)(std::uint32_t argCnt, DataValue **inputs);

struct FcnTableEntry {
  const char *name;
  ReportFunction fcn;
  const char *description;
};

/// The report functions of REPORT_FUNCTIONS, in its order (sorted by name in byte order).
constexpr int FCN_TABLE_SIZE = static_cast<int>(std::size(REPORT_FUNCTIONS));
extern const FcnTableEntry gFcnTable[FCN_TABLE_SIZE];

/// Calls the function name (without the `&`) with argCnt values, which stay the
/// caller's: a report function of gFcnTable, or else the host function of that name.
/// Returns a new value the caller releases, or none. Does not return when the call
/// fails.
DataValue *call_function(const char *name, std::uint32_t argCnt, DataValue **inputs);

/// The report function of gFcnTable named name (without the `&`), or none: the one
/// call_function calls for that name.
ReportFunction report_function(const char *name);

/// Turns values into host arguments: integers and reals into new 1x1 real arrays,
/// strings into new char arrays (argCreated set: the caller destroys them after use),
/// host-array values lend their own array (argCreated clear). Does not return for a
/// list of strings or a value of no kind.
void values_to_host_args(vxArray *hostArgs[], bool argCreated[], std::uint32_t argCnt,
                         DataValue **inputs);

// The report functions (argument k of a template call is inputs[k - 1]).
DataValue *in_href(std::uint32_t argCnt, DataValue **inputs);
DataValue *in_tabstr(std::uint32_t argCnt, DataValue **inputs);
DataValue *in_tocentry(std::uint32_t argCnt, DataValue **inputs);
DataValue *in_bargraph(std::uint32_t argCnt, DataValue **inputs);
DataValue *in_covpercent(std::uint32_t argCnt, DataValue **inputs);
DataValue *in_covratios(std::uint32_t argCnt, DataValue **inputs);
DataValue *in_covperratios(std::uint32_t argCnt, DataValue **inputs);
DataValue *in_startred(std::uint32_t argCnt, DataValue **inputs);
DataValue *in_endred(std::uint32_t argCnt, DataValue **inputs);
DataValue *in_newrowgroup(std::uint32_t argCnt, DataValue **inputs);
/// in_anchor, in_link and in_sprintf: nothing happens, nothing is returned.
DataValue *in_no_value(std::uint32_t argCnt, DataValue **inputs);

enum RatioMode { RATIO_PERCENT = 0, RATIO_COUNTS = 1, RATIO_PERCENT_COUNTS = 2 };

/// Appends the ratio of a to b in the mode's form ("75%", "3/4", "75% (3/4)").
void format_ratio(StringBuffer *target, RatioMode mode, std::int32_t a, std::int32_t b);

#endif
