// The report functions: links, indented and table-of-contents text, bar graphs,
// coverage ratios, red rows and row groups.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "html_fcns/html_fcns.h"
#include "html_fcns/template_rules.h"
#include "html_table/options.h"
#include "html_table/writer.h"
#include "utils/errors.h"

namespace {

constexpr char TAB_STRING[] = " . . . ";
// Width of a whole bar in pixels.
constexpr std::int64_t BAR_WIDTH = 50;

// A new value holding one empty string, to be filled.
ValuePtr new_text() {
  // The ValuePtr holds the value until a report function calls release() at its end, which hands
  // it to the caller of the function.
  ValuePtr value(value_new());
  value_make_string(value.get());
  return value;
}

void append_wide(StringBuffer *buffer, std::int64_t n) {
  // A 64-bit integer takes at most 20 characters with its sign. The end passed to to_chars is one
  // short of the array, because to_chars writes no terminator and the NUL is added by hand.
  char text[24];
  char *end = std::to_chars(text, text + sizeof text - 1, n).ptr;
  *end = '\0';
  strbuf_append_n(buffer, text, static_cast<std::size_t>(end - text));
}

// "%.0f" of a real, as printf writes it in the C locale.
void append_whole_percent(StringBuffer *buffer, double p) {
  // Percentages made from two 32-bit operands stay below about 2.2e11 in size, so 64 characters
  // are ample for them.
  char text[64];
  char *end = text;
  // Below 2^52 the fraction p - floor(p) is exact, so the nearest whole number, ties to
  // even, is found without formatting the real. A negative real that rounds to zero
  // still shows its sign.
  if (std::fabs(p) < 0x1p52) {
    const double down = std::floor(p);
    const double fraction = p - down;
    auto whole = static_cast<std::int64_t>(down);
    // Since down is the floor, the fraction is never negative and one test serves both signs: 12.5
    // stays 12, 13.5 becomes 14, and -2.5 has floor -3 and fraction 0.5, so it becomes -2.
    if (fraction > 0.5 || (fraction == 0.5 && (whole & 1) != 0)) ++whole;
    // The integer 0 has no sign, so it is written separately: -0.4 gives "-0%", and so does 0 of
    // -5, whose quotient is negative zero.
    if (whole == 0 && std::signbit(p)) *end++ = '-';
    end = std::to_chars(end, text + sizeof text - 1, whole).ptr;
  } else {
    end = std::to_chars(text, text + sizeof text - 1, p, std::chars_format::fixed, 0).ptr;
  }
  *end = '\0';
  strbuf_append_n(buffer, text, static_cast<std::size_t>(end - text));
  strbuf_append_literal(buffer, "%");
}

void append_tabs(StringBuffer *buffer, std::int32_t n) {
  // A depth of zero or less adds nothing.
  for (std::int32_t i = 0; i < n; ++i) strbuf_append_literal(buffer, TAB_STRING);
}

bool is_string(const DataValue *v) { return v != nullptr && v->type == DATA_STR_TYPE; }

// Whether the rule lets a call with argCnt arguments through.
constexpr bool takes(const ReportFunctionRule &rule, std::uint32_t argCnt) {
  // The upper bound counts only for rules with extra_args_fail. The ratio functions lack it, so
  // they accept two arguments or more.
  return argCnt >= rule.min_args && (argCnt <= rule.max_args || !rule.extra_args_fail);
}

// Whether a call of a ratio function names an element of its operands.
constexpr bool indexed(const ReportFunctionRule &rule, std::uint32_t argCnt) {
  // Only the exact maximum selects one element. A ratio call with four arguments passes takes but
  // is not indexed, so it works on the whole operands and ignores the rest.
  return argCnt == rule.max_args;
}

// The texts of the failed checks below ("argCnt==2", "argCnt>=2") say what the rules say.
constexpr bool exactly(const ReportFunctionRule &rule, std::uint32_t n) {
  return rule.min_args == n && rule.max_args == n && rule.extra_args_fail;
}
constexpr bool ratio_of_two_or_three(const ReportFunctionRule &rule) {
  return rule.min_args == 2 && rule.max_args == 3 && !rule.extra_args_fail;
}
// The check texts are fixed literals, and FAILURE_RULES finds its explanations by them. If a
// rule's argument counts change, the build stops here until the texts are brought into line.
static_assert(exactly(IN_HREF, 2) && exactly(IN_TABSTR, 2) && exactly(IN_TOCENTRY, 3));
static_assert(ratio_of_two_or_three(IN_BARGRAPH) && ratio_of_two_or_three(IN_COVPERCENT) &&
              ratio_of_two_or_three(IN_COVRATIOS) && ratio_of_two_or_three(IN_COVPERRATIOS));

// A single number is used as it is; from an array, element k counting from 1. Element
// numbers below 1 (down to the clamped -2^31) are all outside the array, as index -1.
std::int32_t pick_operand(const DataValue *argument, std::int32_t k) {
  // A single number ignores k, so 5 against the array [10 20] with k = 2 gives 5 of 20. Testing k
  // > 0 before subtracting also keeps k - 1 from overflowing at the lowest 32-bit integer.
  if (value_count(argument) == 1) return value_to_int(argument);
  return truncate_to_int32(value_at(argument, k > 0 ? k - 1 : -1));
}

// The directory part of an image's path: the option's text and "/", when given.
void append_image_dir(StringBuffer *buffer) {
  const StringBuffer &dir = gTableOptions.imageDir;
  // Without the option the image name stands alone, as in blue.gif; with the text "img" the path
  // becomes img/blue.gif.
  if (dir.string == nullptr) return;
  strbuf_append(buffer, dir.string);
  strbuf_append_literal(buffer, "/");
}

DataValue *cov_ratio_common(const ReportFunctionRule &rule, std::uint32_t argCnt,
                            DataValue **inputs, RatioMode mode) {
  ValuePtr result(value_new());
  HT_ASSERT(takes(rule, argCnt), "argCnt>=2", nullptr);
  DataValue *r = result.get();
  if (indexed(rule, argCnt)) {
    const std::int32_t k = value_to_int(inputs[2]);
    const std::int32_t a = pick_operand(inputs[0], k);
    const std::int32_t b = pick_operand(inputs[1], k);
    value_make_string(r);
    format_ratio(&r->strArray[0], mode, a, b);
    return result.release();
  }
  // Without an element number the operand sizes decide the result: two single numbers give one
  // string, while a single number beside an array is reused for each element, so 5 against [10 20]
  // gives the ratios 5/10 and 5/20 as a list.
  const std::int32_t count_a = value_count(inputs[0]);
  const std::int32_t count_b = value_count(inputs[1]);
  if (count_a == 1 && count_b == 1) {
    const std::int32_t a = value_to_int(inputs[0]);
    const std::int32_t b = value_to_int(inputs[1]);
    value_make_string(r);
    format_ratio(&r->strArray[0], mode, a, b);
  } else if (count_a == 1) {
    const std::int32_t a = value_to_int(inputs[0]);
    value_make_string_array(r, count_b);
    for (std::int32_t i = 0; i < count_b; ++i)
      format_ratio(&r->strArray[i], mode, a, truncate_to_int32(value_at(inputs[1], i)));
  } else if (count_b == 1) {
    const std::int32_t b = value_to_int(inputs[1]);
    value_make_string_array(r, count_a);
    for (std::int32_t i = 0; i < count_a; ++i)
      format_ratio(&r->strArray[i], mode, truncate_to_int32(value_at(inputs[0], i)), b);
  } else {
    // Elements are paired by position and the length of the first operand sets the number of
    // results, so the second must have an element at each of those positions.
    value_make_string_array(r, count_a);
    for (std::int32_t i = 0; i < count_a; ++i)
      format_ratio(&r->strArray[i], mode, truncate_to_int32(value_at(inputs[0], i)),
                   truncate_to_int32(value_at(inputs[1], i)));
  }
  return result.release();
}

} // namespace

void format_ratio(StringBuffer *target, RatioMode mode, std::int32_t a, std::int32_t b) {
  // Converting to double before multiplying keeps a * 100 from overflowing 32 bits. With b equal
  // to 0 the quotient is infinite or NaN, so both percent modes test b before they use p.
  const double p = (static_cast<double>(a) * 100.0) / b;
  switch (mode) {
  case RATIO_PERCENT:
    if (b == 0) strbuf_append_literal(target, "&nbsp; 0%");
    else append_whole_percent(target, p);
    break;
  case RATIO_COUNTS:
    append_int(target, a);
    strbuf_append_literal(target, "/");
    append_int(target, b);
    break;
  case RATIO_PERCENT_COUNTS:
    if (b == 0) {
      strbuf_append_literal(target, "0% (0/0)");
      break;
    }
    append_whole_percent(target, p);
    strbuf_append_literal(target, " (");
    append_int(target, a);
    strbuf_append_literal(target, "/");
    append_int(target, b);
    strbuf_append_literal(target, ")");
    break;
  }
}

DataValue *in_href(std::uint32_t argCnt, DataValue **inputs) {
  HT_ASSERT(takes(IN_HREF, argCnt), "argCnt==2", nullptr);
  HT_ASSERT(is_string(inputs[0]), "(inputs[0])->type==DATA_STR_TYPE", nullptr);
  ValuePtr result = new_text();
  StringBuffer *text = &result->strArray[0];
  strbuf_append_literal(text, "<A HREF=#");
  // The kind is tested here instead of through value_to_int, so a missing value, a text or a host
  // array fails with the text "false", which has its own entry for in_href. A real is cut to an
  // integer: 12.9 links to refobj12.
  const DataValue *object = inputs[1];
  std::int32_t number = 0;
  if (object != nullptr && object->type == DATA_INT_TYPE) number = object->intValue;
  else if (object != nullptr && object->type == DATA_DOUBLE_TYPE)
    number = truncate_to_int32(object->doubleValue);
  else HT_ASSERT(false, "false", nullptr);
  strbuf_append_literal(text, "refobj");
  append_int(text, number);
  strbuf_append_literal(text, "> ");
  strbuf_append_n(text, inputs[0]->strArray[0].string, inputs[0]->strArray[0].length);
  strbuf_append_literal(text, "</A>");
  return result.release();
}

DataValue *in_tabstr(std::uint32_t argCnt, DataValue **inputs) {
  HT_ASSERT(takes(IN_TABSTR, argCnt), "argCnt==2", nullptr);
  ValuePtr result = new_text();
  // The number is converted before the text is checked, so if both arguments are wrong, the
  // failure of the number is the one reported.
  append_tabs(&result->strArray[0], value_to_int(inputs[1]));
  HT_ASSERT(is_string(inputs[0]), "inputs[0]->type == DATA_STR_TYPE", nullptr);
  strbuf_append_n(&result->strArray[0], inputs[0]->strArray[0].string,
                  inputs[0]->strArray[0].length);
  return result.release();
}

DataValue *in_tocentry(std::uint32_t argCnt, DataValue **inputs) {
  HT_ASSERT(takes(IN_TOCENTRY, argCnt), "argCnt==3", nullptr);
  ValuePtr result = new_text();
  StringBuffer *text = &result->strArray[0];
  // The item number comes second in the call but first in the output: "Setup", 3, 1 gives "3. ",
  // one tab string, then "Setup".
  append_int(text, value_to_int(inputs[1]));
  strbuf_append_literal(text, ". ");
  append_tabs(text, value_to_int(inputs[2]));
  HT_ASSERT(is_string(inputs[0]), "inputs[0]->type == DATA_STR_TYPE", nullptr);
  strbuf_append_n(text, inputs[0]->strArray[0].string, inputs[0]->strArray[0].length);
  return result.release();
}

DataValue *in_bargraph(std::uint32_t argCnt, DataValue **inputs) {
  HT_ASSERT(takes(IN_BARGRAPH, argCnt), "argCnt>=2", nullptr);
  std::int32_t a = 0;
  std::int32_t b = 0;
  if (indexed(IN_BARGRAPH, argCnt)) {
    const std::int32_t k = value_to_int(inputs[2]);
    a = pick_operand(inputs[0], k);
    b = pick_operand(inputs[1], k);
  } else {
    // Unlike the ratio functions, a bar graph yields no list: without an element number both
    // operands must convert to one integer each.
    a = value_to_int(inputs[0]);
    b = value_to_int(inputs[1]);
  }
  // The division comes first, as it always has: 29 of 50 gives 28, not 29. A quotient
  // whose width does not fit 32 bits is drawn at the nearest end of that range.
  const std::int64_t blue =
      b == 0 ? 0 : truncate_to_int32((static_cast<double>(a) / b) * static_cast<double>(BAR_WIDTH));

  ValuePtr result = new_text();
  StringBuffer *text = &result->strArray[0];
  // For 3 of 4 the blue part is 37 pixels (37.5 cut) and the rest 13. A zero denominator or a
  // negative ratio draws no blue image.
  if (blue <= 0) {
    strbuf_append_literal(text, "&nbsp;");
  } else {
    strbuf_append_literal(text, "&nbsp;<img src=\"");
    append_image_dir(text);
    strbuf_append_literal(text, "blue.gif\" width=");
    append_wide(text, blue);
    strbuf_append_literal(text, " height=\"6\" border=0>");
  }
  // A ratio of one or more has no rest: 60 of 50 draws a blue bar of 60 pixels and nothing after
  // it.
  if (blue < BAR_WIDTH) {
    strbuf_append_literal(text, "<img src=\"");
    append_image_dir(text);
    if (gTableOptions.twoColorBarGraphs) strbuf_append_literal(text, "red.gif\" width=");
    else strbuf_append_literal(text, "trans.gif\" width=");
    // A negative width lengthens the rest: -1 of 2 gives -25 and a rest of 75. At the lowest
    // 32-bit width the difference exceeds 32 bits, which is why the widths are 64-bit.
    append_wide(text, BAR_WIDTH - blue);
    // A border of 1 adds a pixel above and below, so height 4 with a border is as tall as the blue
    // part's 6.
    if (gTableOptions.barGraphBorder) strbuf_append_literal(text, " height=4 border=1>&nbsp;");
    else strbuf_append_literal(text, " height=6 border=0>&nbsp;");
  } else {
    strbuf_append_literal(text, "&nbsp;");
  }
  return result.release();
}

DataValue *in_covpercent(std::uint32_t argCnt, DataValue **inputs) {
  return cov_ratio_common(IN_COVPERCENT, argCnt, inputs, RATIO_PERCENT);
}

DataValue *in_covratios(std::uint32_t argCnt, DataValue **inputs) {
  return cov_ratio_common(IN_COVRATIOS, argCnt, inputs, RATIO_COUNTS);
}

DataValue *in_covperratios(std::uint32_t argCnt, DataValue **inputs) {
  return cov_ratio_common(IN_COVPERRATIOS, argCnt, inputs, RATIO_PERCENT_COUNTS);
}

DataValue *in_startred(std::uint32_t, DataValue **) {
  // The flag is shared state, not part of a value: it stays set after this call, and in_endred is
  // its counterpart that clears it.
  redRows = true;
  return nullptr;
}

DataValue *in_endred(std::uint32_t, DataValue **) {
  redRows = false;
  return nullptr;
}

DataValue *in_newrowgroup(std::uint32_t, DataValue **) {
  new_row_group();
  return nullptr;
}

// Having an entry in the table matters even without an effect: call_function finds the name there
// and does not go on to look for a host function called in_sprintf or in_link.
DataValue *in_no_value(std::uint32_t, DataValue **) { return nullptr; }
