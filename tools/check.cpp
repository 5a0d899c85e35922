// The template checker. It walks the template as the plug-in would evaluate it, with
// every branch and every loop body taken once, and notes each element that would end a
// run whatever the data. Element paths are those the plug-in's error report prints:
// the cell of each construct that is being evaluated, with the plug-in's quirks (a
// "ForN" evaluates its count at the keyword's level, an index construct resolves its tag
// at its last subscript). The walk keeps its own work list, so that templates nested
// any depth are checked without deep recursion.
#include "check.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <string_view>

#include "vorlan/functions.h"

namespace ht_cli {

namespace {

// The plug-in's limits.
constexpr std::size_t MAX_CELLS = 47;        // cells of a construct, keyword included
constexpr std::size_t MAX_PATH_LEVELS = 512; // element-path levels, the top level included
constexpr int MAX_FOREACH_LEVELS = 99;
constexpr int MAX_LOOPS = 100;               // "ForEach" and "ForN" together
constexpr int MAX_NAMED_LEVELS = 63;         // "ForEach" loops over a field
constexpr std::size_t MAX_HOST_ARGS = 20;

// The plug-in's report functions; any other name is called as a host function.
constexpr std::string_view REPORT_FUNCTIONS[] = {
    "in_anchor",   "in_bargraph",    "in_covpercent", "in_covperratios", "in_covratios",
    "in_endred",   "in_href",        "in_link",       "in_newrowgroup",  "in_sprintf",
    "in_startred", "in_tabstr",      "in_tocentry",
};
// Those of them that yield no value.
constexpr std::string_view NO_VALUE_FUNCTIONS[] = {
    "in_anchor", "in_endred", "in_link", "in_newrowgroup", "in_sprintf", "in_startred",
};

bool listed(std::span<const std::string_view> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// What an element yields, as far as it can be told without data.
enum class Kind { Unknown, Number, Text, Nothing, Array };

bool is_char(const vxArray *a) { return vorlan::class_of(a) == vorlan::ClassId::Char; }
bool is_cell(const vxArray *a) { return vorlan::class_of(a) == vorlan::ClassId::Cell; }

Kind kind_of(const vxArray *element) {
  if (is_cell(element)) {
    if (vorlan::numel(element) == 0 || !is_char(vorlan::cell(element, 0))) return Kind::Unknown;
    const std::string keyword = vorlan::text(vorlan::cell(element, 0));
    if (keyword == "Cat") return Kind::Text;
    if (keyword == "CellFormat" || keyword == "ForEach" || keyword == "ForN") return Kind::Nothing;
    if (keyword.starts_with('I')) return Kind::Nothing;
    if (keyword.starts_with('&') && listed(NO_VALUE_FUNCTIONS, std::string_view(keyword).substr(1)))
      return Kind::Nothing;
    return Kind::Unknown;
  }
  if (is_char(element)) {
    const std::string tag = vorlan::text(element);
    if (tag.starts_with('$')) return Kind::Text;
    if (tag.starts_with("\\n")) return Kind::Nothing;
    if (tag.starts_with('@')) return Kind::Number;
    if (tag.starts_with('&') && listed(NO_VALUE_FUNCTIONS, std::string_view(tag).substr(1)))
      return Kind::Nothing;
    return Kind::Unknown;
  }
  return vorlan::numel(element) == 1 ? Kind::Number : Kind::Array;
}

// A text as a finding shows it: control characters as \xNN, long texts cut.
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

std::string count_of(long n, const char *one, const char *many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

bool is_operator(std::string_view text) {
  if (text.size() == 1) return std::string_view("!*+-/<>").find(text[0]) != std::string_view::npos;
  return text.size() == 2 && text[1] == '=' && std::string_view("!<>").find(text[0]) != std::string_view::npos;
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

struct Item {
  const vxArray *element;
  Path path;
  Scope scope;
};

class Checker {
public:
  std::vector<Finding> run(const vxArray *format) {
    if (is_cell(format)) {
      // The template is the list of top-level elements, pushed last first.
      for (std::size_t i = vorlan::numel(format); i-- > 0;)
        work_.push_back({vorlan::cell(format, i), Path{i}, Scope{}});
    } else {
      work_.push_back({format, Path{}, Scope{}});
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

  void add(Path path, std::string message) { findings_.push_back({std::move(path), std::move(message)}); }

  // Cells are checked in any order: the findings are sorted at the end.
  void later(const vxArray *element, Path path, const Scope &scope) {
    work_.push_back({element, std::move(path), scope});
  }

  void visit(const Item &item) {
    if (is_cell(item.element)) construct(item.element, item.path, item.scope);
    else if (is_char(item.element)) tag(vorlan::text(item.element), item.path, item.scope);
  }

  void tag(const std::string &text, const Path &path, const Scope &scope) {
    switch (text.empty() ? '\0' : text[0]) {
    case '$': return;
    case '#': return field_tag(text, path, scope);
    case '&': return function(text.substr(1), 0, path);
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

  void function(std::string_view name, std::size_t args, const Path &path) {
    if (listed(REPORT_FUNCTIONS, name)) return;
    if (!vorlan::has_function(name)) {
      add(path, "the function " + quoted(name) + " is neither a report function nor a host function");
    } else if (args > MAX_HOST_ARGS) {
      add(path, "the host function " + quoted(name) + " gets " + std::to_string(args) +
                    " arguments; at most " + std::to_string(MAX_HOST_ARGS) + " are allowed");
    }
  }

  void must_be_number(const vxArray *cell, const Path &path, const std::string &what) {
    switch (kind_of(cell)) {
    case Kind::Text: return add(path, what + " must be a number, not a text");
    case Kind::Nothing: return add(path, what + " must be a number, but its cell yields no value");
    case Kind::Array:
      return add(path, what + " must be a single number, not an array of " +
                           std::to_string(vorlan::numel(cell)) + " elements");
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
      return function(std::string_view(keyword).substr(1), n - 1, last_cell);
    case 'C':
      if (keyword == "CellFormat") return cellformat(c, n, path, scope);
      if (keyword == "Cat") return all_cells(c, n, path, scope);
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

  void all_cells(const vxArray *c, std::size_t n, const Path &path, const Scope &scope) {
    for (std::size_t i = 1; i < n; ++i) later(vorlan::cell(c, i), at(path, i), scope);
  }

  void cellformat(const vxArray *c, std::size_t n, const Path &path, const Scope &scope) {
    if (n < 2) return add(at(path, 0), "CellFormat has no value to write");
    later(vorlan::cell(c, 1), at(path, 1), scope);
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
    if (n > 1 && !is_char(vorlan::cell(c, 1))) {
      add(keyword_path, "the ForEach target must be a text such as '#items'");
    } else if (n > 1) {
      const std::string target = vorlan::text(vorlan::cell(c, 1));
      if (!target.starts_with('#')) {
        add(keyword_path, "the ForEach target " + quoted(target) + " is not a field tag (missing #?)");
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
    for (std::size_t i = 2; i < n; ++i) later(vorlan::cell(c, i), at(path, i), body);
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
    for (std::size_t i = 2; i < n; ++i) later(vorlan::cell(c, i), at(path, i), body);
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
      if (i != marker) later(vorlan::cell(c, i), at(path, i), scope);
  }

  void expression(const vxArray *c, std::size_t n, const Path &path, const Scope &scope) {
    std::vector<Kind> stack;
    for (std::size_t i = 1; i < n; ++i) {
      const vxArray *cell = vorlan::cell(c, i);
      const Path cell_path = at(path, i);
      const std::string op = is_char(cell) ? vorlan::text(cell) : std::string();
      if (!is_char(cell) || !is_operator(op)) {
        later(cell, cell_path, scope);
        stack.push_back(kind_of(cell));
        continue;
      }
      const std::size_t needed = op == "!" ? 1 : 2;
      if (stack.size() < needed) {
        add(cell_path, "the operator " + quoted(op) + " needs " + std::to_string(needed) +
                           (needed == 1 ? " operand" : " operands") +
                           (stack.empty() ? " but has none" : " but has " + std::to_string(stack.size())));
        stack.clear();
      } else {
        for (std::size_t k = 0; k < needed; ++k) {
          const Kind operand = stack.back();
          stack.pop_back();
          if (operand == Kind::Nothing)
            add(cell_path, "an operand of " + quoted(op) + " yields no value");
          else if (operand == Kind::Text)
            add(cell_path, "an operand of " + quoted(op) + " is a text, not a number");
        }
      }
      stack.push_back(Kind::Unknown);
    }
  }
};

} // namespace

std::vector<Finding> check_template(const vxArray *format) { return Checker().run(format); }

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

} // namespace ht_cli
