// The account of a failed run. The plug-in's report says what failed: a template error
// names the element path, a failed check only its own source unit and expression. The
// rest comes from the host's record of the call run again (vorlan/trace.h): the array it
// handed out last, the field it did not find, the host functions it called. The plug-in
// reads a loop's body once and then works from what it read, so the template cells it
// asked for last do not tell which one failed; the element is found instead from the
// data it read last, among the elements that can read it, and when several can, all of
// them are named.
#include "failure.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "check.h"
#include "check_walk.h"
#include "failure_rules.h"
#include "files.h"
#include "html_fcns/template_rules.h"
#include "places.h"
#include "vorlan/notation.h"

namespace ht_cli {

namespace {

using vorlan::ClassId;
using Path = std::vector<std::size_t>;

bool is_char(const vxArray *a) { return a != nullptr && vorlan::class_of(a) == ClassId::Char; }
bool is_cell(const vxArray *a) { return a != nullptr && vorlan::class_of(a) == ClassId::Cell; }
bool is_struct(const vxArray *a) { return a != nullptr && vorlan::class_of(a) == ClassId::Struct; }

// --- The plug-in's report ---

struct Report {
  const FailureRule *rule = nullptr;
  bool template_error = false;
  std::optional<Path> path; // a template error's element path, 0-based
  std::string message;      // a template error's message
  std::string unit, expression;
};

// Whether text matches a printf format whose conversions (%s, %d, %zu) match any text.
bool matches_format(std::string_view format, std::string_view text) {
  // The format as literal pieces; a conversion lies between each two of them.
  std::vector<std::string> pieces(1);
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      pieces.back() += format[i];
    } else if (i + 1 < format.size() && format[i + 1] == '%') {
      pieces.back() += '%';
      ++i;
    } else {
      ++i;
      while (i < format.size() && std::string_view("0123456789.-+ #lhzjt").find(format[i]) != std::string_view::npos) ++i;
      pieces.emplace_back();
    }
  }
  // The first piece starts the text and the last ends it; those between are found
  // left to right, each as early as it can be (which is how a glob matches).
  if (pieces.size() == 1) return text == pieces[0];
  if (!text.starts_with(pieces.front())) return false;
  std::size_t at = pieces.front().size();
  for (std::size_t k = 1; k + 1 < pieces.size(); ++k) {
    const std::size_t found = text.find(pieces[k], at);
    if (found == std::string_view::npos) return false;
    at = found + pieces[k].size();
  }
  return text.size() - at >= pieces.back().size() && text.ends_with(pieces.back());
}

std::optional<Path> parse_path(std::string_view text) {
  Path path;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '{') return std::nullopt;
    std::size_t n = 0;
    ++i;
    const std::size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') n = n * 10 + static_cast<std::size_t>(text[i++] - '0');
    if (i == digits || i >= text.size() || text[i] != '}' || n == 0) return std::nullopt;
    ++i;
    path.push_back(n - 1);
  }
  return path;
}

Report read_report(std::string_view console) {
  Report report;
  // A failed check: "failed assertion in UNIT at line N:\n\tEXPRESSION\n".
  constexpr std::string_view ASSERTION = "failed assertion in ";
  if (const std::size_t at = console.find(ASSERTION); at != std::string_view::npos) {
    const std::size_t unit_at = at + ASSERTION.size();
    const std::size_t line_at = console.find(" at line ", unit_at);
    const std::size_t tab = console.find(":\n\t", unit_at);
    if (line_at != std::string_view::npos && tab != std::string_view::npos) {
      report.unit = std::string(console.substr(unit_at, line_at - unit_at));
      const std::size_t expression_at = tab + 3;
      const std::size_t end = console.find('\n', expression_at);
      report.expression = std::string(console.substr(expression_at, end - expression_at));
      // Of the checks of that unit and expression, the one whose text the plug-in printed
      // before, or else the one that prints none.
      for (const FailureRule &rule : FAILURE_RULES) {
        if (rule.unit == nullptr || report.unit != rule.unit || report.expression != rule.text) continue;
        if (rule.printed != nullptr ? console.substr(0, at).find(rule.printed) != std::string_view::npos
                                    : report.rule == nullptr)
          report.rule = &rule;
      }
    }
    return report;
  }
  // A template error: "ERROR: MESSAGE\n\nOccured while interpreting the format element:\n    FORMAT{..}\n".
  constexpr std::string_view ERROR = "ERROR: ";
  constexpr std::string_view FRAME = "\n\nOccured while interpreting the format element:\n    FORMAT";
  const std::size_t at = console.find(ERROR);
  if (at == std::string_view::npos) return report;
  const std::size_t frame = console.find(FRAME, at);
  if (frame == std::string_view::npos) {
    // An error of the standard library that ended the run: memory.
    for (const FailureRule &rule : FAILURE_RULES)
      if (rule.site == FailureSite::Memory) return report.rule = &rule, report;
    return report;
  }
  report.template_error = true;
  report.message = std::string(console.substr(at + ERROR.size(), frame - at - ERROR.size()));
  const std::size_t path_at = frame + FRAME.size();
  const std::size_t path_end = console.find('\n', path_at);
  report.path = parse_path(console.substr(path_at, path_end - path_at));
  for (const FailureRule &rule : FAILURE_RULES)
    if (rule.unit == nullptr && matches_format(rule.text, report.message)) {
      report.rule = &rule;
      break;
    }
  return report;
}

// --- Values and places ---

std::string shortened(std::string text, std::size_t limit) {
  if (text.size() > limit) {
    text.resize(limit);
    text += "...";
  }
  return text;
}

// Appends open, the number n and close. (Written out: gcc 12 warns about a chain of
// string additions around a number.)
void append_numbered(std::string &text, char open, std::size_t n, char close) {
  text += open;
  text += std::to_string(n);
  text += close;
}

std::string number_text(double x) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.15g", x);
  return buffer;
}

// The names of a structure's fields, at most `limit` of them.
std::string field_list(const vxArray *s, std::size_t limit = 12) {
  const std::size_t n = vorlan::field_count(s);
  std::string list;
  for (std::size_t k = 0; k < n && k < limit; ++k) {
    if (k > 0) list += ", ";
    list += vorlan::field_name(s, k);
  }
  if (n > limit) list += ", ... (" + std::to_string(n) + " in all)";
  return list;
}

// What a root of the call is called in a data path.
struct Roots {
  const CallInputs &inputs;
  std::optional<std::string> name(const vxArray *a) const {
    if (a == inputs.data) return std::string("data");
    if (a == inputs.options && a != nullptr) return std::string("options");
    if (a == inputs.format) return std::string("template");
    return std::nullopt;
  }
};

// The place of an array that the host handed out, such as data.disks(1).mounts{2}; the
// root it comes from is returned too. Empty for an array of none of the call's inputs.
struct Place {
  std::string text;
  const vxArray *root = nullptr;
  std::vector<std::string> fields; // the fields along the way, outermost first
  Path cells;                      // for the template: the element path
};

Place place_of(const vxArray *a, const vorlan::CallTrace &trace, const Roots &roots) {
  Place place;
  const auto links = trace.chain(a);
  if (links.empty()) return place;
  const vxArray *top = links.back().first;
  const std::optional<std::string> root = roots.name(top);
  if (!root) return place;
  place.root = top;
  place.text = *root;
  for (auto it = links.rbegin(); it != links.rend(); ++it) {
    const vorlan::ArrayOrigin *origin = it->second;
    if (origin == nullptr) continue;
    if (!origin->field.empty()) {
      if (vorlan::numel(origin->parent) != 1) append_numbered(place.text, '(', origin->index + 1, ')');
      place.text += "." + origin->field;
      place.fields.push_back(origin->field);
    } else {
      append_numbered(place.text, '{', origin->index + 1, '}');
      place.cells.push_back(origin->index);
    }
  }
  return place;
}

// The nearest array up the chain (the array itself included) that was read as a field.
const vxArray *field_value(const vxArray *a, const vorlan::CallTrace &trace) {
  for (const auto &[array, origin] : trace.chain(a))
    if (origin != nullptr && !origin->field.empty()) return array;
  return a;
}

// Field names of s close to name, nearest first.
std::vector<std::string> nearest_fields(const vxArray *s, std::string_view name) {
  std::vector<std::string> fields;
  for (std::size_t k = 0; k < vorlan::field_count(s); ++k) fields.push_back(vorlan::field_name(s, k));
  return check_walk::nearest_names(name, fields);
}

// --- The template ---

struct Element {
  const vxArray *array;
  Path path;
  std::vector<const vxArray *> loops; // the ForEach constructs around it, outermost first
};

std::string keyword_of(const vxArray *construct) {
  if (!is_cell(construct) || vorlan::numel(construct) == 0 || !is_char(vorlan::cell(construct, 0))) return {};
  return vorlan::text(vorlan::cell(construct, 0));
}

// Every element of the template, in template order.
std::vector<Element> elements_of(const vxArray *format) {
  std::vector<Element> all;
  std::vector<Element> work;
  if (is_cell(format)) {
    for (std::size_t i = vorlan::numel(format); i-- > 0;) work.push_back({vorlan::cell(format, i), {i}, {}});
  } else {
    work.push_back({format, {}, {}});
  }
  while (!work.empty() && all.size() < 1000000) {
    Element e = std::move(work.back());
    work.pop_back();
    if (is_cell(e.array)) {
      const bool loop = keyword_of(e.array) == "ForEach";
      for (std::size_t i = vorlan::numel(e.array); i-- > 0;) {
        Element child{vorlan::cell(e.array, i), e.path, e.loops};
        child.path.push_back(i);
        if (loop && i >= 2) child.loops.push_back(e.array);
        work.push_back(std::move(child));
      }
    }
    all.push_back(std::move(e));
  }
  return all;
}

const vxArray *element_at(const vxArray *format, const Path &path) {
  if (path.empty()) return is_cell(format) ? nullptr : format;
  const vxArray *e = format;
  for (std::size_t i : path) {
    if (!is_cell(e) || i >= vorlan::numel(e)) return nullptr;
    e = vorlan::cell(e, i);
  }
  return e;
}

// The element path as the plug-in's report prints it; a template of one element has none.
std::string element_path_text(const Path &path) { return path.empty() ? "the template" : path_text(path); }

std::string as_written(const vxArray *element) { return shortened(vorlan::to_notation(element), 160); }

// The field names of a '#' tag's path, without its '#' and '<' characters.
std::vector<std::string> tag_fields(std::string_view tag) {
  std::vector<std::string> names;
  if (!tag.starts_with('#')) return names;
  std::size_t i = 1;
  while (i < tag.size() && tag[i] == '<') ++i;
  while (i < tag.size()) {
    const std::size_t dot = tag.find('.', i);
    const std::size_t end = dot == std::string_view::npos ? tag.size() : dot;
    if (end > i) names.emplace_back(tag.substr(i, end - i));
    i = end + 1;
  }
  return names;
}

// The tag of an element that reads the data: a '#' text, or an index construct's keyword.
std::string tag_of(const vxArray *element) {
  if (is_char(element)) {
    std::string text = vorlan::text(element);
    return text.starts_with('#') ? text : std::string();
  }
  std::string keyword = keyword_of(element);
  return keyword.starts_with('#') ? keyword : std::string();
}

// The name a call calls: '&name' as a text or as a construct's keyword.
std::string called_name(const vxArray *element) {
  std::string text = is_char(element) ? vorlan::text(element) : keyword_of(element);
  return text.starts_with('&') ? text.substr(1) : std::string();
}

std::size_t argument_count(const vxArray *call) { return is_cell(call) ? vorlan::numel(call) - 1 : 0; }

// Whether the loops around an element run over the fields that a data place goes
// through: each ForEach target's last field is among them. Loops over '#.' say nothing.
bool loops_agree(const Element &e, const Place &place) {
  for (const vxArray *loop : e.loops) {
    if (vorlan::numel(loop) < 2 || !is_char(vorlan::cell(loop, 1))) continue;
    const std::vector<std::string> fields = tag_fields(vorlan::text(vorlan::cell(loop, 1)));
    if (fields.empty()) continue;
    if (std::find(place.fields.begin(), place.fields.end(), fields.back()) == place.fields.end()) return false;
  }
  return true;
}

// The candidates that agree with the place, or all of them when none does.
std::vector<const Element *> narrowed(std::vector<const Element *> candidates, const Place &place) {
  if (candidates.size() < 2 || place.root == nullptr) return candidates;
  std::vector<const Element *> agreeing;
  for (const Element *e : candidates)
    if (loops_agree(*e, place)) agreeing.push_back(e);
  return agreeing.empty() ? candidates : agreeing;
}

const char *operator_of(std::string_view function) {
  static constexpr std::pair<const char *, const char *> OPERATORS[] = {
      {"not", "!"}, {"plus", "+"}, {"minus", "-"}, {"mtimes", "*"}, {"mrdivide", "/"},
      {"lt", "<"},  {"le", "<="},  {"gt", ">"},    {"ge", ">="},    {"ne", "!="}};
  for (const auto &[name, op] : OPERATORS)
    if (function == name) return op;
  return nullptr;
}

bool is_expression(const vxArray *element) {
  const std::string keyword = keyword_of(element);
  return keyword.starts_with('%') || keyword.starts_with('R');
}

bool holds_operator(const vxArray *expression, std::string_view op) {
  for (std::size_t i = 1; i < vorlan::numel(expression); ++i)
    if (is_char(vorlan::cell(expression, i)) && vorlan::text(vorlan::cell(expression, i)) == op) return true;
  return false;
}

// The host function call the failure is about: the last one of the template's, not one
// of the plug-in's own error reporting.
const vorlan::HostCallRecord *failed_call(const vorlan::CallTrace &trace) {
  for (auto it = trace.host_calls.rbegin(); it != trace.host_calls.rend(); ++it)
    if (it->name != "dbstack" && it->name != "kz" && it->name != "lasterr") return &*it;
  return nullptr;
}

std::string shape_text(const vorlan::ArgumentShape &a) {
  std::string dims;
  for (std::size_t k = 0; k < a.dims.size(); ++k) {
    if (k > 0) dims += 'x';
    dims += std::to_string(a.dims[k]);
  }
  dims += ' ';
  return dims + vorlan::class_name(a.class_id);
}

bool in_list(const char *names, std::string_view name) {
  if (names == nullptr) return false;
  std::string_view rest(names);
  while (!rest.empty()) {
    const std::size_t blank = rest.find(' ');
    if (rest.substr(0, blank) == name) return true;
    if (blank == std::string_view::npos) break;
    rest.remove_prefix(blank + 1);
  }
  return false;
}

// --- The account ---

class Account {
public:
  Account(const vorlan::CallTrace &trace, const CallInputs &inputs)
      : trace_(trace), inputs_(inputs), roots_{inputs}, elements_(elements_of(inputs.format)) {}

  std::string write(const Report &report) {
    const FailureRule &rule = *report.rule;
    if (report.template_error) element_named(report);
    else locate(rule);
    data_place(report);
    if (rule.site == FailureSite::HostCall || rule.site == FailureSite::OperatorCall) host_call();
    line("why", rule.cause);
    line("what to do", rule.remedy + hint_);
    return "html-table: where and why the run stopped:\n" + lines_;
  }

private:
  const vorlan::CallTrace &trace_;
  const CallInputs &inputs_;
  Roots roots_;
  std::vector<Element> elements_;
  std::string lines_;
  std::string hint_; // added to the remedy for this data

  void line(std::string_view label, const std::string &text) {
    std::string l = "  ";
    l += label;
    l += ':';
    l.append(label.size() < 10 ? 11 - label.size() : 1, ' ');
    l += printable(text);
    lines_ += l + "\n";
  }

  // The indent of the lines under a labelled one: the label's column and its blanks.
  static constexpr std::string_view UNDER = "              ";

  // "t.vl:3:5: " for an array of the template (or of the options), when its place is known.
  static std::string where_prefix(const SourcePlace &place) { return place.where.empty() ? "" : place.where + ": "; }

  // The element's line: its place in the file first, then the line of the file with a
  // caret under the element.
  void element_line(const vxArray *element, const Path &path) {
    const SourcePlace place = array_place(inputs_.format_positions, element, UNDER);
    line("element", where_prefix(place) + element_path_text(path) + ", " + as_written(element));
    lines_ += place.excerpt;
  }

  void elements_line(const std::vector<const Element *> &found) {
    if (found.empty()) return;
    if (found.size() == 1) return element_line(found[0]->array, found[0]->path);
    std::string text = "one of";
    for (std::size_t k = 0; k < found.size() && k < 5; ++k)
      text += (k ? "; " : " ") + where_prefix(array_place(inputs_.format_positions, found[k]->array, UNDER)) +
              element_path_text(found[k]->path) + ", " + as_written(found[k]->array);
    if (found.size() > 5) text += "; and " + std::to_string(found.size() - 5) + " more";
    line("element", text);
  }

  void element_named(const Report &report) {
    if (!report.path) return;
    // The plug-in reports what fails in a construct's keyword or its ForEach target at
    // the keyword cell: the construct is the element.
    Path path = *report.path;
    if (path.size() > 1 && path.back() == 0) path.pop_back();
    const vxArray *e = element_at(inputs_.format, path);
    if (e != nullptr) element_line(e, path);
  }

  std::vector<const Element *> matching(auto &&keep) const {
    std::vector<const Element *> found;
    for (const Element &e : elements_)
      if (keep(e)) found.push_back(&e);
    return found;
  }

  // The array of the given root that the host handed out last.
  const vxArray *last_of(const vxArray *root) const {
    if (root == nullptr) return nullptr;
    for (auto it = trace_.handed_out.rbegin(); it != trace_.handed_out.rend(); ++it)
      if (place_of(*it, trace_, roots_).root == root) return *it;
    return nullptr;
  }

  void locate(const FailureRule &rule) {
    const vxArray *last = last_of(inputs_.data);
    const Place place = place_of(last, trace_, roots_);
    const vxArray *value = field_value(last, trace_);
    const Place value_place = place_of(value, trace_, roots_);
    const std::string field = value_place.fields.empty() ? std::string() : value_place.fields.back();
    switch (rule.site) {
    case FailureSite::TagValue:
      return elements_line(narrowed(matching([&](const Element &e) {
                                      const auto f = tag_fields(tag_of(e.array));
                                      return !f.empty() && f.back() == field;
                                    }),
                                    place));
    case FailureSite::TagPath:
      return elements_line(narrowed(matching([&](const Element &e) {
                                      const auto f = tag_fields(tag_of(e.array));
                                      if (field.empty()) return f.size() > 0;
                                      return f.size() > 1 && std::find(f.begin(), f.end() - 1, field) != f.end() - 1;
                                    }),
                                    place));
    case FailureSite::ForEachSubject:
      return elements_line(narrowed(matching([&](const Element &e) {
                                      if (keyword_of(e.array) != "ForEach" || vorlan::numel(e.array) < 2 ||
                                          !is_char(vorlan::cell(e.array, 1)))
                                        return false;
                                      const auto f = tag_fields(vorlan::text(vorlan::cell(e.array, 1)));
                                      return field.empty() ? f.empty() : !f.empty() && f.back() == field;
                                    }),
                                    place));
    case FailureSite::HostArgument:
      return elements_line(narrowed(matching([&](const Element &e) {
                                      const std::string name = called_name(e.array);
                                      if (name.empty() || !is_cell(e.array) || find_report_function(name) != nullptr) return false;
                                      for (std::size_t k = 1; k < vorlan::numel(e.array); ++k) {
                                        const auto f = tag_fields(tag_of(vorlan::cell(e.array, k)));
                                        if (!f.empty() && f.back() == field) return true;
                                      }
                                      return false;
                                    }),
                                    place));
    case FailureSite::HostCall: {
      const vorlan::HostCallRecord *call = failed_call(trace_);
      if (std::string_view(rule.text) == "argCnt <= MAX_VL_ARGS")
        return elements_line(matching([&](const Element &e) {
          return !called_name(e.array).empty() && argument_count(e.array) > 20;
        }));
      if (call == nullptr) return;
      return elements_line(narrowed(matching([&](const Element &e) {
                                      return called_name(e.array) == call->name &&
                                             argument_count(e.array) == call->arguments.size();
                                    }),
                                    place));
    }
    case FailureSite::OperatorCall: {
      const vorlan::HostCallRecord *call = failed_call(trace_);
      const char *op = call != nullptr ? operator_of(call->name) : nullptr;
      if (op == nullptr) return;
      return elements_line(narrowed(
          matching([&](const Element &e) { return is_expression(e.array) && holds_operator(e.array, op); }), place));
    }
    case FailureSite::ReportCall:
      return elements_line(narrowed(matching([&](const Element &e) {
                                      return in_list(rule.functions, called_name(e.array));
                                    }),
                                    place));
    case FailureSite::Keyword:
      return elements_line(matching([&](const Element &e) {
        const std::string keyword = keyword_of(e.array);
        return keyword.starts_with('F') && keyword != "ForEach" && keyword != "ForN";
      }));
    case FailureSite::CellFormat:
      return elements_line(matching([&](const Element &e) {
        if (keyword_of(e.array) != "CellFormat" || vorlan::numel(e.array) < 4) return false;
        const vxArray *alignment = vorlan::cell(e.array, 3);
        return !(is_char(alignment) && vorlan::text(alignment).starts_with('$'));
      }));
    case FailureSite::ForN:
      return elements_line(matching([](const Element &e) { return keyword_of(e.array) == "ForN"; }));
    case FailureSite::Element:
    case FailureSite::Options:
    case FailureSite::Memory: return;
    }
  }

  void data_place(const Report &report) {
    const FailureRule &rule = *report.rule;
    // A host call's data is its arguments, which its own line shows.
    if (rule.site == FailureSite::Memory || rule.site == FailureSite::HostCall ||
        rule.site == FailureSite::OperatorCall)
      return;
    // A field that was not found: the structure it was looked for in, and its fields.
    if (report.template_error && std::string_view(rule.text).starts_with("Could not find field") &&
        trace_.last_miss) {
      return missing_field(*trace_.last_miss);
    }
    if (rule.site == FailureSite::Options) {
      const vxArray *a = last_of(inputs_.options);
      const Place place = place_of(a, trace_, roots_);
      if (a == nullptr) return;
      const SourcePlace in_file = array_place(inputs_.options_positions, a, UNDER);
      line("options", where_prefix(in_file) + place.text + ", " + value_phrase(a));
      lines_ += in_file.excerpt;
      return;
    }
    const vxArray *a = last_of(inputs_.data);
    if (rule.site == FailureSite::HostArgument) {
      a = field_value(a, trace_);
      const Place list = place_of(a, trace_, roots_);
      if (!list.fields.empty())
        hint_ += "; here: {'&strjoin', '#.', '$" + list.fields.back() + "', '$, ', '@1'} in a ForEach over the "
                 "structure array that holds '" + list.fields.back() + "'";
    }
    if ((rule.site == FailureSite::TagPath || rule.site == FailureSite::ForEachSubject) &&
        (a == nullptr || place_of(a, trace_, roots_).root != inputs_.data) && !is_struct(inputs_.data)) {
      return line("data", "data, " + value_phrase(inputs_.data) + ": not a structure");
    }
    if (a == nullptr) return;
    const Place place = place_of(a, trace_, roots_);
    if (place.root != inputs_.data) return;
    line("data", place.text + ", " + value_phrase(a));
  }

  void missing_field(const vorlan::FieldMiss &miss) {
    const Place place = place_of(miss.parent, trace_, roots_);
    std::string where = place.root != nullptr ? place.text : std::string("a structure");
    if (place.root != nullptr && vorlan::numel(miss.parent) != 1) append_numbered(where, '(', miss.index + 1, ')');
    if (!is_struct(miss.parent)) return line("data", where + " is " + value_phrase(miss.parent) + ", not a structure");
    std::string text = where + " has no field '" + miss.name + "'";
    text += vorlan::field_count(miss.parent) == 0 ? "; it has no fields" : "; its fields: " + field_list(miss.parent);
    line("data", text);
    const std::vector<std::string> near = nearest_fields(miss.parent, miss.name);
    if (!near.empty()) {
      std::string names;
      for (const std::string &n : near) names += (names.empty() ? "'" : ", '") + n + "'";
      hint_ += "; did you mean " + names + "?";
    }
    if (keyed_object(miss.parent)) {
      const std::string key = place.fields.empty() ? std::string() : place.fields.back();
      hint_ += ". " + where +
               " is one object keyed by names, not a list: a ForEach over it runs once, with the keys as its "
               "fields. Make it a list of objects, e.g. jq '" +
               (key.empty() ? std::string("[to_entries[] | {name: .key} + .value]")
                            : "." + key + " |= [to_entries[] | {name: .key} + .value]") +
               "', and loop over that";
    }
  }

  // A 1x1 structure whose fields all hold structures: an object keyed by names.
  static bool keyed_object(const vxArray *s) {
    if (!is_struct(s) || vorlan::numel(s) != 1 || vorlan::field_count(s) == 0) return false;
    for (std::size_t k = 0; k < vorlan::field_count(s); ++k)
      if (!is_struct(vorlan::field(s, 0, vorlan::field_name(s, k)))) return false;
    return true;
  }

  void host_call() {
    const vorlan::HostCallRecord *call = failed_call(trace_);
    if (call == nullptr) return;
    std::string text = call->name + "(";
    for (std::size_t k = 0; k < call->arguments.size(); ++k) {
      const vorlan::ArgumentShape &a = call->arguments[k];
      if (k > 0) text += ", ";
      text += shape_text(a);
      if (a.handed_out != nullptr) {
        const Place place = place_of(a.handed_out, trace_, roots_);
        if (place.root == inputs_.data) text += " " + place.text;
      }
    }
    text += ")";
    if (call->status != 0) text += " failed: " + call->error;
    else if (!call->has_output) text += " gave no value";
    line("function", text);
  }
};

} // namespace

std::string value_phrase(const vxArray *a) {
  if (a == nullptr) return "nothing";
  const ClassId id = vorlan::class_of(a);
  std::string text = "a " + vorlan::size_text(a) + " ";
  switch (id) {
  case ClassId::Cell: text += "cell array"; break;
  case ClassId::Struct: text += vorlan::numel(a) == 1 ? "structure" : "structure array"; break;
  case ClassId::Char: text += "char array"; break;
  default: text += vorlan::class_name(id); break;
  }
  if (vorlan::numel(a) == 0 && id != ClassId::Char) return text + " (empty; JSON null reads as this)";
  if (id == ClassId::Char) return text + " '" + shortened(vorlan::text(a), 40) + "'";
  if (id == ClassId::Cell) {
    std::size_t texts = 0;
    for (std::size_t k = 0; k < vorlan::numel(a); ++k) texts += is_char(vorlan::cell(a, k));
    if (texts == vorlan::numel(a)) return text + " of texts";
    return text + " (" + std::to_string(texts) + " of its " + std::to_string(vorlan::numel(a)) + " cells hold texts)";
  }
  if (id == ClassId::Struct) return text + " with the fields " + field_list(a, 6);
  if (vorlan::numel(a) == 1 && !vorlan::is_sparse(a)) return text + ", " + number_text(vorlan::element(a, 0));
  return text;
}

std::string explain_failure(std::string_view console, const vorlan::CallTrace &trace, const CallInputs &inputs) {
  const Report report = read_report(console);
  if (report.rule == nullptr) return {};
  return Account(trace, inputs).write(report);
}

} // namespace ht_cli
