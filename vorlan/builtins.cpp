// The built-in host functions: operators, a few numeric and text functions (sprintf
// among them), the error and stack queries, and the product's command function "kz".
//
// Numbers are read as doubles, except where an int64 or uint64 value takes part: those
// are read and computed as long double, which holds every 64-bit integer exactly on our
// platforms, so that large 64-bit values survive. Sparse operands are read element by
// element; every result is a full array.
#include "vorlan/builtins.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <locale.h> // newlocale, uselocale (POSIX)
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "vorlan/array.h"
#include "vorlan/console.h"
#include "vorlan/errors.h"
#include "vorlan/functions.h"

namespace vorlan {

namespace {

using Inputs = std::span<const vxArray *const>;
using Outputs = std::span<ArrayPtr>;
using Wide = long double;

// Argument checks

void check_arguments(Inputs in, std::size_t min_in, std::size_t max_in, int nout,
                     int max_out) {
  if (in.size() < min_in) throw HostError("Not enough input arguments.");
  if (in.size() > max_in) throw HostError("Too many input arguments.");
  if (nout > max_out) throw HostError("Too many output arguments.");
}

bool is_scalar(const vxArray *a) { return numel(a) == 1; }

// A vector here: at most one dimension longer than 1 (scalars and empties included).
bool is_vector(const vxArray *a) {
  if (is_empty(a)) return true;
  const Dims d = dims(a);
  return std::count_if(d.begin(), d.end(), [](std::size_t x) { return x > 1; }) <= 1;
}

bool is_number(ClassId id) { return is_numeric_class(id) || id == ClassId::Logical; }

bool is_wide_class(ClassId id) { return id == ClassId::Int64 || id == ClassId::UInt64; }

std::string class_phrase(ClassId id) {
  switch (id) {
  case ClassId::Cell: return "a cell array";
  case ClassId::Struct: return "a structure";
  case ClassId::Char: return "text";
  default: return std::string("class ") + class_name(id);
  }
}

// Exact element access

template <typename T> T load_raw(const vxArray *a, std::size_t i) {
  T v;
  std::memcpy(&v, static_cast<const unsigned char *>(data(a)) + i * sizeof(T), sizeof v);
  return v;
}

// Element i, exact for every class.
Wide wide_element(const vxArray *a, std::size_t i) {
  if (!is_sparse(a)) {
    if (class_of(a) == ClassId::Int64) return static_cast<Wide>(load_raw<std::int64_t>(a, i));
    if (class_of(a) == ClassId::UInt64) return static_cast<Wide>(load_raw<std::uint64_t>(a, i));
  }
  return element(a, i);
}

template <typename T> T saturate_wide(Wide x) {
  if (std::isnan(x)) return 0;
  x = std::round(x); // halves away from zero
  constexpr Wide lo = static_cast<Wide>(std::numeric_limits<T>::min());
  // One beyond the largest value: a power of two, exact in Wide.
  const Wide hi_excl = std::ldexp(Wide{1}, std::numeric_limits<T>::digits);
  if (x <= lo) return std::numeric_limits<T>::min();
  if (x >= hi_excl) return std::numeric_limits<T>::max();
  return static_cast<T>(x);
}

// Sets element i of a full array, converting to its class as set_element does; exact
// for the 64-bit integer classes.
void set_wide(vxArray *a, std::size_t i, Wide x) {
  auto put = [&](auto v) {
    std::memcpy(static_cast<unsigned char *>(data(a)) + i * sizeof v, &v, sizeof v);
  };
  switch (class_of(a)) {
  case ClassId::Int64: put(saturate_wide<std::int64_t>(x)); break;
  case ClassId::UInt64: put(saturate_wide<std::uint64_t>(x)); break;
  default: set_element(a, i, static_cast<double>(x)); break;
  }
}

// Result classes

// What an error text calls the operation: "Operator '+'" or "Function 'max'".
struct Label {
  std::string text;
};

Label operator_label(std::string_view symbol) {
  return {"Operator '" + std::string(symbol) + "'"};
}
Label function_label(std::string_view name) { return {"Function '" + std::string(name) + "'"}; }

void check_number_operand(const Label &what, const vxArray *a) {
  if (!is_number(class_of(a)))
    throw HostError(what.text + " is not defined for operands of class " +
                    class_name(class_of(a)) + ".");
}

// The class of an arithmetic result. Char counts as double (only max and min let it in).
ClassId arithmetic_class(const Label &what, ClassId a, ClassId b) {
  auto plain = [](ClassId c) { return c == ClassId::Char ? ClassId::Double : c; };
  a = plain(a);
  b = plain(b);
  const bool ia = is_integer_class(a), ib = is_integer_class(b);
  if (ia || ib) {
    const ClassId integer = ia ? a : b, other = ia ? b : a;
    if ((is_integer_class(other) && other != integer) || other == ClassId::Single)
      throw HostError(what.text + " cannot combine " + class_name(a) + " with " +
                      class_name(b) +
                      ": an integer class combines only with itself, double or logical.");
    return integer;
  }
  if (a == ClassId::Single || b == ClassId::Single) return ClassId::Single;
  return ClassId::Double;
}

// Element-wise engines

// Combines a and b element by element with scalar expansion; op gets both values as T
// (double, or Wide when a 64-bit integer class is involved) and returns the result,
// which is stored converted to `result`.
template <typename T, typename Op>
ArrayPtr combine_as(const vxArray *a, const vxArray *b, ClassId result, Op op) {
  const bool sa = is_scalar(a), sb = is_scalar(b);
  if (!sa && !sb && dims(a) != dims(b))
    throw HostError("Matrix dimensions must agree (" + size_text(a) + " and " + size_text(b) +
                    ").");
  ArrayPtr out = make_numeric(result, sa && !sb ? dims(b) : dims(a));
  auto read = [](const vxArray *x, std::size_t i) -> T {
    if constexpr (std::is_same_v<T, Wide>)
      return wide_element(x, i);
    else
      return element(x, i);
  };
  const std::size_t n = numel(out.get());
  for (std::size_t i = 0; i < n; ++i)
    set_wide(out.get(), i, static_cast<Wide>(op(read(a, sa ? 0 : i), read(b, sb ? 0 : i))));
  return out;
}

bool involves_wide(const vxArray *a, const vxArray *b, ClassId result) {
  return is_wide_class(class_of(a)) || is_wide_class(class_of(b)) || is_wide_class(result);
}

template <typename Op>
ArrayPtr combine(const vxArray *a, const vxArray *b, ClassId result, Op op) {
  if (involves_wide(a, b, result)) return combine_as<Wide>(a, b, result, op);
  return combine_as<double>(a, b, result, op);
}

ArrayPtr arithmetic(const Label &what, const vxArray *a, const vxArray *b, auto op) {
  check_number_operand(what, a);
  check_number_operand(what, b);
  return combine(a, b, arithmetic_class(what, class_of(a), class_of(b)), op);
}

// Comparisons are exact in Wide for every class, so they always compare there.
ArrayPtr comparison(const Label &what, const vxArray *a, const vxArray *b, auto test) {
  check_number_operand(what, a);
  check_number_operand(what, b);
  return combine_as<Wide>(a, b, ClassId::Logical,
                          [&](Wide x, Wide y) { return test(x, y) ? Wide{1} : Wide{0}; });
}

void register_binary(std::string name, std::string_view symbol, auto compute) {
  register_function(std::move(name), [label = operator_label(symbol),
                                      compute](int nout, Outputs out, Inputs in) {
    check_arguments(in, 2, 2, nout, 1);
    out[0] = compute(label, in[0], in[1]);
  });
}

// Operators

void register_operators() {
  register_binary("plus", "+", [](const Label &l, const vxArray *a, const vxArray *b) {
    return arithmetic(l, a, b, [](auto x, auto y) { return x + y; });
  });
  register_binary("minus", "-", [](const Label &l, const vxArray *a, const vxArray *b) {
    return arithmetic(l, a, b, [](auto x, auto y) { return x - y; });
  });
  register_binary("lt", "<", [](const Label &l, const vxArray *a, const vxArray *b) {
    return comparison(l, a, b, [](Wide x, Wide y) { return x < y; });
  });
  register_binary("le", "<=", [](const Label &l, const vxArray *a, const vxArray *b) {
    return comparison(l, a, b, [](Wide x, Wide y) { return x <= y; });
  });
  register_binary("gt", ">", [](const Label &l, const vxArray *a, const vxArray *b) {
    return comparison(l, a, b, [](Wide x, Wide y) { return x > y; });
  });
  register_binary("ge", ">=", [](const Label &l, const vxArray *a, const vxArray *b) {
    return comparison(l, a, b, [](Wide x, Wide y) { return x >= y; });
  });
  register_binary("ne", "~=", [](const Label &l, const vxArray *a, const vxArray *b) {
    return comparison(l, a, b, [](Wide x, Wide y) { return x != y; });
  });

  register_function("not", [label = operator_label("~")](int nout, Outputs out, Inputs in) {
    check_arguments(in, 1, 1, nout, 1);
    const vxArray *a = in[0];
    check_number_operand(label, a);
    ArrayPtr r = make_numeric(ClassId::Logical, dims(a));
    for (std::size_t i = 0; i < numel(a); ++i) {
      const double x = element(a, i);
      if (std::isnan(x)) throw HostError("NaN's cannot be converted to logicals.");
      set_element(r.get(), i, x == 0.0 ? 1.0 : 0.0);
    }
    out[0] = std::move(r);
  });

  register_binary("mtimes", "*", [](const Label &l, const vxArray *a, const vxArray *b) {
    auto times = [](auto x, auto y) { return x * y; };
    if (is_scalar(a) || is_scalar(b)) return arithmetic(l, a, b, times);
    check_number_operand(l, a);
    check_number_operand(l, b);
    const ClassId result = arithmetic_class(l, class_of(a), class_of(b));
    if (is_integer_class(result))
      throw HostError(l.text + " does not support matrix products of integer class " +
                      class_name(result) + "; one operand must be a scalar.");
    if (dims(a).size() != 2 || dims(b).size() != 2)
      throw HostError(l.text + " supports only 2-D matrices (" + size_text(a) + " and " +
                      size_text(b) + ").");
    const std::size_t m = rows(a), inner = cols(a), n = cols(b);
    if (rows(b) != inner)
      throw HostError("Inner matrix dimensions must agree (" + size_text(a) + " times " +
                      size_text(b) + ").");
    // Singles accumulate in double and are rounded once.
    ArrayPtr r = make_numeric(result, {m, n});
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t i = 0; i < m; ++i) {
        double s = 0.0;
        for (std::size_t k = 0; k < inner; ++k)
          s += element(a, k * m + i) * element(b, j * inner + k);
        set_element(r.get(), j * m + i, s);
      }
    return r;
  });

  register_binary("mrdivide", "/", [](const Label &l, const vxArray *a, const vxArray *b) {
    check_number_operand(l, a);
    check_number_operand(l, b);
    if (!is_scalar(b))
      throw HostError(l.text + " supports only division by a scalar; the divisor is " +
                      size_text(b) + ".");
    return arithmetic(l, a, b, [](auto x, auto y) { return x / y; });
  });
}

// max, min, sum

void check_vector(std::string_view name, const vxArray *a) {
  if (!is_vector(a))
    throw HostError(std::string(name) + " supports only vectors; the input is " + size_text(a) +
                    ".");
}

// The class max, min and sum give for one input of class c.
ClassId reduction_class(ClassId c) {
  return c == ClassId::Char || c == ClassId::Logical ? ClassId::Double : c;
}

// better(x, y): x should replace y as the extreme.
void register_extreme(std::string name, bool (*better)(Wide, Wide)) {
  register_function(name, [name, better](int nout, Outputs out, Inputs in) {
    check_arguments(in, 1, 2, nout, in.size() == 2 ? 1 : 2);
    const Label label = function_label(name);
    for (const vxArray *a : in)
      if (!is_number(class_of(a)) && class_of(a) != ClassId::Char)
        throw HostError(label.text + " is not defined for operands of class " +
                        class_name(class_of(a)) + ".");

    if (in.size() == 2) {
      const ClassId result = arithmetic_class(label, class_of(in[0]), class_of(in[1]));
      out[0] = combine(in[0], in[1], result, [better](auto x, auto y) {
        if (std::isnan(x)) return y;
        if (std::isnan(y)) return x;
        return better(static_cast<Wide>(y), static_cast<Wide>(x)) ? y : x;
      });
      return;
    }

    const vxArray *a = in[0];
    check_vector(name, a);
    const ClassId result = reduction_class(class_of(a));
    if (is_empty(a)) {
      out[0] = make_numeric(result, {0, 0});
      if (nout >= 2) out[1] = make_double(0, 0);
      return;
    }
    // All NaN: the first element (a NaN) at index 1.
    std::size_t best = 0;
    bool found = false;
    for (std::size_t i = 0; i < numel(a); ++i) {
      const Wide x = wide_element(a, i);
      if (std::isnan(x)) continue;
      if (!found || better(x, wide_element(a, best))) best = i;
      found = true;
    }
    ArrayPtr r = make_numeric(result, {1, 1});
    set_wide(r.get(), 0, wide_element(a, best));
    out[0] = std::move(r);
    if (nout >= 2) out[1] = make_scalar(static_cast<double>(best + 1));
  });
}

void register_sum() {
  register_function("sum", [](int nout, Outputs out, Inputs in) {
    check_arguments(in, 1, 1, nout, 1);
    const vxArray *a = in[0];
    if (!is_number(class_of(a)) && class_of(a) != ClassId::Char)
      throw HostError("Function 'sum' is not defined for operands of class " +
                      std::string(class_name(class_of(a))) + ".");
    check_vector("sum", a);
    const ClassId result = reduction_class(class_of(a));
    ArrayPtr r = make_numeric(result, {1, 1});
    if (is_integer_class(result)) {
      // Exact running total, saturated once at the end.
      Wide s = 0;
      for (std::size_t i = 0; i < numel(a); ++i) s += wide_element(a, i);
      set_wide(r.get(), 0, s);
    } else {
      // Singles accumulate in double and are rounded once.
      double s = 0.0;
      for (std::size_t i = 0; i < numel(a); ++i) s += element(a, i);
      set_element(r.get(), 0, s);
    }
    out[0] = std::move(r);
  });
}

// Text

std::string integer_text(auto v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// One number as num2str writes it: whole values in full digits, others with
// max(floor(log10|x|) + 5, 5) significant digits in %g style.
std::string number_text(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
  if (x == 0.0) return "0"; // -0 included
  // Room for every digit of the largest double.
  char buf[400];
  std::to_chars_result r;
  if (x == std::floor(x)) {
    r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 0);
  } else {
    const int digits = std::max(static_cast<int>(std::floor(std::log10(std::fabs(x)))) + 5, 5);
    r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, digits);
  }
  if (r.ec != std::errc{}) throw HostError("num2str: the number cannot be formatted.");
  return std::string(buf, r.ptr);
}

std::string element_text(const vxArray *a, std::size_t i) {
  if (!is_sparse(a)) {
    if (class_of(a) == ClassId::Int64) return integer_text(load_raw<std::int64_t>(a, i));
    if (class_of(a) == ClassId::UInt64) return integer_text(load_raw<std::uint64_t>(a, i));
  }
  return number_text(element(a, i));
}

std::string text_argument(const vxArray *a, std::string_view what) {
  if (class_of(a) != ClassId::Char)
    throw HostError(std::string(what) + " must be text, not " + class_phrase(class_of(a)) +
                    ".");
  return text(a);
}

// The escape after a backslash, or 0 for none: \a \b \f \n \r \t \v and \\.
char escaped(char c) {
  switch (c) {
  case 'a': return '\a';
  case 'b': return '\b';
  case 'f': return '\f';
  case 'n': return '\n';
  case 'r': return '\r';
  case 't': return '\t';
  case 'v': return '\v';
  case '\\': return '\\';
  default: return 0;
  }
}

// The text with its escapes replaced; any other backslash stays as it is.
std::string unescape(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && escaped(s[i + 1]) != 0) {
      r += escaped(s[++i]);
      continue;
    }
    r += s[i];
  }
  return r;
}

// Two texts of the same size and characters; empty texts are equal whatever their size.
// Nothing else is text, cell arrays of texts included.
bool same_text(const vxArray *a, const vxArray *b) {
  if (class_of(a) != ClassId::Char || class_of(b) != ClassId::Char) return false;
  if (is_empty(a) || is_empty(b)) return is_empty(a) && is_empty(b);
  return dims(a) == dims(b) && text(a) == text(b);
}

void register_text_functions() {
  register_function("num2str", [](int nout, Outputs out, Inputs in) {
    check_arguments(in, 1, 1, nout, 1);
    const vxArray *a = in[0];
    if (class_of(a) == ClassId::Char) {
      out[0] = copy(a);
      return;
    }
    if (!is_number(class_of(a)))
      throw HostError("num2str expects a number or text, not " + class_phrase(class_of(a)) +
                      ".");
    if (!is_empty(a) && (dims(a).size() != 2 || rows(a) != 1))
      throw HostError("num2str supports only a number or a row vector of numbers; the input "
                      "is " +
                      size_text(a) + ".");
    std::string s;
    for (std::size_t i = 0; i < numel(a); ++i) {
      if (i > 0) s += "  ";
      s += element_text(a, i);
    }
    out[0] = make_string(s);
  });

  auto register_case = [](std::string name, char (*change)(char)) {
    register_function(name, [name, change](int nout, Outputs out, Inputs in) {
      check_arguments(in, 1, 1, nout, 1);
      const vxArray *a = in[0];
      if (class_of(a) != ClassId::Char)
        throw HostError(name + " expects text, not " + class_phrase(class_of(a)) + ".");
      ArrayPtr r = copy(a);
      char *p = static_cast<char *>(data(r.get()));
      for (std::size_t i = 0; i < numel(r.get()); ++i) p[i] = change(p[i]);
      out[0] = std::move(r);
    });
  };
  register_case("upper", [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
  register_case("lower", [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });

  register_function("strcmp", [](int nout, Outputs out, Inputs in) {
    check_arguments(in, 2, 2, nout, 1);
    out[0] = make_logical(same_text(in[0], in[1]));
  });

  register_function("strjoin", [](int nout, Outputs out, Inputs in) {
    check_arguments(in, 1, 3, nout, 1);
    // strjoin(c, delimiter), and, since a template cannot hand a list of texts to a host
    // function, strjoin(s, field, delimiter): the texts of a field of a structure array,
    // one per element, or the cell array of texts that the field of a 1x1 structure holds.
    const vxArray *c = in[0];
    std::vector<const vxArray *> texts;
    std::string where = "cell ";
    std::size_t delimiter_at = 1;
    if (class_of(c) == ClassId::Struct && in.size() >= 2) {
      const std::string name = text_argument(in[1], "strjoin: the field name");
      if (field_index(c, name) < 0)
        throw HostError("strjoin: the structure has no field '" + name + "'.");
      delimiter_at = 2;
      const vxArray *only = numel(c) == 1 ? field(c, 0, name) : nullptr;
      if (only != nullptr && class_of(only) == ClassId::Cell) {
        c = only;
      } else {
        for (std::size_t i = 0; i < numel(c); ++i) texts.push_back(field(c, i, name));
        where = "element ";
        c = nullptr;
      }
    } else if (class_of(c) != ClassId::Cell) {
      throw HostError("strjoin expects a cell array of texts, not " + class_phrase(class_of(c)) + ".");
    } else if (in.size() > 2) {
      throw HostError("Too many input arguments.");
    }
    if (c != nullptr)
      for (std::size_t i = 0; i < numel(c); ++i) texts.push_back(cell(c, i));
    const std::string delimiter =
        in.size() > delimiter_at ? unescape(text_argument(in[delimiter_at], "strjoin: the delimiter")) : " ";
    std::string s;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const vxArray *t = texts[i];
      if (t == nullptr || class_of(t) != ClassId::Char)
        throw HostError("strjoin expects a cell array of texts; " + where + std::to_string(i + 1) + " holds " +
                        (t == nullptr ? std::string("nothing") : class_phrase(class_of(t))) + ".");
      if (i > 0) s += delimiter;
      s += text(t);
    }
    out[0] = make_string(s);
  });
}

// sprintf

// Field widths and precisions above this are refused, so that no conversion writes more
// than a few thousand characters.
constexpr int max_field = 1000;
// A width or precision taken from an argument ('*').
constexpr int from_argument = -2;
// The longest text sprintf makes.
constexpr std::size_t max_sprintf_length = std::size_t{1} << 24;

// A piece of a parsed format: literal text (escapes replaced), or one conversion.
struct FormatPiece {
  std::string literal;
  char conversion = 0; // d i u f e E g G x X o s c; 0 for literal text
  std::string as_written; // the conversion as written, for error texts: "%-5.2f"
  bool minus = false, plus = false, space = false, hash = false, zero = false;
  int width = -1, precision = -1; // -1: not given
};

// A width or precision of digits at f[i]; moves i past them.
int field_number(std::string_view f, std::size_t &i, const char *what) {
  const std::size_t start = i;
  int v = 0;
  for (; i < f.size() && f[i] >= '0' && f[i] <= '9'; ++i)
    if (v <= max_field) v = v * 10 + (f[i] - '0');
  if (v > max_field)
    throw HostError("sprintf: the " + std::string(what) + " " +
                    std::string(f.substr(start, i - start)) + " is over the limit of " +
                    std::to_string(max_field) + ".");
  return v;
}

// The conversion at f[i] (a '%' not followed by another): flags, width, precision,
// length modifiers l and h (ignored) and the conversion character. Moves i past it.
FormatPiece parse_conversion(std::string_view f, std::size_t &i) {
  const std::size_t start = i++;
  FormatPiece p;
  for (; i < f.size(); ++i) {
    bool *flag = f[i] == '-'   ? &p.minus
                 : f[i] == '+' ? &p.plus
                 : f[i] == ' ' ? &p.space
                 : f[i] == '#' ? &p.hash
                 : f[i] == '0' ? &p.zero
                               : nullptr;
    if (flag == nullptr) break;
    *flag = true;
  }
  // A width cannot start with 0: that is a flag.
  if (i < f.size() && f[i] == '*') {
    p.width = from_argument;
    ++i;
  } else if (i < f.size() && f[i] >= '1' && f[i] <= '9') {
    p.width = field_number(f, i, "field width");
  }
  if (i < f.size() && f[i] == '.') {
    ++i;
    if (i < f.size() && f[i] == '*') {
      p.precision = from_argument;
      ++i;
    } else {
      p.precision = field_number(f, i, "precision");
    }
  }
  while (i < f.size() && (f[i] == 'l' || f[i] == 'h')) ++i;
  if (i == f.size())
    throw HostError("sprintf: the format ends inside the conversion '" +
                    std::string(f.substr(start)) + "'.");
  p.conversion = f[i++];
  p.as_written = std::string(f.substr(start, i - start));
  if (p.conversion == 'n')
    throw HostError("sprintf: the conversion '" + p.as_written + "' is not supported.");
  if (std::string_view("diufeEgGxXosc").find(p.conversion) == std::string_view::npos)
    throw HostError("sprintf: unknown conversion '" + p.as_written + "' in the format.");
  return p;
}

std::vector<FormatPiece> parse_format(std::string_view f) {
  std::vector<FormatPiece> pieces;
  std::string literal;
  auto end_literal = [&] {
    if (literal.empty()) return;
    pieces.emplace_back().literal = std::exchange(literal, {});
  };
  for (std::size_t i = 0; i < f.size();) {
    if (f[i] == '\\' && i + 1 < f.size() && escaped(f[i + 1]) != 0) {
      literal += escaped(f[i + 1]);
      i += 2;
    } else if (f[i] == '%' && i + 1 < f.size() && f[i + 1] == '%') {
      literal += '%';
      i += 2;
    } else if (f[i] == '%') {
      end_literal();
      pieces.push_back(parse_conversion(f, i));
    } else {
      literal += f[i++];
    }
  }
  end_literal();
  return pieces;
}

// The values of sprintf's arguments in order: the elements of each array in column
// order, the characters of a text one by one (or, for %s, the rest of the text at once).
class FormatValues {
public:
  explicit FormatValues(Inputs args) : args_(args) {
    for (std::size_t k = 0; k < args.size(); ++k) {
      const ClassId id = class_of(args[k]);
      if (!is_number(id) && id != ClassId::Char)
        throw HostError("sprintf: argument " + std::to_string(k + 2) +
                        " must be a number, a logical or text, not " + class_phrase(id) + ".");
      left_ += numel(args[k]);
    }
  }

  // How many values are left.
  std::size_t left() const { return left_; }

  // The next value as a number; a character gives its code. Only while values are left.
  Wide number() {
    const vxArray *a = current();
    --left_;
    return wide_element(a, index_++);
  }

  // For %s: the rest of a text, or the next number as num2str writes it.
  std::string text_value() {
    const vxArray *a = current();
    if (class_of(a) == ClassId::Char) {
      std::string s = text(a).substr(index_);
      left_ -= s.size();
      index_ = numel(a);
      return s;
    }
    --left_;
    return element_text(a, index_++);
  }

  // For %c: the next character, or the character of a number from 0 to 255; other
  // numbers as %s writes them.
  std::string character() {
    const vxArray *a = current();
    const Wide x = wide_element(a, index_);
    std::string s = x == std::floor(x) && x >= 0 && x <= 255
                        ? std::string(1, static_cast<char>(static_cast<unsigned char>(x)))
                        : element_text(a, index_);
    --left_;
    ++index_;
    return s;
  }

private:
  const vxArray *current() {
    while (index_ == numel(args_[arg_])) {
      ++arg_;
      index_ = 0;
    }
    return args_[arg_];
  }

  Inputs args_;
  std::size_t arg_ = 0, index_ = 0, left_ = 0;
};

// The C locale for this thread while it lives: numbers get a decimal point whatever the
// locale of the process.
class CNumericLocale {
public:
  CNumericLocale() : previous_(uselocale(c_locale())) {}
  ~CNumericLocale() { uselocale(previous_); }
  CNumericLocale(const CNumericLocale &) = delete;
  CNumericLocale &operator=(const CNumericLocale &) = delete;

private:
  static locale_t c_locale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
  }
  locale_t previous_;
};

// Writes one value with the C library, through a format made here from the piece's flags
// (those in `allowed` only), the width, the precision and `conversion`.
template <typename T>
std::string c_format(const FormatPiece &p, std::string_view allowed, int width, int precision,
                     std::string_view conversion, T value) {
  std::string f = "%";
  auto flag = [&](bool on, char c) {
    if (on && allowed.find(c) != std::string_view::npos) f += c;
  };
  flag(p.minus, '-');
  flag(p.plus, '+');
  flag(p.space, ' ');
  flag(p.hash, '#');
  flag(p.zero, '0');
  if (width > 0) f += std::to_string(width);
  if (precision >= 0) f += "." + std::to_string(precision);
  f += conversion;
  // Widths and precisions up to 1000 and reals up to 1.8e308 take at most 1311.
  char buf[4096];
  int n;
  {
    CNumericLocale c_locale;
    n = std::snprintf(buf, sizeof buf, f.c_str(), value);
  }
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof buf)
    throw HostError("sprintf: the conversion '" + p.as_written + "' cannot be written.");
  return std::string(buf, static_cast<std::size_t>(n));
}

// Blanks up to the width, after the text with the flag '-', before it otherwise.
std::string pad(std::string s, const FormatPiece &p, int width) {
  if (width > 0 && s.size() < static_cast<std::size_t>(width)) {
    const std::string fill(static_cast<std::size_t>(width) - s.size(), ' ');
    s = p.minus ? s + fill : fill + s;
  }
  return s;
}

std::string format_number(const FormatPiece &p, int width, int precision, Wide x) {
  if (std::isnan(x)) return pad("NaN", p, width);
  if (std::isinf(x))
    return pad(x < 0 ? "-Inf" : p.plus ? "+Inf" : p.space ? " Inf" : "Inf", p, width);
  const char c = p.conversion;
  if (std::string_view("feEgG").find(c) != std::string_view::npos)
    return c_format(p, "-+ #0", width, precision, std::string(1, c), static_cast<double>(x));
  const bool is_signed = c == 'd' || c == 'i';
  // Not a whole number, or negative for an unsigned conversion: written as with %e.
  if (x != std::floor(x) || (!is_signed && x < 0))
    return c_format(p, "-+ #0", width, precision, "e", static_cast<double>(x));
  const Wide two63 = std::ldexp(Wide{1}, 63), two64 = std::ldexp(Wide{1}, 64);
  if (is_signed && x >= -two63 && x < two63)
    return c_format(p, "-+ 0", width, precision, "lld", static_cast<long long>(x));
  if (!is_signed && x < two64) {
    const auto u = static_cast<unsigned long long>(x);
    if (c == 'u') return c_format(p, "-0", width, precision, "llu", u);
    return c_format(p, "-#0", width, precision, c == 'o' ? "llo" : c == 'x' ? "llx" : "llX", u);
  }
  // Whole numbers beyond the 64-bit integers: all digits in decimal, %e otherwise.
  if (c == 'd' || c == 'i' || c == 'u')
    return c_format(p, is_signed ? "-+ 0" : "-0", width, 0, "Lf", x);
  return c_format(p, "-+ #0", width, precision, "e", static_cast<double>(x));
}

// The width or precision an argument gives for a '*'.
int field_from_argument(FormatValues &values, const char *what) {
  const Wide x = values.number();
  if (!(x >= 0 && x <= max_field && x == std::floor(x)))
    throw HostError("sprintf: a " + std::string(what) + " given by '*' must be a whole number "
                    "from 0 to " + std::to_string(max_field) + ", not " +
                    number_text(static_cast<double>(x)) + ".");
  return static_cast<int>(x);
}

std::string format_value(const FormatPiece &p, FormatValues &values) {
  const int width =
      p.width == from_argument ? field_from_argument(values, "field width") : p.width;
  const int precision =
      p.precision == from_argument ? field_from_argument(values, "precision") : p.precision;
  if (p.conversion == 'c') return pad(values.character(), p, width);
  if (p.conversion == 's') {
    std::string s = values.text_value();
    if (precision >= 0 && s.size() > static_cast<std::size_t>(precision))
      s.resize(static_cast<std::size_t>(precision));
    return pad(std::move(s), p, width);
  }
  return format_number(p, width, precision, values.number());
}

void register_sprintf() {
  register_function("sprintf", [](int nout, Outputs out, Inputs in) {
    check_arguments(in, 1, in.size(), nout, 1);
    const std::vector<FormatPiece> pieces =
        parse_format(text_argument(in[0], "sprintf: the format"));
    FormatValues values(in.subspan(1));
    const bool has_conversions = std::any_of(pieces.begin(), pieces.end(),
                                             [](const FormatPiece &p) { return p.conversion; });
    // Without conversions, or with arguments that hold no value at all, the format is
    // written once, its conversions writing nothing.
    const bool once = !has_conversions || (in.size() > 1 && values.left() == 0);
    std::string s;
    auto append = [&](const std::string &piece) {
      s += piece;
      if (s.size() > max_sprintf_length)
        throw HostError("sprintf: the text would be longer than " +
                        std::to_string(max_sprintf_length) + " characters.");
    };
    // The format again and again while values are left; a later round ends at the first
    // conversion without a value.
    for (bool first = true;; first = false) {
      std::size_t number = 0;
      for (const FormatPiece &p : pieces) {
        if (p.conversion == 0) {
          append(p.literal);
          continue;
        }
        ++number;
        if (once) continue;
        const std::size_t needed =
            1 + (p.width == from_argument ? 1 : 0) + (p.precision == from_argument ? 1 : 0);
        if (values.left() < needed) {
          if (!first) {
            out[0] = make_string(s);
            return;
          }
          throw HostError("sprintf: not enough input arguments for conversion " +
                          std::to_string(number) + " of the format ('" + p.as_written + "').");
        }
        append(format_value(p, values));
      }
      if (once || values.left() == 0) break;
    }
    out[0] = make_string(s);
  });
}

// Errors, stack and the product command

void construct_error(int nout, Outputs out, Inputs args) {
  // identifier, title, message; the caller adds more, which do not matter here.
  if (args.size() < 3) throw HostError("Not enough input arguments.");
  const vxArray *id = args[0];
  ConstructErrorRecord record;
  if (class_of(id) == ClassId::Double && is_empty(id) && dims(id) == Dims{0, 0}) {
    // no identifier
  } else if (is_number(class_of(id)) && is_scalar(id)) {
    record.identifier = element(id, 0);
  } else {
    throw HostError("kz construct_error: the identifier must be a number or [], not " +
                    (is_number(class_of(id)) ? "a " + size_text(id) + " array"
                                             : class_phrase(class_of(id))) +
                    ".");
  }
  record.title = text_argument(args[1], "kz construct_error: the title");
  record.message = text_argument(args[2], "kz construct_error: the message");
  const std::string line = record.title + ": " + record.message + "\n";
  record_construct_error(std::move(record));
  console_write(line);
  if (nout >= 1) out[0] = make_double(0, 0);
}

void register_session_functions() {
  register_function("lasterr", [](int nout, Outputs out, Inputs in) {
    check_arguments(in, 0, 0, nout, 1);
    out[0] = make_string(last_error());
  });

  // No host scripts run in our host: the stack is always empty.
  register_function("dbstack", [](int nout, Outputs out, Inputs in) {
    check_arguments(in, 0, 0, nout, 1);
    if (nout >= 1) out[0] = make_struct({0, 1}, {"file", "name", "line"});
  });

  register_function("kz", [](int nout, Outputs out, Inputs in) {
    check_arguments(in, 2, in.size(), nout, 1);
    const std::string scope = text_argument(in[0], "kz: the scope");
    if (scope != "Private") throw HostError("kz: unknown scope '" + scope + "'.");
    const std::string command = text_argument(in[1], "kz: the command");
    if (command == "construct_error") return construct_error(nout, out, in.subspan(2));
    throw HostError("kz: unknown command '" + command + "'.");
  });
}

} // namespace

void register_builtin_functions() {
  register_operators();

  register_extreme("max", [](Wide x, Wide y) { return x > y; });
  register_extreme("min", [](Wide x, Wide y) { return x < y; });
  register_sum();
  register_function("numel", [](int nout, Outputs out, Inputs in) {
    check_arguments(in, 1, 1, nout, 1);
    out[0] = make_scalar(static_cast<double>(numel(in[0])));
  });
  register_function("isempty", [](int nout, Outputs out, Inputs in) {
    check_arguments(in, 1, 1, nout, 1);
    out[0] = make_logical(is_empty(in[0]));
  });

  register_text_functions();
  register_sprintf();
  register_session_functions();
}

} // namespace vorlan
