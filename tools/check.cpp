// The template checker. It walks the template as the plug-in would evaluate it, with
// every branch and every loop body taken once, and notes each element that would end a
// run whatever the data. Element paths are those the plug-in's error report prints:
// the cell of each construct that is being evaluated, with the plug-in's quirks (a
// "ForN" evaluates its count at the keyword's level, an index construct resolves its tag
// at its last subscript, a function is called at its last argument). The walk keeps its
// own work list, so that templates nested any depth are checked without deep recursion.
//
// The plug-in's limits and its report functions' rules come from the plug-in's own
// html_fcns/template_rules.h.
#include "check.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <string_view>
#include <utility>

#include "check_walk.h"
#include "html_fcns/template_rules.h"
#include "places.h"
#include "vorlan/errors.h"
#include "vorlan/notation.h"
#include "vorlan/functions.h"

namespace ht_cli {

namespace check_walk {

std::string shown(std::string_view text) {
  constexpr std::size_t LIMIT = 60;
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == LIMIT) {
      out += "...";
      break;
    }
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string quoted(std::string_view text) {
  std::string out(1, '\'');
  out += shown(text);
  out += '\'';
  return out;
}

} // namespace check_walk

namespace {

using check_walk::quoted;

// The plug-in's limits, as the checker counts them.
constexpr std::size_t MAX_CELLS = MAX_CELL_ARGS - 1;      // cells of a construct, keyword included
constexpr std::size_t MAX_PATH_LEVELS = FMT_PATH_SIZE;   // element-path levels, the top level included
constexpr int MAX_FOREACH_LEVELS = CTX_STACK_SIZE - 1;
constexpr int MAX_LOOPS = LOOP_STACK_SIZE;                // "ForEach" and "ForN" together
constexpr int MAX_NAMED_LEVELS = CONTEXT_NAME_COUNT - 1;  // "ForEach" loops over a field
constexpr std::size_t MAX_HOST_ARGS = MAX_VL_ARGS;

// What an element yields, as far as it can be told without data.
enum class Kind { Unknown, Number, Text, Nothing, Array };

bool is_char(const vxArray *a) { return vorlan::class_of(a) == vorlan::ClassId::Char; }
bool is_cell(const vxArray *a) { return vorlan::class_of(a) == vorlan::ClassId::Cell; }

bool is_expression_keyword(std::string_view keyword) {
  return keyword.starts_with('%') || keyword.starts_with('R');
}

// What a call of the function yields: report functions say, host functions do not.
Kind call_kind(std::string_view name) {
  const ReportFunctionRule *rule = find_report_function(name);
  if (rule == nullptr) return Kind::Unknown;
  switch (rule->yields) {
  case Yields::Nothing: return Kind::Nothing;
  case Yields::Text: return Kind::Text;
  case Yields::Texts: return Kind::Unknown; // a list of texts for arrays
  }
  return Kind::Unknown;
}

Kind expression_kind(const vxArray *expression);

// The kind of an expression is found from its cells, those that are expressions
// themselves taken as unknown, so that finding it never goes deeper than one level.
Kind kind_of(const vxArray *element, bool into_expressions = true) {
  if (is_cell(element)) {
    if (vorlan::numel(element) == 0 || !is_char(vorlan::cell(element, 0))) return Kind::Unknown;
    const std::string keyword = vorlan::text(vorlan::cell(element, 0));
    if (keyword == "Cat") return Kind::Text;
    if (keyword == "CellFormat" || keyword == "ForEach" || keyword == "ForN") return Kind::Nothing;
    if (keyword.starts_with('I')) return Kind::Nothing;
    if (keyword.starts_with('&')) return call_kind(std::string_view(keyword).substr(1));
    if (is_expression_keyword(keyword)) return into_expressions ? expression_kind(element) : Kind::Unknown;
    return Kind::Unknown;
  }
  if (is_char(element)) {
    const std::string tag = vorlan::text(element);
    if (tag.starts_with('$')) return Kind::Text;
    if (tag.starts_with("\\n")) return Kind::Nothing;
    if (tag.starts_with('@')) return Kind::Number;
    if (tag.starts_with('&')) return call_kind(std::string_view(tag).substr(1));
    return Kind::Unknown;
  }
  return vorlan::numel(element) == 1 ? Kind::Number : Kind::Array;
}

// The value at the bottom of the expression's stack: an operator on an array gives an
// array (the host's operator functions compute it), one on two numbers a number.
Kind expression_kind(const vxArray *expression) {
  const std::size_t n = vorlan::numel(expression);
  if (n > MAX_CELLS) return Kind::Unknown; // the plug-in refuses it before its cells
  std::array<Kind, MAX_CELL_ARGS> stack{};
  std::size_t depth = 0;
  for (std::size_t i = 1; i < n; ++i) {
    const vxArray *cell = vorlan::cell(expression, i);
    const std::string op = is_char(cell) ? vorlan::text(cell) : std::string();
    if (!is_char(cell) || !is_expression_operator(op)) {
      stack[depth++] = kind_of(cell, false);
      continue;
    }
    const std::size_t needed = op == "!" ? 1 : 2;
    if (depth < needed) return Kind::Unknown; // found as a missing operand
    bool any_array = false;
    bool all_numbers = true;
    for (std::size_t k = depth - needed; k < depth; ++k) {
      any_array = any_array || stack[k] == Kind::Array;
      all_numbers = all_numbers && stack[k] == Kind::Number;
    }
    depth -= needed;
    stack[depth++] = any_array ? Kind::Array : all_numbers ? Kind::Number : Kind::Unknown;
  }
  return depth == 0 ? Kind::Nothing : stack[0];
}

std::string count_of(long n, const char *one, const char *many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

using Path = std::vector<std::size_t>;

Path at(const Path &path, std::size_t i) {
  Path longer = path;
  longer.push_back(i);
  return longer;
}

// The loops around an element.
struct Scope {
  int foreach_levels = 0; // data levels: every "ForEach"
  int named_levels = 0;   // "ForEach" loops over a field (not over the data itself)
  int loops = 0;          // "ForEach" and "ForN"
};

// What becomes of an element's value.
enum class Use {
  Value,   // it is used by the construct around it
  Written, // it is written as cells: a top-level element, a loop's or a branch's cell
  CatPart, // it is joined into a Cat's text
};

struct Item {
  const vxArray *element;
  Path path;
  Scope scope;
  Use use;
};

// A literal array as a finding names it: "the array of 2 elements", "the empty array".
std::string array_text(const vxArray *literal) {
  const std::size_t n = vorlan::numel(literal);
  return n == 0 ? "the empty array" : "the array of " + count_of(static_cast<long>(n), "element", "elements");
}

// "in_href takes 2 arguments (text, object number)", "in_bargraph takes 2 or 3 arguments
// (numerator, denominator[, element number])".
std::string takes_text(const ReportFunctionRule &rule) {
  std::string text = std::string(rule.name) + " takes " + std::to_string(rule.min_args);
  if (rule.max_args != rule.min_args) text += " or " + std::to_string(rule.max_args);
  text += rule.max_args == 1 ? " argument (" : " arguments (";
  const std::uint32_t named = std::min(rule.max_args, MAX_REPORT_ARGS_READ);
  for (std::uint32_t k = 0; k < named; ++k) {
    if (k >= rule.min_args) text += '[';
    if (k > 0) text += ", ";
    text += rule.arg_names[k];
  }
  text.append(named - std::min(rule.min_args, named), ']');
  return text + ")";
}

class Checker {
public:
  std::vector<Finding> run(const vxArray *format) {
    several_rows(format, Path{});
    if (is_cell(format)) {
      // The template is the list of top-level elements, pushed last first.
      for (std::size_t i = vorlan::numel(format); i-- > 0;)
        later(vorlan::cell(format, i), Path{i}, Scope{}, Use::Written);
    } else {
      later(format, Path{}, Scope{}, Use::Written);
    }
    while (!work_.empty()) {
      Item item = std::move(work_.back());
      work_.pop_back();
      visit(item);
    }
    std::stable_sort(findings_.begin(), findings_.end(),
                     [](const Finding &a, const Finding &b) { return a.path < b.path; });
    return std::move(findings_);
  }

private:
  std::vector<Item> work_;
  std::vector<Finding> findings_;

  void add(Path path, std::string message) {
    findings_.push_back({std::move(path), std::move(message), Severity::Error, "", "", {}});
  }
  void warn(Path path, std::string message) {
    findings_.push_back({std::move(path), std::move(message), Severity::Warning, "", "", {}});
  }

  // A cell array of several rows, as a template of two lines without '...' whose lines
  // have as many cells makes: the plug-in reads it column by column. The file shows the
  // end of the first row, where the '...' goes.
  void several_rows(const vxArray *c, const Path &path) {
    if (!is_cell(c) || vorlan::rows(c) < 2 || vorlan::dims(c).size() != 2) return;
    const std::size_t r = vorlan::rows(c), k = vorlan::cols(c);
    warn(path, std::string(path.empty() ? "the template" : "this construct") + " is a cell array of " +
                   count_of(static_cast<long>(r), "row", "rows") + " of " +
                   count_of(static_cast<long>(k), "cell", "cells") +
                   ", which the plug-in reads column by column, a cell of each row in turn");
    findings_.back().fix = "a template continued on the next line needs '...' at the end of the line";
    findings_.back().place = at(path, (k - 1) * r);
  }

  // Cells are checked in any order: the findings are sorted at the end.
  void later(const vxArray *element, Path path, const Scope &scope, Use use = Use::Value) {
    work_.push_back({element, std::move(path), scope, use});
  }

  void visit(const Item &item) {
    if (item.use != Use::Value) written(item);
    if (is_cell(item.element)) construct(item.element, item.path, item.scope);
    else if (is_char(item.element)) tag(vorlan::text(item.element), item.path, item.scope);
  }

  // An element whose value becomes cells, or part of a Cat's text: an array can be
  // neither. In a Cat, an element that writes into the table itself does so while the
  // Cat's text is still being made.
  void written(const Item &item) {
    if (kind_of(item.element) == Kind::Array) {
      const bool in_cat = item.use == Use::CatPart;
      const std::string why = ": only single numbers and texts can";
      if (is_cell(item.element))
        add(item.path, std::string("the expression yields an array, which ") +
                           (in_cat ? "Cat cannot join into its text" : "cannot be written as a cell") + why);
      else if (in_cat)
        add(item.path, "Cat cannot join " + array_text(item.element) + " into its text" + why);
      else
        add(item.path, array_text(item.element) + " cannot be written as a cell" + why);
    }
    if (item.use == Use::CatPart) writes_inside_cat(item.element, item.path);
  }

  void writes_inside_cat(const vxArray *element, const Path &path) {
    const std::string new_row_group = std::string("&") + IN_NEWROWGROUP.name;
    if (is_char(element)) {
      const std::string tag = vorlan::text(element);
      if (tag.starts_with("\\n")) warn(path, "the row break inside Cat ends the row before Cat's text is written");
      else if (tag == new_row_group) warn(path, "in_newrowgroup inside Cat ends the row before Cat's text is written");
      return;
    }
    if (!is_cell(element) || vorlan::numel(element) == 0 || !is_char(vorlan::cell(element, 0))) return;
    const std::string keyword = vorlan::text(vorlan::cell(element, 0));
    if (keyword == "CellFormat" || keyword == "ForEach" || keyword == "ForN" || keyword.starts_with('I'))
      warn(path, quoted(keyword) + " inside Cat writes cells of its own: they come before Cat's text, not in it");
    else if (keyword == new_row_group)
      warn(path, "in_newrowgroup inside Cat ends the row before Cat's text is written");
  }

  void tag(const std::string &text, const Path &path, const Scope &scope) {
    switch (text.empty() ? '\0' : text[0]) {
    case '$': return;
    case '#': return field_tag(text, path, scope);
    case '&': return function(std::string_view(text).substr(1), nullptr, 0, path);
    case '@': return counter(text, path, scope);
    case '\\':
      if (text.size() < 2 || text[1] != 'n')
        add(path, "the escape " + quoted(text) + " is not a row break ('\\n' is the only escape)");
      return;
    default: add(path, "the tag " + quoted(text) + " could not be interpreted (missing $?)");
    }
  }

  void field_tag(const std::string &text, const Path &path, const Scope &scope) {
    std::size_t out = 0;
    while (1 + out < text.size() && text[1 + out] == '<') ++out;
    if (static_cast<long>(out) > scope.foreach_levels) {
      std::string message = "the tag " + quoted(text) + " goes out " +
                            count_of(static_cast<long>(out), "ForEach level", "ForEach levels");
      message += scope.foreach_levels == 0 ? ", but none encloses it"
                                           : ", but only " + std::to_string(scope.foreach_levels) +
                                                 (scope.foreach_levels == 1 ? " encloses it" : " enclose it");
      add(path, message);
    }
    const std::string_view rest = std::string_view(text).substr(1 + out);
    if (rest != "." && rest.find_first_not_of('.') == std::string_view::npos)
      add(path, "the tag " + quoted(text) + " names no field");
  }

  void counter(const std::string &text, const Path &path, const Scope &scope) {
    // Read as the plug-in reads it: blanks, a sign, digits; anything after is ignored.
    std::size_t i = 1;
    while (i < text.size() && std::string_view(" \t\n\v\f\r").find(text[i]) != std::string_view::npos) ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i >= text.size() || text[i] < '0' || text[i] > '9') {
      add(path, "the tag " + quoted(text) + " names no loop (@1 is the innermost loop)");
      return;
    }
    long n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
      if (n <= MAX_LOOPS) n = n * 10 + (text[i] - '0');
    if (negative) n = -n;
    if (n < 1) {
      add(path, "the tag " + quoted(text) + " names no loop: loops are counted from 1");
    } else if (n > scope.loops) {
      add(path, "the tag " + quoted(text) + " names loop " + std::to_string(n) +
                    (scope.loops == 0 ? ", but no loop encloses it"
                                      : ", but only " + count_of(scope.loops, "loop encloses", "loops enclose") + " it"));
    }
  }

  // A call of the function name with the cells 1 to args of c (none for a tag), at the
  // path where the plug-in calls it.
  // A name that names no function is shown in the file at the keyword that spells it
  // (`keyword_path`), not at the last argument.
  void function(std::string_view name, const vxArray *c, std::size_t args, const Path &path,
                const Path &keyword_path = {}) {
    if (const ReportFunctionRule *rule = find_report_function(name)) return report_call(*rule, c, args, path);
    if (!vorlan::has_function(name)) {
      add(path, "the function " + quoted(name) + " is neither a report function nor a host function");
      findings_.back().place = keyword_path;
      return;
    }
    if (args > MAX_HOST_ARGS) {
      add(path, "the host function " + quoted(name) + " gets " + std::to_string(args) +
                    " arguments; at most " + std::to_string(MAX_HOST_ARGS) + " are allowed");
    }
    // Every argument is passed to the host as an array, which needs a value.
    for (std::size_t k = 1; k <= args; ++k)
      if (kind_of(vorlan::cell(c, k)) == Kind::Nothing)
        add(path, "argument " + std::to_string(k) + " of the host function " + quoted(name) + " yields no value");
  }

  void report_call(const ReportFunctionRule &rule, const vxArray *c, std::size_t args, const Path &path) {
    const bool too_many = rule.max_args != ANY_ARG_COUNT && args > rule.max_args;
    if (args < rule.min_args || (too_many && rule.extra_args_fail))
      return add(path, takes_text(rule) + ", not " + std::to_string(args));
    if (too_many)
      warn(path, takes_text(rule) + ", not " + std::to_string(args) + ": it reads the first " +
                     std::to_string(rule.min_args) + " and ignores the rest");
    const bool most = args == rule.max_args;
    const std::uint32_t read = most ? rule.max_args : rule.min_args;
    for (std::uint32_t k = 0; k < read; ++k)
      must_be(most ? rule.most[k] : rule.fewest[k], vorlan::cell(c, k + 1), path,
              "argument " + std::to_string(k + 1) + " of " + rule.name + " (" + rule.arg_names[k] + ")");
  }

  void must_be(ArgKind wanted, const vxArray *cell, const Path &path, const std::string &what) {
    switch (wanted) {
    case ArgKind::Ignored: return;
    case ArgKind::Text: return must_be_text(cell, path, what);
    case ArgKind::Number: return must_be_number(cell, path, what);
    case ArgKind::Numbers: return must_be_numbers(cell, path, what);
    }
  }

  void must_be_number(const vxArray *cell, const Path &path, const std::string &what) {
    switch (kind_of(cell)) {
    case Kind::Text: return add(path, what + " must be a number, not a text");
    case Kind::Nothing: return add(path, what + " must be a number, but its cell yields no value");
    case Kind::Array:
      if (is_cell(cell)) return add(path, what + " must be a single number, but the expression yields an array");
      if (vorlan::numel(cell) == 0) return add(path, what + " must be a single number, not an empty array");
      return add(path, what + " must be a single number, not an array of " + std::to_string(vorlan::numel(cell)) +
                           " elements");
    default: return;
    }
  }

  void must_be_numbers(const vxArray *cell, const Path &path, const std::string &what) {
    switch (kind_of(cell)) {
    case Kind::Text: return add(path, what + " must be a number or an array of numbers, not a text");
    case Kind::Nothing:
      return add(path, what + " must be a number or an array of numbers, but its cell yields no value");
    default: return;
    }
  }

  void must_be_text(const vxArray *cell, const Path &path, const std::string &what) {
    switch (kind_of(cell)) {
    case Kind::Number: return add(path, what + " must be a text, not a number");
    case Kind::Nothing: return add(path, what + " must be a text, but its cell yields no value");
    case Kind::Array: return add(path, what + " must be a text, not an array");
    default: return;
    }
  }

  void construct(const vxArray *c, const Path &path, const Scope &scope) {
    if (path.size() >= MAX_PATH_LEVELS) {
      // The plug-in refuses to go deeper; so does the checker.
      add(path, "constructs are nested more than " + std::to_string(MAX_PATH_LEVELS - 1) + " deep");
      return;
    }
    const std::size_t n = vorlan::numel(c);
    const Path keyword_path = at(path, 0);
    several_rows(c, path);
    if (n == 0) return add(keyword_path, "the construct is empty: it has no keyword");
    if (!is_char(vorlan::cell(c, 0)))
      return add(keyword_path, "the first cell of a construct must be its keyword, a text");
    const std::string keyword = vorlan::text(vorlan::cell(c, 0));
    if (n > MAX_CELLS)
      add(keyword_path, "the construct has " + std::to_string(n) + " cells; at most " +
                            std::to_string(MAX_CELLS) + " are allowed, the keyword included");

    const char first = keyword.empty() ? '\0' : keyword[0];
    // The cell whose level stands when a construct that evaluates all its cells is done.
    const Path last_cell = at(path, n > 1 ? n - 1 : 0);
    switch (first) {
    case '#': // index construct
      for (std::size_t i = 1; i < n; ++i) {
        later(vorlan::cell(c, i), at(path, i), scope);
        must_be_number(vorlan::cell(c, i), at(path, i),
                       "subscript " + std::to_string(i) + " of the index construct " + quoted(keyword));
      }
      return field_tag(keyword, last_cell, scope);
    case '%':
    case 'R': return expression(c, n, path, scope);
    case '&':
      all_cells(c, n, path, scope);
      return function(std::string_view(keyword).substr(1), c, n - 1, last_cell, keyword_path);
    case 'C':
      if (keyword == "CellFormat") return cellformat(c, n, path, scope);
      if (keyword == "Cat") return all_cells(c, n, path, scope, Use::CatPart);
      break;
    case 'F':
      if (keyword == "ForEach") return foreach(c, n, path, scope);
      if (keyword == "ForN") return forn(c, n, path, scope);
      break;
    case 'I': return conditional(c, n, path, scope);
    default: break;
    }
    add(keyword_path, "the keyword " + quoted(keyword) + " names no construct");
  }

  void all_cells(const vxArray *c, std::size_t n, const Path &path, const Scope &scope, Use use = Use::Value) {
    for (std::size_t i = 1; i < n; ++i) later(vorlan::cell(c, i), at(path, i), scope, use);
  }

  void cellformat(const vxArray *c, std::size_t n, const Path &path, const Scope &scope) {
    if (n < 2) return add(at(path, 0), "CellFormat has no value to write");
    later(vorlan::cell(c, 1), at(path, 1), scope, Use::Written);
    if (n > 2) {
      later(vorlan::cell(c, 2), at(path, 2), scope);
      must_be_number(vorlan::cell(c, 2), at(path, 2), "the CellFormat span");
    }
    if (n > 3) {
      later(vorlan::cell(c, 3), at(path, 3), scope);
      must_be_text(vorlan::cell(c, 3), at(path, 3), "the CellFormat alignment");
    }
  }

  // Entering a loop: false, after a finding, when the plug-in has no room for it.
  bool room_for_loop(const Path &keyword_path, const Scope &scope, bool foreach, bool named) {
    if (foreach && scope.foreach_levels >= MAX_FOREACH_LEVELS) {
      add(keyword_path, "ForEach loops are nested more than " + std::to_string(MAX_FOREACH_LEVELS) + " deep");
      return false;
    }
    if (scope.loops >= MAX_LOOPS) {
      add(keyword_path, "loops are nested more than " + std::to_string(MAX_LOOPS) + " deep");
      return false;
    }
    if (named && scope.named_levels >= MAX_NAMED_LEVELS) {
      add(keyword_path, "ForEach loops over fields are nested more than " +
                            std::to_string(MAX_NAMED_LEVELS) + " deep");
      return false;
    }
    return true;
  }

  void foreach(const vxArray *c, std::size_t n, const Path &path, const Scope &scope) {
    const Path keyword_path = at(path, 0);
    bool over_data = false;
    // The plug-in reports a target at the keyword; the file shows the target itself.
    if (n > 1 && !is_char(vorlan::cell(c, 1))) {
      add(keyword_path, "the ForEach target must be a text such as '#items'");
      findings_.back().place = at(path, 1);
    } else if (n > 1) {
      const std::string target = vorlan::text(vorlan::cell(c, 1));
      if (!target.starts_with('#')) {
        add(keyword_path, "the ForEach target " + quoted(target) + " is not a field tag (missing #?)");
        findings_.back().place = at(path, 1);
      } else {
        field_tag(target, keyword_path, scope);
        over_data = target.size() > 1 && target[1] == '.';
        if (over_data && scope.named_levels > 0)
          add(keyword_path, "a ForEach over the data itself ('#.') cannot stand inside a ForEach over a field");
      }
    }
    if (n < 3) add(keyword_path, "ForEach needs a target and a body: {'ForEach', '#items', ...}");
    if (!room_for_loop(keyword_path, scope, true, !over_data)) return;
    Scope body = scope;
    ++body.foreach_levels;
    ++body.loops;
    if (!over_data) ++body.named_levels;
    for (std::size_t i = 2; i < n; ++i) later(vorlan::cell(c, i), at(path, i), body, Use::Written);
  }

  void forn(const vxArray *c, std::size_t n, const Path &path, const Scope &scope) {
    const Path keyword_path = at(path, 0);
    if (n < 2) return add(keyword_path, "ForN has no count and no body");
    // The count is evaluated at the keyword's level.
    later(vorlan::cell(c, 1), keyword_path, scope);
    must_be_number(vorlan::cell(c, 1), keyword_path, "the ForN count");
    if (n < 3) return add(keyword_path, "ForN has no body");
    if (!room_for_loop(keyword_path, scope, false, false)) return;
    Scope body = scope;
    ++body.loops;
    for (std::size_t i = 2; i < n; ++i) later(vorlan::cell(c, i), at(path, i), body, Use::Written);
  }

  void conditional(const vxArray *c, std::size_t n, const Path &path, const Scope &scope) {
    if (n < 2) return add(at(path, 0), "If has no condition");
    later(vorlan::cell(c, 1), at(path, 1), scope);
    must_be_number(vorlan::cell(c, 1), at(path, 1), "the If condition");
    // The last "Else" divides the branches and is never evaluated; an earlier one is an
    // element of the first branch.
    std::size_t marker = 0;
    for (std::size_t i = 2; i < n; ++i)
      if (is_char(vorlan::cell(c, i)) && vorlan::text(vorlan::cell(c, i)) == "Else") marker = i;
    for (std::size_t i = 2; i < n; ++i)
      if (i != marker) later(vorlan::cell(c, i), at(path, i), scope, Use::Written);
  }

  // A quotient on the stack: the real that '/' made of two numbers, and its cell.
  struct Operand {
    Kind kind;
    std::size_t quotient_at = 0; // the '/' cell that made it, 0 for none
  };

  void expression(const vxArray *c, std::size_t n, const Path &path, const Scope &scope) {
    std::vector<Operand> stack;
    bool warned = false; // one warning of a quotient per expression
    for (std::size_t i = 1; i < n; ++i) {
      const vxArray *cell = vorlan::cell(c, i);
      const Path cell_path = at(path, i);
      const std::string op = is_char(cell) ? vorlan::text(cell) : std::string();
      if (is_char(cell) && not_an_operator(op, cell_path)) {
        stack.push_back({Kind::Unknown});
        continue;
      }
      if (!is_char(cell) || !is_expression_operator(op)) {
        later(cell, cell_path, scope);
        stack.push_back({kind_of(cell), yields_quotient(cell) ? i : 0});
        continue;
      }
      const std::size_t needed = op == "!" ? 1 : 2;
      if (stack.size() < needed) {
        add(cell_path, "the operator " + quoted(op) + " needs " + std::to_string(needed) +
                           (needed == 1 ? " operand" : " operands") +
                           (stack.empty() ? " but has none" : " but has " + std::to_string(stack.size())));
        stack.clear();
        stack.push_back({Kind::Unknown});
        continue;
      }
      bool any_array = false;
      std::size_t quotient_at = 0;
      for (std::size_t k = stack.size() - needed; k < stack.size(); ++k) {
        const Operand &operand = stack[k];
        any_array = any_array || operand.kind == Kind::Array;
        if (operand.quotient_at != 0 && quotient_at == 0) quotient_at = operand.quotient_at;
        if (operand.kind == Kind::Nothing)
          add(cell_path, "an operand of " + quoted(op) + " yields no value");
        else if (operand.kind == Kind::Text)
          add(cell_path, "an operand of " + quoted(op) + " is a text, not a number");
      }
      stack.resize(stack.size() - needed);
      // On numbers an operator takes the integer part of a real operand: a quotient
      // used again is cut to a whole number. Operands of host arrays keep their reals.
      if (needed == 2 && quotient_at != 0 && !any_array && !warned) {
        warned = true;
        quotient_used(c, n, path, quotient_at, i, op);
      }
      stack.push_back({any_array ? Kind::Array : Kind::Unknown, op == "/" && !any_array ? i : 0});
    }
  }

  // Whether an expression in a cell yields a quotient: its last operator is '/' on
  // operands that are not arrays written in the template.
  static bool yields_quotient(const vxArray *cell) {
    if (!is_cell(cell) || vorlan::numel(cell) < 2 || !is_char(vorlan::cell(cell, 0)) ||
        !is_expression_keyword(vorlan::text(vorlan::cell(cell, 0))))
      return false;
    const vxArray *last = vorlan::cell(cell, vorlan::numel(cell) - 1);
    return is_char(last) && vorlan::text(last) == "/" && kind_of(cell) != Kind::Array;
  }

  void quotient_used(const vxArray *c, std::size_t n, const Path &path, std::size_t quotient_at, std::size_t used_at,
                     const std::string &op) {
    std::string fix = "divide last: ";
    // a b '/' k '*' (or k a b '/' '*') is a * k / b. A cell that cannot be written back
    // (an array of three dimensions) leaves the fix in general words.
    bool written = true;
    const auto text_at = [&](std::size_t i) {
      try {
        return vorlan::to_notation(vorlan::cell(c, i));
      } catch (const vorlan::HostError &) {
        written = false;
        return std::string();
      }
    };
    const bool is_quotient_cell = is_char(vorlan::cell(c, quotient_at)) && vorlan::text(vorlan::cell(c, quotient_at)) == "/";
    if (n == 6 && is_quotient_cell && quotient_at == 3 && used_at == 5 && op == "*" &&
        !(is_char(vorlan::cell(c, 4)) && is_expression_operator(vorlan::text(vorlan::cell(c, 4))))) {
      fix += "{" + text_at(0) + ", " + text_at(1) + ", " + text_at(4) + ", '*', " + text_at(2) + ", '/'}";
    } else if (n == 6 && is_quotient_cell && quotient_at == 4 && used_at == 5 && op == "*") {
      fix += "{" + text_at(0) + ", " + text_at(2) + ", " + text_at(1) + ", '*', " + text_at(3) + ", '/'}";
    } else {
      written = false;
    }
    if (!written) fix = "divide last: multiply before you divide, as {'%', '#size', 100, '*', '#total', '/'} does";
    fix += "; or give the operator operands of host arrays, whose operators compute in reals";
    findings_.push_back({at(path, quotient_at),
                         "the quotient of '/' is an operand of " + quoted(op) +
                             ", which takes its integer part: 1/4 gives 0 there, not 0.25",
                         Severity::Warning, "", std::move(fix), {}});
  }

  // Texts that look like operators of other languages but are operands here, which
  // fail as tags: '==' and '=' (equal), '~=' and '<>' (not equal). True after a finding.
  bool not_an_operator(const std::string &text, const Path &path) {
    std::string fix;
    if (text == "==" || text == "=")
      fix = "compare with '!=' and negate it with '!': {'%', a, b, '!=', '!'} is 1 when a equals b";
    else if (text == "~=" || text == "<>")
      fix = "write '!=': {'%', a, b, '!='} is 1 when a differs from b";
    else
      return false;
    findings_.push_back({path,
                         quoted(text) + " is not an operator of an expression (they are ! * + - / < > != <= >=): "
                                        "it is read as a tag and cannot be interpreted",
                         Severity::Error, "", std::move(fix), {}});
    return true;
  }
};

// Whether a cell of the current row has been written: a row's colour is set when its
// first cell opens it.
enum class Row : std::uint8_t { Closed, Open, Maybe };

Row join(Row a, Row b) { return a == b ? a : Row::Maybe; }

// The row colour check: the template walked in the plug-in's order of evaluation and
// writing, each loop body from the row state before it joined with the state it leaves.
class RowColours {
public:
  explicit RowColours(std::vector<Finding> &out) : out_(&out) {}

  void run(const vxArray *format) {
    Row row = Row::Closed;
    if (is_cell(format)) {
      for (std::size_t i = 0; i < vorlan::numel(format); ++i) row = written(vorlan::cell(format, i), Path{i}, row);
    } else {
      written(format, Path{}, row);
    }
  }

private:
  // A bound on the work, which nested loops walked twice could otherwise multiply.
  static constexpr std::size_t MAX_STEPS = 4000000;

  std::vector<Finding> *out_;
  std::size_t steps_ = 0;

  Row written(const vxArray *element, const Path &path, Row row) {
    row = evaluated(element, path, row);
    return kind_of(element) == Kind::Nothing ? row : Row::Open;
  }

  Row called(std::string_view name, const Path &path, Row row) {
    if (name == IN_NEWROWGROUP.name) return Row::Closed;
    const bool start = name == IN_STARTRED.name;
    if ((start || name == IN_ENDRED.name) && row == Row::Open) {
      const std::string what = start ? "in_startred after the row's first cell colours the next row, not this one"
                                     : "in_endred after the row's first cell leaves this row as it was opened and "
                                       "takes effect from the next row";
      out_->push_back({path, what + ": a row's colour is set when its first cell opens the row", Severity::Warning,
                       "",
                       "put '&in_startred' before the row's first cell (first in the ForEach body, for example), "
                       "and '&in_endred' after the row break",
                       {}});
    }
    return row;
  }

  Row evaluated(const vxArray *element, const Path &path, Row row) {
    if (++steps_ > MAX_STEPS || path.size() >= MAX_PATH_LEVELS) return Row::Maybe;
    if (is_char(element)) {
      const std::string tag = vorlan::text(element);
      if (tag.starts_with("\\n")) return Row::Closed;
      if (tag.starts_with('&')) return called(std::string_view(tag).substr(1), path, row);
      return row;
    }
    const std::size_t n = vorlan::numel(element);
    if (!is_cell(element) || n == 0 || n > MAX_CELLS || !is_char(vorlan::cell(element, 0))) return row;
    const std::string keyword = vorlan::text(vorlan::cell(element, 0));
    auto cells = [&](std::size_t from) {
      for (std::size_t i = from; i < n; ++i) {
        const vxArray *cell = vorlan::cell(element, i);
        if (is_expression_keyword(keyword) && is_char(cell) && is_expression_operator(vorlan::text(cell))) continue;
        row = evaluated(cell, at(path, i), row);
      }
      return row;
    };
    const char first = keyword.empty() ? '\0' : keyword[0];
    if (first == '#' || first == '%' || first == 'R' || keyword == "Cat") return cells(1);
    if (first == '&') {
      cells(1);
      return called(std::string_view(keyword).substr(1), at(path, n > 1 ? n - 1 : 0), row);
    }
    if (keyword == "CellFormat") {
      for (std::size_t i = 2; i < n && i < 4; ++i) row = evaluated(vorlan::cell(element, i), at(path, i), row);
      return n > 1 ? written(vorlan::cell(element, 1), at(path, 1), row) : row;
    }
    if (keyword == "ForEach") return n < 3 ? row : body(element, n, path, row);
    if (keyword == "ForN") {
      if (n < 2) return row;
      row = evaluated(vorlan::cell(element, 1), at(path, 0), row);
      const vxArray *count = vorlan::cell(element, 1);
      const bool never = !is_cell(count) && !is_char(count) && vorlan::numel(count) == 1 &&
                         vorlan::is_numeric_class(vorlan::class_of(count)) && vorlan::element(count, 0) < 1;
      return n < 3 || never ? row : body(element, n, path, row);
    }
    if (first == 'I') {
      if (n < 2) return row;
      row = evaluated(vorlan::cell(element, 1), at(path, 1), row);
      std::size_t marker = 0;
      for (std::size_t i = 2; i < n; ++i)
        if (is_char(vorlan::cell(element, i)) && vorlan::text(vorlan::cell(element, i)) == "Else") marker = i;
      Row yes = row;
      for (std::size_t i = 2; i < (marker != 0 ? marker : n); ++i) yes = written(vorlan::cell(element, i), at(path, i), yes);
      Row no = row;
      if (marker != 0)
        for (std::size_t i = marker + 1; i < n; ++i) no = written(vorlan::cell(element, i), at(path, i), no);
      return join(yes, no);
    }
    return row;
  }

  // A loop body, cells 2 on, which runs any number of times: first from the state
  // before the loop; when the state it leaves differs, once more from both joined, and
  // only that walk's findings count.
  Row body(const vxArray *loop, std::size_t n, const Path &path, Row before) {
    auto walk = [&](Row row) {
      for (std::size_t i = 2; i < n; ++i) row = written(vorlan::cell(loop, i), at(path, i), row);
      return row;
    };
    std::vector<Finding> aside;
    std::vector<Finding> *out = std::exchange(out_, &aside);
    const Row after = walk(before);
    out_ = out;
    const Row start = join(before, after);
    if (start == before) {
      std::move(aside.begin(), aside.end(), std::back_inserter(*out_));
      return before;
    }
    return join(before, walk(start));
  }
};

} // namespace

std::vector<Finding> check_template(const vxArray *format) { return check_template(format, nullptr); }

std::vector<Finding> check_template(const vxArray *format, const vxArray *data) {
  std::vector<Finding> findings = Checker().run(format);
  RowColours(findings).run(format);
  if (data != nullptr) check_walk::check_with_data(format, data, findings);
  std::stable_sort(findings.begin(), findings.end(),
                   [](const Finding &a, const Finding &b) { return a.path < b.path; });
  return findings;
}

std::string path_text(const std::vector<std::size_t> &path) {
  if (path.empty()) return "template";
  std::string text;
  for (std::size_t i : path) {
    text += '{';
    text += std::to_string(i + 1);
    text += '}';
  }
  return text;
}

std::string finding_line(const Finding &finding) { return finding_line(finding, TemplateSource{}); }

std::string finding_line(const Finding &finding, const TemplateSource &source) {
  const SourcePlace place =
      element_place(source.positions, source.format, finding.place.empty() ? finding.path : finding.place, "    ");
  std::string line = place.where.empty() ? std::string() : place.where + ": ";
  line += path_text(finding.path) + (finding.severity == Severity::Warning ? ": warning: " : ": ") +
          finding.message + "\n";
  line += place.excerpt;
  if (!finding.data_path.empty()) line += "    data: " + finding.data_path + "\n";
  if (!finding.fix.empty()) line += "    fix: " + finding.fix + "\n";
  return line;
}

bool any_error(const std::vector<Finding> &findings) {
  return std::any_of(findings.begin(), findings.end(),
                     [](const Finding &f) { return f.severity == Severity::Error; });
}

} // namespace ht_cli
