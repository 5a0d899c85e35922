// The rules a template meets: the plug-in's limits, its expression operators, and its
// report functions with the arguments each takes. The plug-in keeps these rules and the
// template checker of the html-table command (tools/check.cpp) checks against them, so
// both take them from here: constants only, with no code of the plug-in behind them.
#ifndef HT_HTML_FCNS_TEMPLATE_RULES_H
#define HT_HTML_FCNS_TEMPLATE_RULES_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

// --- Limits ---

/// A construct has fewer cells than this, its keyword included; constructs and
/// expressions keep this many value slots.
constexpr std::size_t MAX_CELL_ARGS = 48;

/// Levels of the element path: the top level and 511 constructs nested in it.
constexpr int FMT_PATH_SIZE = 512;

constexpr int CTX_STACK_SIZE = 100;    // the root and 99 nested "ForEach" levels
constexpr int LOOP_STACK_SIZE = 100;   // nested loops of both kinds
constexpr int CONTEXT_NAME_COUNT = 64; // the root name and 63 named levels

/// Most arguments a host function called by name may get.
constexpr std::uint32_t MAX_VL_ARGS = 20;

// --- Expressions ---

/// True for the ten operators of an expression: "!", "*", "+", "-", "/", "<", ">",
/// "!=", "<=", ">=".
constexpr bool is_expression_operator(std::string_view text) {
  if (text.size() == 1) return std::string_view("!*+-/<>").find(text[0]) != std::string_view::npos;
  return text.size() == 2 && text[1] == '=' && std::string_view("!<>").find(text[0]) != std::string_view::npos;
}

// --- Report functions ---

/// What a report function reads from one argument.
enum class ArgKind : std::uint8_t {
  Ignored, // nothing: the argument is evaluated, its value unused
  Text,    // a single text
  Number,  // a single number, truncated toward zero
  Numbers, // a single number or a numeric array
};

/// What a call of a report function yields.
enum class Yields : std::uint8_t {
  Nothing, // no value, so no cell
  Text,    // one text
  Texts,   // one text, or a list of texts (one per element of an array argument)
};

/// The most arguments any report function reads.
constexpr std::uint32_t MAX_REPORT_ARGS_READ = 3;
/// max_args of a function that takes any number of arguments.
constexpr std::uint32_t ANY_ARG_COUNT = std::numeric_limits<std::uint32_t>::max();

/// A report function as a template calls it.
struct ReportFunctionRule {
  const char *name;
  /// The call fails (a failed check) with fewer than min_args arguments.
  std::uint32_t min_args;
  /// With more than max_args arguments the call fails too when extra_args_fail;
  /// otherwise the extra ones are ignored and the function reads its arguments as it
  /// does with min_args of them.
  std::uint32_t max_args;
  bool extra_args_fail;
  /// The arguments' names, for messages; those after min_args are optional.
  const char *arg_names[MAX_REPORT_ARGS_READ];
  /// What it reads from each argument given min_args of them, and given max_args.
  ArgKind fewest[MAX_REPORT_ARGS_READ];
  ArgKind most[MAX_REPORT_ARGS_READ];
  Yields yields;
};

namespace report_rules {

// Takes any arguments and reads none; yields nothing.
constexpr ReportFunctionRule no_value(const char *name) {
  return {name, 0, ANY_ARG_COUNT, false, {}, {}, {}, Yields::Nothing};
}

// A ratio of two numbers, or of the elements of arrays; with a third argument, of the
// element of each that it names.
constexpr ReportFunctionRule ratio(const char *name, ArgKind operands, Yields yields) {
  return {name, 2, 3, false, {"numerator", "denominator", "element number"},
          {operands, operands}, {ArgKind::Numbers, ArgKind::Numbers, ArgKind::Number}, yields};
}

// A text and one or two numbers, all read; the call fails with any other number of
// arguments.
constexpr ReportFunctionRule text_and_numbers(const char *name, const char *number, const char *number2 = nullptr) {
  const std::uint32_t count = number2 != nullptr ? 3 : 2;
  const ArgKind third = number2 != nullptr ? ArgKind::Number : ArgKind::Ignored;
  return {name, count, count, true, {"text", number, number2},
          {ArgKind::Text, ArgKind::Number, third}, {ArgKind::Text, ArgKind::Number, third}, Yields::Text};
}

} // namespace report_rules

inline constexpr ReportFunctionRule IN_ANCHOR = report_rules::no_value("in_anchor");
inline constexpr ReportFunctionRule IN_BARGRAPH = report_rules::ratio("in_bargraph", ArgKind::Number, Yields::Text);
inline constexpr ReportFunctionRule IN_COVPERCENT =
    report_rules::ratio("in_covpercent", ArgKind::Numbers, Yields::Texts);
inline constexpr ReportFunctionRule IN_COVPERRATIOS =
    report_rules::ratio("in_covperratios", ArgKind::Numbers, Yields::Texts);
inline constexpr ReportFunctionRule IN_COVRATIOS =
    report_rules::ratio("in_covratios", ArgKind::Numbers, Yields::Texts);
inline constexpr ReportFunctionRule IN_ENDRED = report_rules::no_value("in_endred");
inline constexpr ReportFunctionRule IN_HREF = report_rules::text_and_numbers("in_href", "object number");
inline constexpr ReportFunctionRule IN_LINK = report_rules::no_value("in_link");
inline constexpr ReportFunctionRule IN_NEWROWGROUP = report_rules::no_value("in_newrowgroup");
inline constexpr ReportFunctionRule IN_SPRINTF = report_rules::no_value("in_sprintf");
inline constexpr ReportFunctionRule IN_STARTRED = report_rules::no_value("in_startred");
inline constexpr ReportFunctionRule IN_TABSTR = report_rules::text_and_numbers("in_tabstr", "depth");
inline constexpr ReportFunctionRule IN_TOCENTRY =
    report_rules::text_and_numbers("in_tocentry", "item number", "depth");

/// The report functions, sorted by name in byte order; any other name is called as a
/// host function.
inline constexpr ReportFunctionRule REPORT_FUNCTIONS[] = {
    IN_ANCHOR, IN_BARGRAPH,    IN_COVPERCENT, IN_COVPERRATIOS, IN_COVRATIOS, IN_ENDRED, IN_HREF,
    IN_LINK,   IN_NEWROWGROUP, IN_SPRINTF,    IN_STARTRED,     IN_TABSTR,    IN_TOCENTRY,
};

/// The report function of that name, or none.
constexpr const ReportFunctionRule *find_report_function(std::string_view name) {
  for (const ReportFunctionRule &rule : REPORT_FUNCTIONS)
    if (name == rule.name) return &rule;
  return nullptr;
}

namespace report_rules {

constexpr bool sorted_and_well_formed() {
  const std::size_t n = sizeof REPORT_FUNCTIONS / sizeof REPORT_FUNCTIONS[0];
  for (std::size_t i = 0; i < n; ++i) {
    const ReportFunctionRule &r = REPORT_FUNCTIONS[i];
    if (i > 0 && !(std::string_view(REPORT_FUNCTIONS[i - 1].name) < std::string_view(r.name))) return false;
    if (!std::string_view(r.name).starts_with("in_") || r.name[3] == '\0') return false;
    if (r.min_args > r.max_args) return false;
    if (r.max_args != ANY_ARG_COUNT && r.max_args > MAX_REPORT_ARGS_READ) return false;
  }
  return true;
}
static_assert(sorted_and_well_formed());

} // namespace report_rules

#endif
