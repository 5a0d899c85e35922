// Calling functions by name: the report functions of the table, found among the entries
// that share the character after "in_", and any other name as a host function with the
// values turned into host arrays.
#include <cstring>
#include <string_view>

#include "host/vlx.h"
#include "html_fcns/html_fcns.h"
#include "html_fcns/template_rules.h"
#include "utils/errors.h"

namespace {

// A report function of the rules with its implementation.
constexpr FcnTableEntry entry(const ReportFunctionRule &rule, ReportFunction fcn,
                              const char *description) {
  return {rule.name, fcn, description};
}

} // namespace

constexpr FcnTableEntry gFcnTable[FCN_TABLE_SIZE] = {
    entry(IN_ANCHOR, in_no_value, "Insert an anchor with the tag 'inArg[1]"),
    entry(IN_BARGRAPH, in_bargraph,
          "Print a small red and blue bar showing the proportion of inArg[1] to inArg[2]"),
    entry(IN_COVPERCENT, in_covpercent,
          "Make entries of type '75%' where inArg[1] is numerator and inArg[2] denominator"),
    entry(IN_COVPERRATIOS, in_covperratios,
          "Make entries of type '75% (3/4)' where inArg[1] is numerator and inArg[2] denominator"),
    entry(IN_COVRATIOS, in_covratios,
          "Make entries of type '3/4' where inArg[1] is numerator and inArg[2] denominator"),
    entry(IN_ENDRED, in_endred, "Terminate red text output"),
    entry(IN_HREF, in_href,
          "Make the text inArg[1] an internal link to anchor tag inArg[2] or obj # inArg[2]"),
    entry(IN_LINK, in_no_value, "Make the text inArg[1] a link to inArg[2]"),
    entry(IN_NEWROWGROUP, in_newrowgroup,
          "Break the table to indicate that rows are grouped together."),
    entry(IN_SPRINTF, in_no_value, "Convert the text using sprintf syntax"),
    entry(IN_STARTRED, in_startred, "Set the text color to red"),
    entry(IN_TABSTR, in_tabstr,
          "Take the string inArg[1] and prepend a tab string of length inArg[2]"),
    entry(IN_TOCENTRY, in_tocentry,
          "Format the text in inArg[1] as a table of contents item inArg[2] of depth inArg[3]"),
};

namespace {

// The table has every report function of the rules, in their order, so that the lookup
// below finds by name exactly the functions the template checker knows.
constexpr bool table_follows_the_rules() {
  for (int i = 0; i < FCN_TABLE_SIZE; ++i)
    if (std::string_view(gFcnTable[i].name) != REPORT_FUNCTIONS[i].name) return false;
  return true;
}
static_assert(table_follows_the_rules());

} // namespace

void values_to_host_args(vxArray *hostArgs[], bool argCreated[], std::uint32_t argCnt,
                         DataValue **inputs) {
  for (std::uint32_t i = 0; i < argCnt; ++i) {
    const DataValue *v = inputs[i];
    const std::uint32_t kind = v != nullptr ? v->type : 0;
    argCreated[i] = true;
    if (kind == DATA_INT_TYPE) {
      hostArgs[i] = vxCreateDoubleScalar(v->intValue);
    } else if (kind == DATA_DOUBLE_TYPE) {
      hostArgs[i] = vxCreateDoubleScalar(v->doubleValue);
    } else if (kind == DATA_STR_TYPE) {
      hostArgs[i] = vxCreateString(v->strArray[0].string);
    } else if (kind == DATA_ARRAY_TYPE) {
      hostArgs[i] = v->array;
      argCreated[i] = false;
    } else {
      argCreated[i] = false;
      vlxPrintf("Argument type is not valid for a VORLAN function");
      HT_ASSERT(false, "false", nullptr);
    }
  }
}

namespace {

// Every name of the table starts with this.
constexpr char TABLE_PREFIX[] = "in_";
constexpr std::size_t PREFIX_LENGTH = sizeof TABLE_PREFIX - 1;

// For each character that may follow the prefix, the entries of the table whose names
// have it there: the table is sorted, so they are adjacent.
struct EntryRanges {
  unsigned char first[256];
  unsigned char count[256];
};

EntryRanges make_entry_ranges() {
  EntryRanges ranges{};
  for (int i = FCN_TABLE_SIZE - 1; i >= 0; --i) {
    const auto c = static_cast<unsigned char>(gFcnTable[i].name[PREFIX_LENGTH]);
    ranges.first[c] = static_cast<unsigned char>(i);
    ++ranges.count[c];
  }
  return ranges;
}

// The entry named exactly name, or none.
const FcnTableEntry *find_entry(const char *name) {
  if (std::strncmp(name, TABLE_PREFIX, PREFIX_LENGTH) != 0) return nullptr;
  static const EntryRanges ranges = make_entry_ranges();
  const auto c = static_cast<unsigned char>(name[PREFIX_LENGTH]);
  const int end = ranges.first[c] + ranges.count[c];
  for (int i = ranges.first[c]; i < end; ++i)
    if (std::strcmp(name + PREFIX_LENGTH, gFcnTable[i].name + PREFIX_LENGTH) == 0)
      return &gFcnTable[i];
  return nullptr;
}

} // namespace
// Out of line: its host arguments stay off the frames of the constructs that call it.
[[gnu::noinline]] DataValue *call_function(const char *name, std::uint32_t argCnt, DataValue **inputs) {
  if (const FcnTableEntry *entry = find_entry(name)) return entry->fcn(argCnt, inputs);

  HT_ASSERT(argCnt <= MAX_VL_ARGS, "argCnt <= MAX_VL_ARGS", nullptr);
  vxArray *hostArgs[MAX_VL_ARGS];
  bool argCreated[MAX_VL_ARGS];
  values_to_host_args(hostArgs, argCreated, argCnt, inputs);
  vxArray *plhs[1] = {nullptr};
  const std::int32_t status =
      call_host_trapped(1, plhs, static_cast<int>(argCnt), hostArgs, name);
  // On failure the arrays made for the call are left to the host, which reclaims them
  // when the call of the plug-in ends.
  HT_ASSERT(status == 0 && plhs[0] != nullptr, "status==0 && plhs[0] != NULL", nullptr);
  DataValue *value = value_from_array(plhs[0]);
  // A host-array value refers to the result itself, which it never owns.
  if (value->type != DATA_ARRAY_TYPE) vxDestroyArray(plhs[0]);
  for (std::uint32_t i = 0; i < argCnt; ++i)
    if (argCreated[i]) vxDestroyArray(hostArgs[i]);
  return value;
}

ReportFunction report_function(const char *name) {
  const FcnTableEntry *entry = find_entry(name);
  return entry != nullptr ? entry->fcn : nullptr;
}
