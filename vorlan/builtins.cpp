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
#include "vorlan/data_texts.h"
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

std::string text_argument(const vxArray *a, std::string_view what) {
  if (class_of(a) != ClassId::Char)
    throw HostError(std::string(what) + " must be text, not " + class_phrase(class_of(a)) +
                    ".");
  return text(a);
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

// Fields of structure arrays

// What an array holds, for error texts: "the text 'abc'", "a 1x3 double", "[]".
std::string holding(const vxArray *a) {
  const ClassId id = class_of(a);
  if (id == ClassId::Char) {
    if (is_empty(a)) return "the empty text";
    constexpr std::size_t kShown = 30;
    const std::string t = text(a);
    return "the text '" + (t.size() > kShown ? t.substr(0, kShown) + "..." : t) + "'";
  }
  if (id == ClassId::Double && !is_sparse(a) && dims(a) == Dims{0, 0}) return "[]";
  const std::string size = size_text(a);
  switch (id) {
  case ClassId::Cell: return "a " + size + " cell array";
  case ClassId::Struct: return "a " + size + (numel(a) == 1 ? " structure" : " structure array");
  default:
    return "a " + size + (is_sparse(a) ? " sparse " : " ") + class_name(id);
  }
}

// "the structure" for one element, "the structure array" otherwise.
std::string structure_phrase(const vxArray *s) {
  return numel(s) == 1 ? "the structure" : "the structure array";
}

// The name of a field of the structure array s, given to the function `fn`: a text that
// names one of its fields.
std::string field_argument(std::string_view fn, const vxArray *s, const vxArray *name_arg) {
  const std::string name = text_argument(name_arg, std::string(fn) + ": the field name");
  if (field_index(s, name) >= 0) return name;
  std::string fields;
  for (std::size_t k = 0; k < field_count(s); ++k)
    fields += (k == 0 ? "" : ", ") + field_name(s, k);
  throw HostError(std::string(fn) + ": " + structure_phrase(s) + " has no field '" + name + "'" +
                  (fields.empty() ? "; it has no fields." : "; its fields are: " + fields + "."));
}

// The reductions over a field: {'&sum', s, '$field'} and the like. The values of the
// field, one number or logical per element of s, in element order; an empty array
// (JSON's [] or null for a list of no elements) has none.
std::vector<Wide> field_numbers(std::string_view fn, const vxArray *s, const vxArray *name_arg) {
  if (class_of(s) != ClassId::Struct) {
    if (is_empty(s)) return {};
    throw HostError(std::string(fn) + ": a field name goes with a structure array, not " +
                    holding(s) + ": {'&" + std::string(fn) + "', s, '$field'}.");
  }
  const std::string name = field_argument(fn, s, name_arg);
  std::vector<Wide> values;
  values.reserve(numel(s));
  for (std::size_t i = 0; i < numel(s); ++i) {
    const vxArray *v = field(s, i, name);
    if (!is_number(class_of(v)) || numel(v) != 1)
      throw HostError(std::string(fn) + ": element " + std::to_string(i + 1) + " of " +
                      structure_phrase(s) + " holds " + holding(v) + " in the field '" + name +
                      "', not one number or logical.");
    values.push_back(wide_element(v, 0));
  }
  return values;
}

// A structure given alone where a field would do.
void check_not_structure(std::string_view fn, const vxArray *a) {
  if (class_of(a) == ClassId::Struct)
    throw HostError("Function '" + std::string(fn) +
                    "' is not defined for operands of class struct; for a field of a "
                    "structure array: {'&" + std::string(fn) + "', s, '$field'}.");
}

// Whether in is (s, field): a structure array, or an empty array, and a text.
bool is_field_form(Inputs in) {
  return in.size() == 2 && class_of(in[1]) == ClassId::Char &&
         (class_of(in[0]) == ClassId::Struct || is_empty(in[0]));
}

// better(x, y): x should replace y as the extreme.
void register_extreme(std::string name, bool (*better)(Wide, Wide)) {
  register_function(name, [name, better](int nout, Outputs out, Inputs in) {
    check_arguments(in, 1, 2, nout, in.size() == 2 ? 1 : 2);
    if (is_field_form(in)) {
      // NaN ignored, as for a vector; all NaN: NaN; no elements: [].
      const std::vector<Wide> values = field_numbers(name, in[0], in[1]);
      if (values.empty()) {
        out[0] = make_double(0, 0);
        return;
      }
      Wide best = values[0];
      for (Wide x : values)
        if (std::isnan(best) || (!std::isnan(x) && better(x, best))) best = x;
      out[0] = make_scalar(static_cast<double>(best));
      return;
    }
    const Label label = function_label(name);
    if (in.size() == 1) check_not_structure(name, in[0]);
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
    check_arguments(in, 1, 2, nout, 1);
    if (in.size() == 2) {
      if (class_of(in[0]) != ClassId::Struct && class_of(in[1]) != ClassId::Char)
        throw HostError("Too many input arguments.");
      Wide s = 0;
      for (Wide x : field_numbers("sum", in[0], in[1])) s += x;
      out[0] = make_scalar(static_cast<double>(s));
      return;
    }
    const vxArray *a = in[0];
    check_not_structure("sum", a);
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

// The mean of a vector, or of a field over a structure array: a double; NaN for no
// values, as 0/0.
void register_mean() {
  register_function("mean", [](int nout, Outputs out, Inputs in) {
    check_arguments(in, 1, 2, nout, 1);
    std::vector<Wide> values;
    if (in.size() == 2) {
      if (class_of(in[0]) != ClassId::Struct && class_of(in[1]) != ClassId::Char)
        throw HostError("Too many input arguments.");
      values = field_numbers("mean", in[0], in[1]);
    } else {
      const vxArray *a = in[0];
      check_not_structure("mean", a);
      if (!is_number(class_of(a)) && class_of(a) != ClassId::Char)
        throw HostError("Function 'mean' is not defined for operands of class " +
                        std::string(class_name(class_of(a))) + ".");
      check_vector("mean", a);
      values.reserve(numel(a));
      for (std::size_t i = 0; i < numel(a); ++i) values.push_back(wide_element(a, i));
    }
    Wide s = 0;
    for (Wide x : values) s += x;
    const auto n = static_cast<Wide>(values.size());
    out[0] = make_scalar(values.empty() ? std::numeric_limits<double>::quiet_NaN()
                                        : static_cast<double>(s / n));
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

// strjoin

// A delimiter with its escapes replaced; all data when any of it came from the data.
MarkedText delimiter_text(const vxArray *a) {
  const MarkedText held = held_text(a);
  MarkedText d;
  d.append(unescape(held.text), !held.data.empty());
  return d;
}

// A text to join, into `out`: a text, or [] as the empty text (a JSON null, a key that
// an object leaves out). False for anything else.
bool join_text(const vxArray *t, MarkedText &out) {
  if (class_of(t) == ClassId::Char) {
    out.append(held_text(t));
    return true;
  }
  return class_of(t) == ClassId::Double && !is_sparse(t) && is_empty(t);
}

// The texts of a list, in column order, with the delimiter between them. The list is a
// cell array of texts, one text, or [] for none; `where` names it for errors ("the cell
// array", "the field 'flags' of element 2 of the structure array").
MarkedText join_list(const vxArray *list, const MarkedText &delimiter, const std::string &where) {
  MarkedText s;
  if (class_of(list) == ClassId::Cell) {
    for (std::size_t i = 0; i < numel(list); ++i) {
      if (i > 0) s.append(delimiter);
      if (!join_text(cell(list, i), s))
        throw HostError("strjoin: cell " + std::to_string(i + 1) + " of " + where + " holds " +
                        holding(cell(list, i)) + ", not a text.");
    }
    return s;
  }
  if (!join_text(list, s))
    throw HostError("strjoin: " + where + " holds " + holding(list) + ", not a list of texts.");
  return s;
}

// strjoin(s, field [, delimiter [, k]]): the texts of the field over the elements of the
// structure array s, one text each; or the list of texts that the field of element k
// holds, or, without k, that of a 1x1 structure. A template can hand no list of texts
// to a host function, so it names the structure that holds the list.
MarkedText join_field(Inputs in) {
  const vxArray *s = in[0];
  if (in.size() < 2)
    throw HostError("strjoin: a structure needs the name of the field to join: {'&strjoin', "
                    "s, '$field', delimiter}.");
  const std::string name = field_argument("strjoin", s, in[1]);
  MarkedText delimiter;
  delimiter.append(" ", false);
  if (in.size() > 2) {
    if (class_of(in[2]) != ClassId::Char)
      throw HostError("strjoin: the delimiter must be text, not " +
                      class_phrase(class_of(in[2])) + "; an element number comes after it: "
                      "{'&strjoin', s, '$" + name + "', delimiter, k}.");
    delimiter = delimiter_text(in[2]);
  }
  const std::size_t count = numel(s);
  const std::string field_of = "the field '" + name + "'";
  if (in.size() == 4) {
    const vxArray *k = in[3];
    const double x = is_number(class_of(k)) && numel(k) == 1 ? element(k, 0) : 0.0;
    if (!is_number(class_of(k)) || numel(k) != 1 || !(x >= 1 && x <= static_cast<double>(count)) ||
        x != std::floor(x)) {
      const std::string given = is_number(class_of(k)) && numel(k) == 1
                                    ? number_text(x)
                                    : holding(k);
      if (count == 0)
        throw HostError("strjoin: the element number " + given + " names no element: the "
                        "structure array is empty.");
      throw HostError("strjoin: the element number must be a whole number from 1 to " +
                      std::to_string(count) + ", the elements of " + structure_phrase(s) +
                      ", not " + given + ".");
    }
    const auto i = static_cast<std::size_t>(x) - 1;
    return join_list(field(s, i, name), delimiter,
                     field_of + " of element " + std::to_string(i + 1) + " of " +
                         structure_phrase(s));
  }
  if (count == 1 && class_of(field(s, 0, name)) == ClassId::Cell)
    return join_list(field(s, 0, name), delimiter, field_of + " of the structure");
  // One text per element: a list in any of them asks for the element number.
  std::size_t lists = 0, first_list = 0;
  for (std::size_t i = 0; i < count; ++i)
    if (class_of(field(s, i, name)) == ClassId::Cell && lists++ == 0) first_list = i;
  if (lists > 0)
    throw HostError("strjoin: " + field_of + " holds a list of texts in " +
                    (lists == count ? "each of the " + std::to_string(count)
                                    : "element " + std::to_string(first_list + 1) + " of the " +
                                          std::to_string(count)) +
                    " elements of the structure array; name the element to join: {'&strjoin', "
                    "s, '$" + name + "', delimiter, k}, with '@1' for the row of a ForEach.");
  MarkedText joined;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) joined.append(delimiter);
    const vxArray *t = field(s, i, name);
    if (!join_text(t, joined))
      throw HostError("strjoin: element " + std::to_string(i + 1) + " of " +
                      structure_phrase(s) + " holds " + holding(t) + " in " + field_of +
                      ", not a text.");
  }
  return joined;
}

void register_text_functions() {
  register_function("num2str", [](int nout, Outputs out, Inputs in) {
    check_arguments(in, 1, 1, nout, 1);
    const vxArray *a = in[0];
    if (class_of(a) == ClassId::Char) {
      const MarkedText t = held_text(a);
      out[0] = t.data.empty() ? copy(a) : shown_text(t);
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
      // A text of the data: its characters change in place, so its data pieces stay
      // where they are.
      if (MarkedText t = held_text(a); !t.data.empty()) {
        for (char &c : t.text) c = change(c);
        out[0] = shown_text(t);
        return;
      }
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
    check_arguments(in, 1, 4, nout, 1);
    const vxArray *c = in[0];
    if (class_of(c) == ClassId::Cell) {
      if (in.size() > 2) throw HostError("Too many input arguments.");
      MarkedText delimiter;
      if (in.size() > 1) {
        (void)text_argument(in[1], "strjoin: the delimiter"); // text, or the error
        delimiter = delimiter_text(in[1]);
      } else {
        delimiter.append(" ", false);
      }
      out[0] = shown_text(join_list(c, delimiter, "the cell array"));
      return;
    }
    if (class_of(c) != ClassId::Struct)
      throw HostError("strjoin expects a cell array of texts, or a structure and the name of "
                      "a field, not " + class_phrase(class_of(c)) + ".");
    out[0] = shown_text(join_field(in));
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
// Texts come as the data holds them, their data pieces marked (held_text); a character
// that %c makes of a number is marked as from the data, since the number may be, and it
// may be any character, markup included.
class FormatValues {
public:
  explicit FormatValues(Inputs args) : args_(args), texts_(args.size()) {
    for (std::size_t k = 0; k < args.size(); ++k) {
      const ClassId id = class_of(args[k]);
      if (!is_number(id) && id != ClassId::Char)
        throw HostError("sprintf: argument " + std::to_string(k + 2) +
                        " must be a number, a logical or text, not " + class_phrase(id) + ".");
      if (id == ClassId::Char) texts_[k] = held_text(args[k]);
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
  MarkedText text_value() {
    const vxArray *a = current();
    MarkedText s;
    if (class_of(a) == ClassId::Char) {
      s.append(texts_[arg_], index_);
      left_ -= s.text.size();
      index_ = numel(a);
      return s;
    }
    --left_;
    s.append(element_text(a, index_++), false);
    return s;
  }

  // For %c: the next character, or the character of a number from 0 to 255; other
  // numbers as %s writes them.
  MarkedText character() {
    const vxArray *a = current();
    MarkedText s;
    if (class_of(a) == ClassId::Char) {
      s.append(texts_[arg_], index_, 1);
    } else {
      const Wide x = wide_element(a, index_);
      if (x == std::floor(x) && x >= 0 && x <= 255)
        s.append(std::string(1, static_cast<char>(static_cast<unsigned char>(x))), true);
      else
        s.append(element_text(a, index_), false);
    }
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
  std::vector<MarkedText> texts_; // of the texts among the arguments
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

MarkedText pad(const MarkedText &s, const FormatPiece &p, int width) {
  if (width <= 0 || s.text.size() >= static_cast<std::size_t>(width)) return s;
  const std::string fill(static_cast<std::size_t>(width) - s.text.size(), ' ');
  MarkedText r;
  if (!p.minus) r.append(fill, false);
  r.append(s);
  if (p.minus) r.append(fill, false);
  return r;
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

MarkedText format_value(const FormatPiece &p, FormatValues &values) {
  const int width =
      p.width == from_argument ? field_from_argument(values, "field width") : p.width;
  const int precision =
      p.precision == from_argument ? field_from_argument(values, "precision") : p.precision;
  if (p.conversion == 'c') return pad(values.character(), p, width);
  if (p.conversion == 's') {
    MarkedText s = values.text_value();
    if (precision >= 0 && s.text.size() > static_cast<std::size_t>(precision)) {
      MarkedText cut;
      cut.append(s, 0, static_cast<std::size_t>(precision));
      s = std::move(cut);
    }
    return pad(s, p, width);
  }
  MarkedText number;
  number.append(format_number(p, width, precision, values.number()), false);
  return number;
}

void register_sprintf() {
  register_function("sprintf", [](int nout, Outputs out, Inputs in) {
    check_arguments(in, 1, in.size(), nout, 1);
    (void)text_argument(in[0], "sprintf: the format"); // text, or the error
    // A format from the data is data as a whole, its literal text included.
    const MarkedText format = held_text(in[0]);
    const bool format_from_data = !format.data.empty();
    const std::vector<FormatPiece> pieces = parse_format(format.text);
    FormatValues values(in.subspan(1));
    const bool has_conversions = std::any_of(pieces.begin(), pieces.end(),
                                             [](const FormatPiece &p) { return p.conversion; });
    // Without conversions, or with arguments that hold no value at all, the format is
    // written once, its conversions writing nothing.
    const bool once = !has_conversions || (in.size() > 1 && values.left() == 0);
    MarkedText s;
    auto check_length = [&] {
      if (s.text.size() > max_sprintf_length)
        throw HostError("sprintf: the text would be longer than " +
                        std::to_string(max_sprintf_length) + " characters.");
    };
    // The format again and again while values are left; a later round ends at the first
    // conversion without a value.
    for (bool first = true;; first = false) {
      std::size_t number = 0;
      for (const FormatPiece &p : pieces) {
        if (p.conversion == 0) {
          s.append(p.literal, format_from_data);
          check_length();
          continue;
        }
        ++number;
        if (once) continue;
        const std::size_t needed =
            1 + (p.width == from_argument ? 1 : 0) + (p.precision == from_argument ? 1 : 0);
        if (values.left() < needed) {
          if (!first) {
            out[0] = shown_text(s);
            return;
          }
          throw HostError("sprintf: not enough input arguments for conversion " +
                          std::to_string(number) + " of the format ('" + p.as_written + "').");
        }
        const MarkedText piece = format_value(p, values);
        if (format_from_data) s.append(piece.text, true);
        else s.append(piece);
        check_length();
      }
      if (once || values.left() == 0) break;
    }
    out[0] = shown_text(s);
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
  register_mean();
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
