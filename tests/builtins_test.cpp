// The built-in host functions, called by name as the plug-in calls them.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <locale>
#include <numbers>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "vorlan/array.h"
#include "vorlan/console.h"
#include "vorlan/functions.h"
#include "support/decimal_comma.h"

namespace {

using vorlan::ArrayPtr;
using vorlan::ClassId;
using vorlan::Dims;

// An array to build when a case runs.
using Make = std::function<ArrayPtr()>;

constexpr double kInf = std::numeric_limits<double>::infinity();
// The common end of the messages about mixed integer classes. The tables put std::string around
// the first part, because two C texts can't be joined with +.
constexpr const char *kIntegerRule =
    ": an integer class combines only with itself, double or logical.";
// NaN is unequal to itself, so expected NaN values can be checked only through the text that
// `describe` makes of them.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A full array of the class and size with these column-major values.
Make num(ClassId id, Dims d, std::vector<double> values) {
  // The captures are copies, so a Make owns what it needs. It can be stored in a table, run after
  // the arguments that built it are gone, and run again for a new array.
  return [=] {
    ArrayPtr a = vorlan::make_numeric(id, d);
    // Fewer values than elements are allowed, and the rest stay zero: mat(2, 3, {}) is a 2x3 array
    // of zeros. Values pass through double here, so 64-bit integers beyond 2^53 need `raw`
    // instead.
    for (std::size_t i = 0; i < values.size(); ++i) vorlan::set_element(a.get(), i, values[i]);
    return a;
  };
}
// A double row (the empty list gives 0x0).
Make row(std::vector<double> v) {
  // The size is read before the next line moves `v` away. The other way round the vector could
  // already be empty.
  Dims d = v.empty() ? Dims{0, 0} : Dims{1, v.size()};
  return num(ClassId::Double, d, std::move(v));
}
// `v` is copied and not moved. The order in which the two arguments are built is unspecified, so a
// move could empty the vector before v.size() is read.
Make col(std::vector<double> v) { return num(ClassId::Double, {v.size(), 1}, v); }
// The values go down the columns: mat(2, 2, {1, 2, 3, 4}) has 1 and 2 in its first column.
Make mat(std::size_t r, std::size_t c, std::vector<double> v) {
  return num(ClassId::Double, {r, c}, std::move(v));
}
Make scalar(double x) { return row({x}); }
// A row like `row`, in a class of choice. An empty list gives 0x0 here too, so of(Lgc, {}) is an
// empty logical and not a 1x0 one.
Make of(ClassId id, std::vector<double> v) {
  Dims d = v.empty() ? Dims{0, 0} : Dims{1, v.size()};
  return num(id, d, std::move(v));
}
Make str(std::string s) {
  return [=] { return vorlan::make_string(s); };
}
// The full array is a temporary that dies at the end of the statement, so the sparse one can't
// refer back to it.
Make sparse(Make full) {
  return [=] { return vorlan::make_sparse(full().get()); };
}
// A 1x1 structure for the cases that need some structure. Its field is never given a value.
Make structure() {
  return [] { return vorlan::make_struct({1, 1}, {"a"}); };
}
// Two cells left unset, for cases where the class alone decides the outcome.
Make cells() {
  return [] { return vorlan::make_cell({1, 2}); };
}
// A cell array of the size holding these arrays, in column order.
Make cell_of(Dims d, std::vector<Make> contents) {
  return [=] {
    ArrayPtr c = vorlan::make_cell(d);
    // Every element is built anew and its ownership passes to the cell array. Cells beyond the
    // list keep their empty double.
    for (std::size_t i = 0; i < contents.size(); ++i) vorlan::set_cell(c.get(), i, contents[i]());
    return c;
  };
}
// A 1xN cell array of texts.
Make texts(std::vector<std::string> v) {
  // Wraps each text in a Make of its own, so nothing is allocated through the array library until
  // the case runs. An empty list gives a 1x0 cell array, which still counts as a list of texts.
  std::vector<Make> contents;
  for (const std::string &t : v) contents.push_back(str(t));
  return cell_of({1, v.size()}, std::move(contents));
}
// A 1xN structure array whose field `name` holds these values, one per element.
Make records(std::string name, std::vector<Make> values) {
  return [=] {
    ArrayPtr st = vorlan::make_struct({1, values.size()}, {name});
    // The elements may hold different classes, or a list in one and a number in the next. The
    // strjoin and field cases depend on that freedom.
    for (std::size_t i = 0; i < values.size(); ++i) vorlan::set_field(st.get(), i, name, values[i]());
    return st;
  };
}
// A 1x1 logical, the form in which strcmp and isempty are expected to answer.
Make truth(bool x) {
  return [=] { return vorlan::make_logical(x); };
}
// Copies the values byte for byte, because set_element takes a double and (2^62) + 1 would be
// rounded to 2^62 on the way. T must have the width of the class `id`: the array is sized by the
// class, the copy by sizeof(T).
template <typename T> Make raw(ClassId id, std::vector<T> v) {
  return [=] {
    ArrayPtr a = vorlan::make_numeric(id, {1, v.size()});
    std::memcpy(vorlan::data(a.get()), v.data(), v.size() * sizeof(T));
    return a;
  };
}
// This wrapper and the next fix the pairs of class and C++ type, so a table entry can't combine
// the wrong two.
Make int64s(std::vector<std::int64_t> v) { return raw(ClassId::Int64, std::move(v)); }
Make uint64s(std::vector<std::uint64_t> v) { return raw(ClassId::UInt64, std::move(v)); }

template <typename T> std::string digits(T v) {
  char buf[400];
  // Without a precision, to_chars writes the shortest text that reads back as the same double, so
  // two different values never look alike. It ignores the locale. The buffer has ample room for
  // such a text or a 64-bit integer, so r.ec needs no test.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// "int8 1x3 [1 -2 127]", "char 1x2 'ab'": exact for every class, NaN of any sign alike.
std::string describe(const vxArray *a) {
  // Class, storage and size come first, so two arrays with the same values still differ as text
  // when one is single or sparse or has another shape.
  std::string s = std::string(vorlan::class_name(vorlan::class_of(a))) +
                  (vorlan::is_sparse(a) ? " sparse " : " ") + vorlan::size_text(a);
  // Text is shown as characters. The size before it tells a 2x1 'ab' from a 1x2 one.
  if (vorlan::class_of(a) == ClassId::Char) return s + " '" + vorlan::text(a) + "'";
  // Containers are described by class and size alone. A case that expects one does not check its
  // contents, and the dbstack test below looks at the fields separately for that reason.
  if (vorlan::class_of(a) == ClassId::Struct || vorlan::class_of(a) == ClassId::Cell)
    return s;
  s += " [";
  // For a sparse array this runs over the zeros as well, so a sparse and a full array with the
  // same values differ only in the word "sparse".
  for (std::size_t i = 0; i < vorlan::numel(a); ++i) {
    if (i) s += ' ';
    const auto *bytes = static_cast<const unsigned char *>(vorlan::data(a));
    // Read from memory because `element` gives a double, in which (2^62) + 1 and (2^62) + 3 are
    // the same number. Sparse arrays are left out, as their data holds packed values and not one
    // per element.
    if (vorlan::class_of(a) == ClassId::Int64 && !vorlan::is_sparse(a)) {
      std::int64_t v;
      std::memcpy(&v, bytes + 8 * i, 8);
      s += digits(v);
    } else if (vorlan::class_of(a) == ClassId::UInt64 && !vorlan::is_sparse(a)) {
      std::uint64_t v;
      // memcpy reads the 8 bytes as an integer without assumptions about the alignment or type of
      // the memory behind `bytes`.
      std::memcpy(&v, bytes + 8 * i, 8);
      s += digits(v);
    } else {
      const double x = vorlan::element(a, i);
      // to_chars may write NaN with a sign, which would make equal results differ. Infinities come
      // out as "inf" and "-inf".
      s += std::isnan(x) ? "NaN" : digits(x);
    }
  }
  return s + "]";
}

std::vector<ArrayPtr> call(const std::string &name, int nout, const std::vector<Make> &inputs) {
  // `owned` keeps the inputs alive during the call, while `args` only borrows them. The outputs
  // returned have owners of their own and outlive the inputs, which are destroyed when this
  // function returns.
  std::vector<ArrayPtr> owned;
  std::vector<const vxArray *> args;
  for (const Make &m : inputs) {
    owned.push_back(m());
    // The pointer stays good when `owned` grows: growing moves the ArrayPtr objects, not the
    // arrays they point to.
    args.push_back(owned.back().get());
  }
  return vorlan::call_function(name, nout, args);
}

// The host error text of a failing call (or a note that it did not fail).
std::string error_of(const std::string &name, int nout, const std::vector<Make> &inputs) {
  // Only a HostError becomes text. An exception of another type leaves this function and fails the
  // test that called it.
  try {
    call(name, nout, inputs);
  } catch (const vorlan::HostError &e) {
    return e.what();
  }
  // No table expects this text, so a call that succeeds by mistake fails the comparison and says
  // why.
  return "(no error)";
}

// Calls that succeed: the outputs, one per requested output.

struct ValueCase {
  // Also the name of the test, so it must be unique within its table and hold only letters, digits
  // and underscores.
  const char *behaviour;
  std::string function;
  // Makes and not arrays: the tables are built while the tests are being registered, and the
  // arrays only when a case runs.
  std::vector<Make> inputs;
  // Its length is the number of outputs asked for. MaxOfARow lists two and so checks the index,
  // while MaxKeepsTheIntegerClass lists one and leaves it out.
  std::vector<Make> outputs;
};

// The test library finds this by argument-dependent lookup. Without it a failing case would be
// shown as the raw bytes of the structure.
void PrintTo(const ValueCase &c, std::ostream *os) { *os << c.behaviour; }

// Replaces the running number in the test name, giving for instance
// Operators/BuiltinValues.GiveTheseOutputs/PlusAddsScalars. A case can then be run alone by name
// and keeps its name when entries are added before it.
std::string case_name(const testing::TestParamInfo<ValueCase> &info) {
  return info.param.behaviour;
}

class BuiltinValues : public testing::TestWithParam<ValueCase> {};

TEST_P(BuiltinValues, GiveTheseOutputs) {
  const ValueCase &c = GetParam();
  // The outputs are requested by number, as a caller would, and the results are compared as text
  // by `describe`, which treats NaN as equal to NaN and names both values in a failure.
  std::vector<ArrayPtr> got = call(c.function, static_cast<int>(c.outputs.size()), c.inputs);
  // Fatal, because the loop below uses the same index for both lists.
  ASSERT_EQ(got.size(), c.outputs.size());
  for (std::size_t k = 0; k < got.size(); ++k)
    EXPECT_EQ(describe(got[k].get()), describe(c.outputs[k]().get())) << "output " << k + 1;
}

// Short names for the tables below.
constexpr ClassId Dbl = ClassId::Double, Sgl = ClassId::Single, I8 = ClassId::Int8,
                  U8 = ClassId::UInt8, I16 = ClassId::Int16, I32 = ClassId::Int32,
                  U16 = ClassId::UInt16, Lgc = ClassId::Logical, Chr = ClassId::Char;

// A scalar stretches over the other operand, also over an empty one: 1 plus a 0x3 is 0x3. Logicals
// add up as double, and single wins over double. Matrices are listed by column, so {1, 4, 2, 5, 3,
// 6} as 2x3 is [1 2 3; 4 5 6] and {7, 9, 11, 8, 10, 12} as 3x2 is [7 8; 9 10; 11 12]. The first
// product element is 1*7 + 2*9 + 3*11 = 58, the next one down 4*7 + 5*9 + 6*11 = 139. An inner
// dimension of 0 leaves sums of nothing, hence zeros.
INSTANTIATE_TEST_SUITE_P(Operators, BuiltinValues, testing::Values(
  ValueCase{"PlusAddsScalars", "plus", {scalar(1), scalar(2)}, {scalar(3)}},
  ValueCase{"PlusExpandsARightScalar", "plus", {row({1, 2, 3}), scalar(10)}, {row({11, 12, 13})}},
  ValueCase{"PlusExpandsALeftScalarOverAMatrix", "plus",
            {scalar(1), mat(2, 2, {1, 2, 3, 4})}, {mat(2, 2, {2, 3, 4, 5})}},
  ValueCase{"PlusScalarAndEmptyIsEmpty", "plus", {scalar(1), mat(0, 3, {})}, {mat(0, 3, {})}},
  ValueCase{"MinusSubtractsMatrices", "minus",
            {mat(2, 2, {5, 6, 7, 8}), mat(2, 2, {1, 2, 3, 4})}, {mat(2, 2, {4, 4, 4, 4})}},
  ValueCase{"MinusFollowsIeee", "minus", {row({kInf, 1}), row({kInf, -kInf})}, {row({kNaN, kInf})}},
  ValueCase{"LogicalPlusLogicalIsDouble", "plus",
            {of(Lgc, {1, 1}), of(Lgc, {1, 0})}, {row({2, 1})}},
  ValueCase{"SinglePlusDoubleIsSingle", "plus", {of(Sgl, {1.5}), scalar(0.25)}, {of(Sgl, {1.75})}},
  ValueCase{"SingleMinusLogicalIsSingle", "minus", {of(Sgl, {1}), of(Lgc, {1})}, {of(Sgl, {0})}},
  ValueCase{"SparsePlusScalarIsFullDouble", "plus",
            {sparse(mat(2, 2, {0, 1, 0, 2})), scalar(1)}, {mat(2, 2, {1, 2, 1, 3})}},
  ValueCase{"LtComparesElementwise", "lt", {row({1, 2, 3}), scalar(2)}, {of(Lgc, {1, 0, 0})}},
  ValueCase{"LeComparesElementwise", "le", {row({1, 2, 3}), scalar(2)}, {of(Lgc, {1, 1, 0})}},
  ValueCase{"GtComparesElementwise", "gt", {scalar(2), row({1, 2, 3})}, {of(Lgc, {1, 0, 0})}},
  ValueCase{"GeComparesMatrices", "ge",
            {mat(2, 1, {1, 5}), mat(2, 1, {1, 6})}, {num(Lgc, {2, 1}, {1, 0})}},
  ValueCase{"NeComparesElementwise", "ne", {row({1, 2}), row({1, 3})}, {of(Lgc, {0, 1})}},
  ValueCase{"ComparisonsWithNaNAreFalse", "le", {row({kNaN, 1}), scalar(kNaN)}, {of(Lgc, {0, 0})}},
  ValueCase{"NeWithNaNIsTrue", "ne", {scalar(kNaN), scalar(kNaN)}, {of(Lgc, {1})}},
  ValueCase{"ComparisonsMixIntegerClasses", "gt",
            {of(I8, {-1, 5}), of(U16, {0, 4})}, {of(Lgc, {0, 1})}},
  ValueCase{"ComparisonsAcceptSparse", "ne", {sparse(row({0, 3})), scalar(0)}, {of(Lgc, {0, 1})}},
  ValueCase{"NotNegatesElementwise", "not",
            {mat(2, 2, {0, 2, -1, 0})}, {num(Lgc, {2, 2}, {1, 0, 0, 1})}},
  ValueCase{"NotOfEmptyIsEmptyLogical", "not", {row({})}, {of(Lgc, {})}},
  ValueCase{"MtimesMultipliesMatrices", "mtimes",
            {mat(2, 3, {1, 4, 2, 5, 3, 6}), mat(3, 2, {7, 9, 11, 8, 10, 12})},
            {mat(2, 2, {58, 139, 64, 154})}},
  ValueCase{"MtimesRowTimesColumnIsScalar", "mtimes",
            {row({1, 2, 3}), col({4, 5, 6})}, {scalar(32)}},
  ValueCase{"MtimesColumnTimesRowIsOuterProduct", "mtimes",
            {col({1, 2}), row({3, 4})}, {mat(2, 2, {3, 6, 4, 8})}},
  ValueCase{"MtimesEmptyInnerDimensionGivesZeros", "mtimes",
            {mat(2, 0, {}), mat(0, 3, {})}, {mat(2, 3, {0, 0, 0, 0, 0, 0})}},
  ValueCase{"MtimesScalarIsElementwise", "mtimes",
            {scalar(2), mat(2, 2, {1, 2, 3, 4})}, {mat(2, 2, {2, 4, 6, 8})}},
  ValueCase{"MtimesOfSinglesIsSingle", "mtimes",
            {num(Sgl, {1, 2}, {1, 2}), col({3, 4})}, {of(Sgl, {11})}},
  ValueCase{"MtimesIntegerByScalar", "mtimes",
            {of(I8, {50, -50}), scalar(3)}, {of(I8, {127, -128})}},
  ValueCase{"MrdivideDividesByAScalar", "mrdivide",
            {row({2, 4, 5}), scalar(2)}, {row({1, 2, 2.5})}},
  ValueCase{"MrdivideByZeroFollowsIeee", "mrdivide",
            {row({1, -1, 0}), scalar(0)}, {row({kInf, -kInf, kNaN})}},
  ValueCase{"MrdivideOfSingleIsSingle", "mrdivide", {of(Sgl, {1}), scalar(4)}, {of(Sgl, {0.25})}}
), case_name);

// The result takes the integer class and is rounded and limited once, at the end: 1 + 0.25 stays
// 1, 1 + 0.5 becomes 2, 7 / 2 = 3.5 becomes 4, and int8 100 + 100 stops at 127. Dividing by zero
// follows the same path: 5 / 0 is infinite and gives 127, 0 / 0 is NaN and gives 0. The 64-bit
// cases use values around 2^62, where neighbouring doubles are 1024 apart, so any detour through
// double would lose the + 1 or + 3 they look for.
INSTANTIATE_TEST_SUITE_P(IntegerClasses, BuiltinValues, testing::Values(
  ValueCase{"IntegerPlusDoubleKeepsTheIntegerClass", "plus",
            {of(I16, {1, 2}), scalar(0.25)}, {of(I16, {1, 2})}},
  ValueCase{"DoublePlusIntegerKeepsTheIntegerClass", "plus",
            {scalar(1), of(U8, {2})}, {of(U8, {3})}},
  ValueCase{"IntegerPlusLogicalKeepsTheIntegerClass", "plus",
            {of(I32, {7}), of(Lgc, {1})}, {of(I32, {8})}},
  ValueCase{"SameIntegerClassesCombine", "minus", {of(I16, {10}), of(I16, {3})}, {of(I16, {7})}},
  ValueCase{"IntegerResultsRoundHalvesAwayFromZero", "plus",
            {of(I32, {1, -1}), row({0.5, -0.5})}, {of(I32, {2, -2})}},
  ValueCase{"IntegerResultsSaturateAbove", "plus", {of(I8, {100}), scalar(100)}, {of(I8, {127})}},
  ValueCase{"IntegerResultsSaturateBelow", "minus", {of(U8, {2}), scalar(5)}, {of(U8, {0})}},
  ValueCase{"IntegerNaNResultsBecomeZero", "plus", {of(I8, {5}), scalar(kNaN)}, {of(I8, {0})}},
  ValueCase{"IntegerDivisionRounds", "mrdivide", {of(I8, {7, -7}), scalar(2)}, {of(I8, {4, -4})}},
  ValueCase{"IntegerDivisionByZeroSaturates", "mrdivide",
            {of(I8, {5, -5, 0}), scalar(0)}, {of(I8, {127, -128, 0})}},
  ValueCase{"Int64ArithmeticIsExact", "plus",
            {int64s({(std::int64_t{1} << 62) + 1}), scalar(2)},
            {int64s({(std::int64_t{1} << 62) + 3})}},
  ValueCase{"Int64ResultsRoundHalvesAwayFromZero", "plus", {int64s({5, -5}), row({0.5, -0.5})},
            {int64s({6, -6})}},
  ValueCase{"Int64SaturatesAtItsLimits", "minus",
            {int64s({std::numeric_limits<std::int64_t>::min() + 1}), scalar(5)},
            {int64s({std::numeric_limits<std::int64_t>::min()})}},
  ValueCase{"UInt64SaturatesAtItsMaximum", "plus",
            {uint64s({std::numeric_limits<std::uint64_t>::max() - 1}), scalar(7)},
            {uint64s({std::numeric_limits<std::uint64_t>::max()})}},
  ValueCase{"Int64ComparisonsAreExact", "lt",
            {int64s({(std::int64_t{1} << 62) + 1}), int64s({(std::int64_t{1} << 62) + 2})},
            {of(Lgc, {1})}}
), case_name);

// The index from max and min counts from 1 and includes skipped NaNs: in [NaN 2 NaN 7 1] the 7 is
// at 4. If nothing but NaN is there, the answer is NaN at 1. An integer sum is limited as a total,
// not step by step: int8 100 + 100 - 100 gives 100, where limiting on the way would give 127 - 100
// = 27. A mean is double even for integers. num2str writes four decimals for both pi and
// 12345.6789, so the number of significant digits grows with the integer part, and whole numbers
// are written without an exponent.
INSTANTIATE_TEST_SUITE_P(Functions, BuiltinValues, testing::Values(
  ValueCase{"MaxOfARow", "max", {row({3, 1, 4, 1, 5})}, {scalar(5), scalar(5)}},
  ValueCase{"MaxOfAColumn", "max", {col({3, 9, 4})}, {scalar(9), scalar(2)}},
  ValueCase{"MaxIgnoresNaN", "max", {row({kNaN, 2, kNaN, 7, 1})}, {scalar(7), scalar(4)}},
  ValueCase{"MaxOfAllNaNIsNaNAtOne", "max", {row({kNaN, kNaN})}, {scalar(kNaN), scalar(1)}},
  ValueCase{"MaxTiesGiveTheFirstIndex", "max", {row({5, 2, 5})}, {scalar(5), scalar(1)}},
  ValueCase{"MaxOfEmptyIsEmpty", "max", {row({})}, {row({}), row({})}},
  ValueCase{"MaxOfEmptyKeepsTheClass", "max", {num(I8, {1, 0}, {})}, {num(I8, {0, 0}, {})}},
  ValueCase{"MaxKeepsTheIntegerClass", "max", {of(I16, {-3, -9})}, {of(I16, {-3})}},
  ValueCase{"MaxKeepsSingle", "max", {of(Sgl, {1.5, 0.5})}, {of(Sgl, {1.5})}},
  ValueCase{"MaxOfTextIsACharacterCode", "max", {str("abc")}, {scalar('c')}},
  ValueCase{"MaxOfLogicalIsDouble", "max", {of(Lgc, {0, 1})}, {scalar(1)}},
  ValueCase{"MaxOfSparseIsFull", "max", {sparse(row({0, -2, 0}))}, {scalar(0), scalar(1)}},
  ValueCase{"MaxOfInt64IsExact", "max",
            {int64s({(std::int64_t{1} << 62) + 1, (std::int64_t{1} << 62) + 3})},
            {int64s({(std::int64_t{1} << 62) + 3}), scalar(2)}},
  ValueCase{"MaxOfTwoExpandsAScalar", "max", {row({1, 5, 3}), scalar(2)}, {row({2, 5, 3})}},
  ValueCase{"MaxOfTwoMatricesIsElementwise", "max",
            {mat(2, 2, {1, 8, 3, 4}), mat(2, 2, {5, 6, 7, 2})}, {mat(2, 2, {5, 8, 7, 4})}},
  ValueCase{"MaxOfTwoFollowsTheIntegerClass", "max", {of(I8, {5}), scalar(7.6)}, {of(I8, {8})}},
  ValueCase{"MinOfARow", "min", {row({3, 1, 4, 1, 5})}, {scalar(1), scalar(2)}},
  ValueCase{"MinIgnoresNaN", "min", {col({kNaN, 4, -2})}, {scalar(-2), scalar(3)}},
  ValueCase{"MinOfTwoIgnoresNaN", "min",
            {row({kNaN, 1, kNaN}), row({2, kNaN, kNaN})}, {row({2, 1, kNaN})}},
  ValueCase{"MinKeepsUnsignedClass", "min", {of(U8, {200, 7})}, {of(U8, {7}), scalar(2)}},
  ValueCase{"SumOfARow", "sum", {row({1, 2, 3.5})}, {scalar(6.5)}},
  ValueCase{"SumOfAColumn", "sum", {col({1, -2})}, {scalar(-1)}},
  ValueCase{"SumOfEmptyIsZero", "sum", {row({})}, {scalar(0)}},
  ValueCase{"SumPropagatesNaN", "sum", {row({1, kNaN})}, {scalar(kNaN)}},
  ValueCase{"SumOfLogicalIsDouble", "sum", {of(Lgc, {1, 1, 0})}, {scalar(2)}},
  ValueCase{"SumOfTextIsDouble", "sum", {str("ab")}, {scalar('a' + 'b')}},
  ValueCase{"SumOfSingleIsSingle", "sum", {of(Sgl, {0.5, 0.25})}, {of(Sgl, {0.75})}},
  ValueCase{"SumOfIntegersSaturates", "sum", {of(I8, {100, 100})}, {of(I8, {127})}},
  ValueCase{"SumOfIntegersSaturatesTheTotal", "sum", {of(I8, {100, 100, -100})}, {of(I8, {100})}},
  ValueCase{"SumOfEmptyIntegersIsAnIntegerZero", "sum", {of(U8, {})}, {of(U8, {0})}},
  ValueCase{"MeanOfAVector", "mean", {row({1, 2, 3, 4})}, {scalar(2.5)}},
  ValueCase{"MeanOfAColumn", "mean", {col({1, 2})}, {scalar(1.5)}},
  ValueCase{"MeanOfIntegersIsDouble", "mean", {of(I8, {100, 101})}, {scalar(100.5)}},
  ValueCase{"MeanOfLogicals", "mean", {of(Lgc, {1, 0, 0, 1})}, {scalar(0.5)}},
  ValueCase{"MeanOfText", "mean", {str("ac")}, {scalar('b')}},
  ValueCase{"MeanOfNothingIsNaN", "mean", {row({})}, {scalar(kNaN)}},
  ValueCase{"MeanWithNaNIsNaN", "mean", {row({1, kNaN})}, {scalar(kNaN)}},
  ValueCase{"MeanOfLargeInt64s", "mean",
            {int64s({(std::int64_t{1} << 62) + 1, (std::int64_t{1} << 62) + 3})},
            {scalar(static_cast<double>((std::int64_t{1} << 62) + 2))}},
  ValueCase{"NumelOfAMatrix", "numel", {mat(2, 3, {})}, {scalar(6)}},
  ValueCase{"NumelOfEmpty", "numel", {mat(0, 4, {})}, {scalar(0)}},
  ValueCase{"NumelOfThreeDimensions", "numel", {num(Dbl, {2, 3, 4}, {})}, {scalar(24)}},
  ValueCase{"NumelOfAStructure", "numel",
            {[] { return vorlan::make_struct({1, 3}); }}, {scalar(3)}},
  ValueCase{"NumelOfCells", "numel", {cells()}, {scalar(2)}},
  ValueCase{"NumelOfText", "numel", {str("hello")}, {scalar(5)}},
  ValueCase{"Num2strOfPi", "num2str", {scalar(std::numbers::pi)}, {str("3.1416")}},
  ValueCase{"Num2strKeepsFiveDigitsAfterTheIntegerPart", "num2str",
            {scalar(123.456)}, {str("123.456")}},
  ValueCase{"Num2strOfASmallFraction", "num2str", {scalar(0.001234)}, {str("0.001234")}},
  ValueCase{"Num2strOfATinyFractionUsesAnExponent", "num2str",
            {scalar(1.23456789e-5)}, {str("1.2346e-05")}},
  ValueCase{"Num2strOfAWideFraction", "num2str", {scalar(12345.6789)}, {str("12345.6789")}},
  ValueCase{"Num2strOfNegativeHalf", "num2str", {scalar(-2.5)}, {str("-2.5")}},
  ValueCase{"Num2strOfAWholeNumber", "num2str", {scalar(42)}, {str("42")}},
  ValueCase{"Num2strOfANegativeWholeNumber", "num2str", {scalar(-7)}, {str("-7")}},
  ValueCase{"Num2strOfALargeWholeNumberHasNoExponent", "num2str",
            {scalar(1e20)}, {str("100000000000000000000")}},
  ValueCase{"Num2strOfNegativeZero", "num2str", {scalar(-0.0)}, {str("0")}},
  ValueCase{"Num2strOfInf", "num2str", {scalar(kInf)}, {str("Inf")}},
  ValueCase{"Num2strOfMinusInf", "num2str", {scalar(-kInf)}, {str("-Inf")}},
  ValueCase{"Num2strOfNaN", "num2str", {scalar(kNaN)}, {str("NaN")}},
  ValueCase{"Num2strOfLogical", "num2str", {of(Lgc, {1})}, {str("1")}},
  ValueCase{"Num2strOfAnInteger", "num2str", {of(I8, {-5})}, {str("-5")}},
  ValueCase{"Num2strOfInt64IsExact", "num2str",
            {int64s({std::numeric_limits<std::int64_t>::max()})}, {str("9223372036854775807")}},
  ValueCase{"Num2strOfUInt64IsExact", "num2str",
            {uint64s({std::numeric_limits<std::uint64_t>::max()})}, {str("18446744073709551615")}},
  ValueCase{"Num2strOfSingle", "num2str", {of(Sgl, {std::numbers::pi_v<float>})}, {str("3.1416")}},
  ValueCase{"Num2strOfSparse", "num2str", {sparse(scalar(3))}, {str("3")}},
  ValueCase{"Num2strJoinsARowWithTwoBlanks", "num2str",
            {row({1, 2.5, kNaN, -3})}, {str("1  2.5  NaN  -3")}},
  ValueCase{"Num2strOfEmptyIsEmptyText", "num2str", {row({})}, {str("")}},
  ValueCase{"Num2strGivesTextBack", "num2str", {str("abc")}, {str("abc")}},
  ValueCase{"UpperChangesAsciiLetters", "upper",
            {str("Hello, World 1!")}, {str("HELLO, WORLD 1!")}},
  ValueCase{"LowerChangesAsciiLetters", "lower",
            {str("Hello, World 1!")}, {str("hello, world 1!")}},
  ValueCase{"UpperLeavesOtherBytes", "upper", {str("\xe4x")}, {str("\xe4X")}},
  ValueCase{"UpperKeepsTheShape", "upper",
            {num(Chr, {2, 1}, {'a', 'B'})}, {num(Chr, {2, 1}, {'A', 'B'})}},
  ValueCase{"LowerOfEmptyText", "lower", {str("")}, {str("")}}
), case_name);

// strcmp compares size as well as characters, except that empty texts of any size are equal, and
// it answers false, without an error, for operands that aren't text. In strjoin the C++ literal
// "\\n\\\\" is a backslash, an n and two backslashes, which the function turns into a newline and
// one backslash. An empty array among the texts counts as an empty text: a, [], b joined with "-"
// is "a--b". With a structure the arguments are field, delimiter and element number, counted from
// 1, and that number picks the one element whose list is joined.
INSTANTIATE_TEST_SUITE_P(TextQueries, BuiltinValues, testing::Values(
  ValueCase{"StrcmpOfEqualTexts", "strcmp", {str("failed"), str("failed")}, {truth(true)}},
  ValueCase{"StrcmpOfDifferentTexts", "strcmp", {str("failed"), str("passed")}, {truth(false)}},
  ValueCase{"StrcmpOfAPrefix", "strcmp", {str("fail"), str("failed")}, {truth(false)}},
  ValueCase{"StrcmpIsCaseSensitive", "strcmp", {str("A"), str("a")}, {truth(false)}},
  ValueCase{"StrcmpNeedsTheSameSize", "strcmp",
            {str("ab"), num(Chr, {2, 1}, {'a', 'b'})}, {truth(false)}},
  ValueCase{"StrcmpOfEmptyTextsOfAnySize", "strcmp",
            {str(""), num(Chr, {1, 0}, {})}, {truth(true)}},
  ValueCase{"StrcmpOfTextAndItsCodes", "strcmp", {str("a"), scalar('a')}, {truth(false)}},
  ValueCase{"StrcmpOfEqualNumbers", "strcmp", {scalar(1), scalar(1)}, {truth(false)}},
  ValueCase{"StrcmpOfCellsOfTexts", "strcmp", {texts({"a"}), texts({"a"})}, {truth(false)}},
  ValueCase{"StrcmpOfAStructure", "strcmp", {structure(), str("a")}, {truth(false)}},
  ValueCase{"IsemptyOfEmptyDouble", "isempty", {row({})}, {truth(true)}},
  ValueCase{"IsemptyOfZeroRows", "isempty", {mat(0, 3, {})}, {truth(true)}},
  ValueCase{"IsemptyOfAScalar", "isempty", {scalar(0)}, {truth(false)}},
  ValueCase{"IsemptyOfEmptyText", "isempty", {str("")}, {truth(true)}},
  ValueCase{"IsemptyOfText", "isempty", {str(" ")}, {truth(false)}},
  ValueCase{"IsemptyOfAnEmptyStructureArray", "isempty",
            {[] { return vorlan::make_struct({0, 1}, {"a"}); }}, {truth(true)}},
  ValueCase{"IsemptyOfAStructure", "isempty", {structure()}, {truth(false)}},
  ValueCase{"IsemptyOfEmptyCells", "isempty", {cell_of({0, 0}, {})}, {truth(true)}},
  ValueCase{"IsemptyOfCells", "isempty", {cells()}, {truth(false)}},
  ValueCase{"IsemptyOfSparse", "isempty", {sparse(mat(2, 0, {}))}, {truth(true)}},
  ValueCase{"StrjoinWithADelimiter", "strjoin",
            {texts({"a", "bc", "d"}), str(", ")}, {str("a, bc, d")}},
  ValueCase{"StrjoinWithABlankByDefault", "strjoin", {texts({"a", "bc"})}, {str("a bc")}},
  ValueCase{"StrjoinOfOneText", "strjoin", {texts({"only"}), str("-")}, {str("only")}},
  ValueCase{"StrjoinOfNoTexts", "strjoin", {cell_of({0, 0}, {}), str("-")}, {str("")}},
  ValueCase{"StrjoinKeepsEmptyTexts", "strjoin", {texts({"", "a", ""}), str("|")}, {str("|a|")}},
  ValueCase{"StrjoinReplacesEscapesInTheDelimiter", "strjoin",
            {texts({"a", "b", "c"}), str("\\n\\\\")}, {str("a\n\\b\n\\c")}},
  ValueCase{"StrjoinGoesInColumnOrder", "strjoin",
            {cell_of({2, 2}, {str("1"), str("2"), str("3"), str("4")}), str("")}, {str("1234")}},
  ValueCase{"StrjoinOfAFieldOfAStructureArray", "strjoin",
            {records("name", {str("t_open"), str("t_close")}), str("name"), str(", ")},
            {str("t_open, t_close")}},
  ValueCase{"StrjoinOfTheTextsInAFieldOfAStructure", "strjoin",
            {records("tests", {texts({"a", "b"})}), str("tests"), str("+")}, {str("a+b")}},
  ValueCase{"StrjoinOfAFieldWithABlankByDefault", "strjoin",
            {records("name", {str("a"), str("b")}), str("name")}, {str("a b")}},
  ValueCase{"StrjoinTakesEmptyArraysAsEmptyTexts", "strjoin",
            {cell_of({1, 3}, {str("a"), row({}), str("b")}), str("-")}, {str("a--b")}},
  ValueCase{"StrjoinOfAFieldTakesEmptyArraysAsEmptyTexts", "strjoin",
            {records("name", {str("a"), row({}), str("c")}), str("name"), str(",")},
            {str("a,,c")}},
  ValueCase{"StrjoinOfTheListOfTheFirstElement", "strjoin",
            {records("flags", {texts({"LOOPBACK", "UP", "LOWER_UP"}), texts({"UP"})}),
             str("flags"), str(", "), scalar(1)},
            {str("LOOPBACK, UP, LOWER_UP")}},
  ValueCase{"StrjoinOfTheListOfTheLastElement", "strjoin",
            {records("flags", {texts({"LOOPBACK", "UP"}), texts({"BROADCAST", "UP"})}),
             str("flags"), str(", "), scalar(2)},
            {str("BROADCAST, UP")}},
  ValueCase{"StrjoinOfAnElementOfAStructure", "strjoin",
            {records("flags", {texts({"a", "b"})}), str("flags"), str("+"), scalar(1)},
            {str("a+b")}},
  ValueCase{"StrjoinOfAnElementNumberOfAnyNumericClass", "strjoin",
            {records("flags", {texts({"a"}), texts({"b"})}), str("flags"), str("+"), of(I8, {2})},
            {str("b")}},
  ValueCase{"StrjoinOfAnElementKeepsTheEmptyTextsOfItsList", "strjoin",
            {records("m", {cell_of({1, 3}, {str(""), str("/srv/a"), row({})})}), str("m"),
             str(","), scalar(1)},
            {str(",/srv/a,")}},
  ValueCase{"StrjoinOfAnElementWhoseFieldHoldsOneText", "strjoin",
            {records("m", {str("/"), texts({"/a"})}), str("m"), str(","), scalar(1)}, {str("/")}},
  ValueCase{"StrjoinOfAnElementWhoseFieldHoldsNothing", "strjoin",
            {records("m", {texts({"/a"}), row({})}), str("m"), str(","), scalar(2)}, {str("")}},
  ValueCase{"StrjoinOfAnElementWhoseListIsEmpty", "strjoin",
            {records("m", {texts({"/a"}), cell_of({0, 0}, {})}), str("m"), str(","), scalar(2)},
            {str("")}}
), case_name);

// sum, max, min and mean of a field over a structure array: {'&sum', '#cases', '$failed'}.
Make cases(std::vector<Make> failed) { return records("failed", std::move(failed)); }
// A 1x0 structure array that still has the field, so looking up the name succeeds and the
// functions meet zero values, not a missing field.
Make no_cases() {
  return [] { return vorlan::make_struct({1, 0}, {"failed"}); };
}

// Here each element of the structure array supplies one number, and the classes may be mixed,
// unlike the operands of plus: true, int32 5, single 0.5 and a sparse 2 add up to the double 8.5.
// NaN spoils a sum but is skipped by max and min unless nothing else is left. With no elements the
// sum is 0, max and min are the 0x0 double and the mean is NaN. A plain [] in place of the
// structure array gives the same answers, although it has no fields to look in.
INSTANTIATE_TEST_SUITE_P(Fields, BuiltinValues, testing::Values(
  ValueCase{"SumOfAField", "sum", {cases({scalar(1), scalar(0), scalar(2)}), str("failed")},
            {scalar(3)}},
  ValueCase{"MaxOfAField", "max", {cases({scalar(1), scalar(5), scalar(2)}), str("failed")},
            {scalar(5)}},
  ValueCase{"MinOfAField", "min", {cases({scalar(1), scalar(-5), scalar(2)}), str("failed")},
            {scalar(-5)}},
  ValueCase{"MeanOfAField", "mean", {cases({scalar(1), scalar(0), scalar(2)}), str("failed")},
            {scalar(1)}},
  ValueCase{"SumOfAFieldOfOneStructure", "sum", {cases({scalar(4)}), str("failed")},
            {scalar(4)}},
  ValueCase{"SumOfLogicalsAndOtherClassesIsDouble", "sum",
            {cases({truth(true), of(I32, {5}), of(Sgl, {0.5}), sparse(scalar(2))}), str("failed")},
            {scalar(8.5)}},
  ValueCase{"MaxOfAFieldOfLogicals", "max", {cases({truth(false), truth(true)}), str("failed")},
            {scalar(1)}},
  ValueCase{"SumOfAFieldWithNaNIsNaN", "sum", {cases({scalar(1), scalar(kNaN)}), str("failed")},
            {scalar(kNaN)}},
  ValueCase{"MaxOfAFieldSkipsNaN", "max",
            {cases({scalar(kNaN), scalar(1), scalar(kNaN), scalar(3)}), str("failed")},
            {scalar(3)}},
  ValueCase{"MinOfAFieldOfNaNIsNaN", "min", {cases({scalar(kNaN), scalar(kNaN)}), str("failed")},
            {scalar(kNaN)}},
  ValueCase{"SumOfAFieldOfNoElementsIsZero", "sum", {no_cases(), str("failed")}, {scalar(0)}},
  ValueCase{"MaxOfAFieldOfNoElementsIsEmpty", "max", {no_cases(), str("failed")}, {row({})}},
  ValueCase{"MinOfAFieldOfNoElementsIsEmpty", "min", {no_cases(), str("failed")}, {row({})}},
  ValueCase{"MeanOfAFieldOfNoElementsIsNaN", "mean", {no_cases(), str("failed")},
            {scalar(kNaN)}},
  // A JSON list of no objects, [], is the 0x0 double.
  ValueCase{"SumOfAFieldOfAnEmptyListIsZero", "sum", {row({}), str("failed")}, {scalar(0)}},
  ValueCase{"MaxOfAFieldOfAnEmptyListIsEmpty", "max", {row({}), str("failed")}, {row({})}},
  ValueCase{"MeanOfAFieldOfAnEmptyListIsNaN", "mean", {row({}), str("failed")}, {scalar(kNaN)}}
), case_name);

// sprintf: the format and its arguments, and the text.
INSTANTIATE_TEST_SUITE_P(Sprintf, BuiltinValues, testing::Values(
  ValueCase{"WholeNumberInFull", "sprintf", {str("%d"), scalar(2345678)}, {str("2345678")}},
  ValueCase{"NegativeWithI", "sprintf", {str("%i"), scalar(-42)}, {str("-42")}},
  ValueCase{"Unsigned", "sprintf", {str("%u"), scalar(7)}, {str("7")}},
  ValueCase{"FixedWithPrecision", "sprintf", {str("%.1f s"), scalar(12.345)}, {str("12.3 s")}},
  ValueCase{"FixedBySixDigits", "sprintf", {str("%f"), scalar(0.5)}, {str("0.500000")}},
  ValueCase{"Exponent", "sprintf", {str("%e"), scalar(12345.678)}, {str("1.234568e+04")}},
  ValueCase{"UpperExponent", "sprintf", {str("%E"), scalar(0.5)}, {str("5.000000E-01")}},
  ValueCase{"General", "sprintf",
            {str("%g %g %g"), scalar(0.0001), scalar(1e-5), scalar(2345678)},
            {str("0.0001 1e-05 2.34568e+06")}},
  ValueCase{"UpperGeneral", "sprintf", {str("%G"), scalar(1e-10)}, {str("1E-10")}},
  ValueCase{"HexAndOctal", "sprintf",
            {str("%x %X %o %#x %#o"), row({255, 255, 8, 255, 8})}, {str("ff FF 10 0xff 010")}},
  ValueCase{"Text", "sprintf", {str("<%s>"), str("abc")}, {str("<abc>")}},
  ValueCase{"NumbersAsTextAsNum2strWritesThem", "sprintf",
            {str("%s|%s|%s"), scalar(42), scalar(2.5), scalar(std::numbers::pi)},
            {str("42|2.5|3.1416")}},
  ValueCase{"CharactersOfCodes", "sprintf", {str("%c%c%c"), row({72, 105, 33})}, {str("Hi!")}},
  ValueCase{"CharactersOfText", "sprintf", {str("%c-"), str("abc")}, {str("a-b-c-")}},
  ValueCase{"CharacterOfANonCode", "sprintf", {str("%c"), scalar(2.5)}, {str("2.5")}},
  ValueCase{"Percent", "sprintf", {str("100%% of %d"), scalar(3)}, {str("100% of 3")}},
  ValueCase{"FlagsLeftPlusBlankZero", "sprintf",
            {str("[%-5d][%+d][% d][%05d][%+05d]"), row({42, 5, 5, -42, 42})},
            {str("[42   ][+5][ 5][-0042][+0042]")}},
  ValueCase{"AlternateFormKeepsThePoint", "sprintf",
            {str("%#.0f %#.0e %#g"), row({3, 3, 2})}, {str("3. 3.e+00 2.00000")}},
  ValueCase{"WidthAndPrecision", "sprintf",
            {str("[%8.3f][%08.3f][%-8.2e][%.3d]"), row({std::numbers::pi, std::numbers::pi, 5, 7})},
            {str("[   3.142][0003.142][5.00e+00][007]")}},
  ValueCase{"TextWidthAndPrecision", "sprintf",
            {str("[%6s][%-6s][%.2s][%5.1s][%3c]"), str("ab"), str("ab"), str("abc"), str("xyz"),
             str("q")},
            {str("[    ab][ab    ][ab][    x][  q]")}},
  ValueCase{"ZeroFlagDoesNotFillText", "sprintf", {str("[%05s]"), str("ab")}, {str("[   ab]")}},
  ValueCase{"WidthAndPrecisionFromArguments", "sprintf",
            {str("[%*d][%-*d][%.*f][%*.*f]"), row({5, 42, 3, 7, 2, std::numbers::pi, 6, 1, 2.25})},
            {str("[   42][7  ][3.14][   2.2]")}},
  ValueCase{"FieldsOfAThousand", "sprintf",
            {str("%1000.1000s"), str("x")}, {str(std::string(999, ' ') + "x")}},
  ValueCase{"LengthModifiersAreIgnored", "sprintf",
            {str("%ld %hd %lu"), row({1, 2, 3})}, {str("1 2 3")}},
  ValueCase{"ReusesTheFormat", "sprintf", {str("%d,"), row({1, 2, 3})}, {str("1,2,3,")}},
  ValueCase{"StopsAtTheFirstConversionWithoutAValue", "sprintf",
            {str("%d and %d; "), row({1, 2, 3})}, {str("1 and 2; 3 and ")}},
  ValueCase{"TakesMatricesInColumnOrder", "sprintf",
            {str("%d "), mat(2, 2, {1, 2, 3, 4})}, {str("1 2 3 4 ")}},
  ValueCase{"ReusesTheFormatAcrossArguments", "sprintf",
            {str("%d-%s "), scalar(1), str("ab"), scalar(2), str("cd")}, {str("1-ab 2-cd ")}},
  ValueCase{"WritesAFormatWithoutConversionsOnce", "sprintf",
            {str("hello"), scalar(1), scalar(2)}, {str("hello")}},
  ValueCase{"EmptyArgumentsWriteTheFormatWithoutConversions", "sprintf",
            {str("[%d|%5s]"), row({}), str("")}, {str("[|]")}},
  ValueCase{"EmptyArgumentsAreSkipped", "sprintf",
            {str("%d "), scalar(1), row({}), scalar(2)}, {str("1 2 ")}},
  ValueCase{"NonIntegersWithDAsExponents", "sprintf",
            {str("%d %i %.2d"), row({1.5, -0.25, std::numbers::pi})},
            {str("1.500000e+00 -2.500000e-01 3.14e+00")}},
  ValueCase{"NegativesWithUnsignedConversionsAsExponents", "sprintf",
            {str("%x %u %o"), row({-1, -3, -8})},
            {str("-1.000000e+00 -3.000000e+00 -8.000000e+00")}},
  ValueCase{"NaNAndInf", "sprintf",
            {str("%d %f %e %g|%5.1f|%-5d|%+d"), row({kNaN, kInf, -kInf, kNaN, kInf, kNaN, kInf})},
            {str("NaN Inf -Inf NaN|  Inf|NaN  |+Inf")}},
  ValueCase{"CharacterCodesWithNumericConversions", "sprintf",
            {str("%d,%x|%s=%d"), str("AB"), str("x"), str("y")}, {str("65,42|x=121")}},
  ValueCase{"Logicals", "sprintf", {str("%d%d"), of(Lgc, {1, 0})}, {str("10")}},
  ValueCase{"Int64InFull", "sprintf",
            {str("%d %i"), int64s({std::numeric_limits<std::int64_t>::max(),
                                   std::numeric_limits<std::int64_t>::min()})},
            {str("9223372036854775807 -9223372036854775808")}},
  ValueCase{"UInt64InFull", "sprintf",
            {str("%d %u %x %s"), uint64s({std::numeric_limits<std::uint64_t>::max(),
                                          std::numeric_limits<std::uint64_t>::max(),
                                          std::numeric_limits<std::uint64_t>::max(),
                                          std::numeric_limits<std::uint64_t>::max()})},
            {str("18446744073709551615 18446744073709551615 ffffffffffffffff "
                 "18446744073709551615")}},
  ValueCase{"WholeNumbersBeyondTheIntegers", "sprintf",
            {str("%+d %+u %x"), row({1e20, 1e20, 1e20})},
            {str("+100000000000000000000 100000000000000000000 1.000000e+20")}},
  ValueCase{"SingleAndSparse", "sprintf",
            {str("%.2f %d %d"), of(Sgl, {1.5}), sparse(row({0, 3}))}, {str("1.50 0 3")}},
  ValueCase{"Escapes", "sprintf",
            {str("a\\tb\\n\\\\n\\q%d\\r"), scalar(1)}, {str("a\tb\n\\n\\q1\r")}},
  ValueCase{"EmptyFormat", "sprintf", {str(""), scalar(1)}, {str("")}}
), case_name);

// Calls that fail: the host error text.

struct ErrorCase {
  // Becomes the test name, so the rule for ValueCase holds here too: unique in its table, and only
  // letters, digits and underscores.
  const char *behaviour;
  std::string function;
  // Stated outright, since a failing call has no list of outputs to count. Cases that ask for 2
  // provoke the message about too many outputs.
  int nout;
  std::vector<Make> inputs;
  // The complete message. It is compared as a whole, so a changed wording, number or quotation
  // mark in the library has to be changed here as well.
  std::string text;
};

// A second overload for the second table type; the test library picks between them by the type of
// the parameter.
void PrintTo(const ErrorCase &c, std::ostream *os) { *os << c.behaviour; }

// Separate from `case_name` because the two take different TestParamInfo types.
std::string error_case_name(const testing::TestParamInfo<ErrorCase> &info) {
  return info.param.behaviour;
}

class BuiltinErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(BuiltinErrors, RaiseThisText) {
  const ErrorCase &c = GetParam();
  // If the call succeeds, the left side is "(no error)" and the case fails with that text on show.
  EXPECT_EQ(error_of(c.function, c.nout, c.inputs), c.text);
}

// The message names the class of the operand that doesn't fit, whichever side it is on: the
// structure on the left of plus, the cells on the right of minus. Sizes must agree in shape and
// not just in count, so a 2x2 and a 1x4 are refused although both have 4 elements. Matrix products
// of an integer class are refused, while the same class times a scalar works in the value table.
// Division accepts nothing but a scalar divisor, so even two rows of equal size fail. Mixed
// integer classes are reported left operand first.
INSTANTIATE_TEST_SUITE_P(Operators, BuiltinErrors, testing::Values(
  ErrorCase{"PlusOfAStructure", "plus", 1,
            {structure(), scalar(1)}, "Operator '+' is not defined for operands of class struct."},
  ErrorCase{"MinusOfCells", "minus", 1,
            {scalar(1), cells()}, "Operator '-' is not defined for operands of class cell."},
  ErrorCase{"LtOfText", "lt", 1,
            {str("a"), scalar(1)}, "Operator '<' is not defined for operands of class char."},
  ErrorCase{"NeOfAStructure", "ne", 1,
            {structure(), structure()},
            "Operator '~=' is not defined for operands of class struct."},
  ErrorCase{"NotOfText", "not", 1,
            {str("a")}, "Operator '~' is not defined for operands of class char."},
  ErrorCase{"MtimesOfCells", "mtimes", 1,
            {cells(), mat(2, 2, {})}, "Operator '*' is not defined for operands of class cell."},
  ErrorCase{"MrdivideOfText", "mrdivide", 1,
            {str("ab"), scalar(2)}, "Operator '/' is not defined for operands of class char."},
  ErrorCase{"PlusOfUnequalSizes", "plus", 1,
            {row({1, 2}), row({1, 2, 3})}, "Matrix dimensions must agree (1x2 and 1x3)."},
  ErrorCase{"GeOfUnequalSizes", "ge", 1,
            {mat(2, 2, {}), row({1, 2, 3, 4})}, "Matrix dimensions must agree (2x2 and 1x4)."},
  ErrorCase{"MtimesOfDisagreeingInnerDimensions", "mtimes", 1,
            {mat(2, 3, {}), mat(2, 3, {})}, "Inner matrix dimensions must agree (2x3 times 2x3)."},
  ErrorCase{"MtimesOfThreeDimensions", "mtimes", 1,
            {num(Dbl, {2, 2, 2}, {}), mat(2, 2, {})},
            "Operator '*' supports only 2-D matrices (2x2x2 and 2x2)."},
  ErrorCase{"MtimesOfIntegerMatrices", "mtimes", 1,
            {num(I8, {2, 2}, {}), mat(2, 2, {})},
            "Operator '*' does not support matrix products of integer class int8; one operand "
            "must be a scalar."},
  ErrorCase{"MrdivideByANonScalar", "mrdivide", 1,
            {row({1, 2}), row({1, 2})},
            "Operator '/' supports only division by a scalar; the divisor is 1x2."},
  ErrorCase{"MrdivideByEmpty", "mrdivide", 1,
            {scalar(1), row({})},
            "Operator '/' supports only division by a scalar; the divisor is 0x0."},
  ErrorCase{"DifferentIntegerClasses", "plus", 1,
            {of(I8, {1}), of(I16, {1})},
            std::string("Operator '+' cannot combine int8 with int16") +
            kIntegerRule},
  ErrorCase{"IntegerWithSingle", "mtimes", 1,
            {of(Sgl, {1}), of(U8, {1})},
            std::string("Operator '*' cannot combine single with uint8") +
            kIntegerRule},
  ErrorCase{"NotOfNaN", "not", 1, {row({0, kNaN})}, "NaN's cannot be converted to logicals."},
  ErrorCase{"PlusOfOneOperand", "plus", 1, {scalar(1)}, "Not enough input arguments."},
  ErrorCase{"LtOfThreeOperands", "lt", 1,
            {scalar(1), scalar(2), scalar(3)}, "Too many input arguments."},
  ErrorCase{"NotOfTwoOperands", "not", 1, {scalar(1), scalar(2)}, "Too many input arguments."},
  ErrorCase{"MinusWithTwoOutputs", "minus", 2, {scalar(1), scalar(2)}, "Too many output arguments."}
), error_case_name);

// With one input max and min accept vectors only, and a 2x2 is refused and not reduced by column.
// The index is a second output of the one-input form, so asking for it with two inputs fails. A
// structure alone gives an error that shows how to name a field. For kz the inputs are scope,
// command and the command's own: construct_error needs identifier, title and message, so stopping
// after the title is too few. An identifier may be a number or [], and a 1x2 array is neither.
INSTANTIATE_TEST_SUITE_P(Functions, BuiltinErrors, testing::Values(
  ErrorCase{"MaxOfAMatrix", "max", 1,
            {mat(2, 2, {})}, "max supports only vectors; the input is 2x2."},
  ErrorCase{"MinOfThreeDimensions", "min", 1,
            {num(Dbl, {1, 2, 2}, {})}, "min supports only vectors; the input is 1x2x2."},
  ErrorCase{"MaxOfCells", "max", 1,
            {cells()}, "Function 'max' is not defined for operands of class cell."},
  ErrorCase{"MinOfTwoWithAStructure", "min", 1,
            {scalar(1), structure()},
            "Function 'min' is not defined for operands of class struct."},
  ErrorCase{"MaxOfTwoMixingIntegerClasses", "max", 1,
            {of(I8, {1}), of(U8, {1})},
            std::string("Function 'max' cannot combine int8 with uint8") +
            kIntegerRule},
  ErrorCase{"MaxOfTwoUnequalSizes", "max", 1,
            {row({1, 2}), col({1, 2})}, "Matrix dimensions must agree (1x2 and 2x1)."},
  ErrorCase{"MaxOfTwoWithAnIndex", "max", 2, {row({1}), row({2})}, "Too many output arguments."},
  ErrorCase{"MaxOfThree", "max", 1, {row({1}), row({}), scalar(2)}, "Too many input arguments."},
  ErrorCase{"MinOfNothing", "min", 1, {}, "Not enough input arguments."},
  ErrorCase{"SumOfAMatrix", "sum", 1,
            {mat(3, 2, {})}, "sum supports only vectors; the input is 3x2."},
  ErrorCase{"SumOfAStructure", "sum", 1,
            {structure()},
            "Function 'sum' is not defined for operands of class struct; for a field of a "
            "structure array: {'&sum', s, '$field'}."},
  ErrorCase{"SumAlongADimension", "sum", 1, {row({1}), scalar(2)}, "Too many input arguments."},
  ErrorCase{"NumelOfNothing", "numel", 1, {}, "Not enough input arguments."},
  ErrorCase{"NumelWithIndices", "numel", 1, {row({1}), scalar(1)}, "Too many input arguments."},
  ErrorCase{"Num2strOfCells", "num2str", 1,
            {cells()}, "num2str expects a number or text, not a cell array."},
  ErrorCase{"Num2strOfAStructure", "num2str", 1,
            {structure()}, "num2str expects a number or text, not a structure."},
  ErrorCase{"Num2strOfAColumn", "num2str", 1,
            {col({1, 2})},
            "num2str supports only a number or a row vector of numbers; the input is 2x1."},
  ErrorCase{"Num2strWithAFormat", "num2str", 1,
            {scalar(1), str("%d")}, "Too many input arguments."},
  ErrorCase{"UpperOfANumber", "upper", 1, {scalar(1)}, "upper expects text, not class double."},
  ErrorCase{"LowerOfCells", "lower", 1, {cells()}, "lower expects text, not a cell array."},
  ErrorCase{"LasterrWithAnInput", "lasterr", 1, {scalar(1)}, "Too many input arguments."},
  ErrorCase{"DbstackWithAnInput", "dbstack", 1,
            {str("-completenames")}, "Too many input arguments."},
  ErrorCase{"KzWithoutACommand", "kz", 0, {str("Private")}, "Not enough input arguments."},
  ErrorCase{"KzInAnotherScope", "kz", 0,
            {str("Public"), str("construct_error")}, "kz: unknown scope 'Public'."},
  ErrorCase{"KzWithANumericScope", "kz", 0,
            {scalar(1), str("construct_error")}, "kz: the scope must be text, not class double."},
  ErrorCase{"KzOfAnUnknownCommand", "kz", 0,
            {str("Private"), str("explode")}, "kz: unknown command 'explode'."},
  ErrorCase{"KzConstructErrorWithoutAMessage", "kz", 0,
            {str("Private"), str("construct_error"), scalar(1), str("Title")},
            "Not enough input arguments."},
  ErrorCase{"KzConstructErrorWithATextIdentifier", "kz", 0,
            {str("Private"), str("construct_error"), str("7"), str("T"), str("M")},
            "kz construct_error: the identifier must be a number or [], not text."},
  ErrorCase{"KzConstructErrorWithAVectorIdentifier", "kz", 0,
            {str("Private"), str("construct_error"), row({1, 2}), str("T"), str("M")},
            "kz construct_error: the identifier must be a number or [], not a 1x2 array."},
  ErrorCase{"KzConstructErrorWithANumericTitle", "kz", 0,
            {str("Private"), str("construct_error"), scalar(1), scalar(2), str("M")},
            "kz construct_error: the title must be text, not class double."},
  ErrorCase{"KzConstructErrorWithCellsForAMessage", "kz", 0,
            {str("Private"), str("construct_error"), scalar(1), str("T"), cells()},
            "kz construct_error: the message must be text, not a cell array."}
), error_case_name);

// Positions in the messages count from 1, as the caller would write them. The wording follows the
// data: one element is "the structure", several are "the structure array", and the list of valid
// field names is printed with a missing one. Lists in a field need an element number as soon as
// there are several elements. The text says "each of the 3 elements" when all hold lists, an empty
// list included, and names the element when one does. The delimiter comes before that number, so a
// number in its place is reported as a wrong delimiter together with the right order.
INSTANTIATE_TEST_SUITE_P(Text, BuiltinErrors, testing::Values(
  ErrorCase{"StrcmpOfOne", "strcmp", 1, {str("a")}, "Not enough input arguments."},
  ErrorCase{"StrcmpOfThree", "strcmp", 1,
            {str("a"), str("a"), str("a")}, "Too many input arguments."},
  ErrorCase{"IsemptyOfNothing", "isempty", 1, {}, "Not enough input arguments."},
  ErrorCase{"IsemptyWithTwoOutputs", "isempty", 2, {row({})}, "Too many output arguments."},
  ErrorCase{"StrjoinOfText", "strjoin", 1,
            {str("a b")},
            "strjoin expects a cell array of texts, or a structure and the name of a field, not "
            "text."},
  ErrorCase{"StrjoinOfANumber", "strjoin", 1,
            {scalar(1)},
            "strjoin expects a cell array of texts, or a structure and the name of a field, not "
            "class double."},
  ErrorCase{"StrjoinOfANumberInTheCells", "strjoin", 1,
            {cell_of({1, 2}, {str("a"), scalar(1)}), str(",")},
            "strjoin: cell 2 of the cell array holds a 1x1 double, not a text."},
  ErrorCase{"StrjoinOfNestedCells", "strjoin", 1,
            {cell_of({1, 1}, {texts({"a"})})},
            "strjoin: cell 1 of the cell array holds a 1x1 cell array, not a text."},
  ErrorCase{"StrjoinWithANumericDelimiter", "strjoin", 1,
            {texts({"a", "b"}), scalar(44)},
            "strjoin: the delimiter must be text, not class double."},
  ErrorCase{"StrjoinWithCellsForADelimiter", "strjoin", 1,
            {texts({"a", "b"}), texts({","})},
            "strjoin: the delimiter must be text, not a cell array."},
  ErrorCase{"StrjoinOfThree", "strjoin", 1,
            {texts({"a"}), str(","), str(",")}, "Too many input arguments."},
  ErrorCase{"StrjoinOfAMissingField", "strjoin", 1,
            {records("name", {str("a")}), str("title"), str(",")},
            "strjoin: the structure has no field 'title'; its fields are: name."},
  ErrorCase{"StrjoinOfAFieldHoldingANumber", "strjoin", 1,
            {records("name", {str("a"), scalar(2)}), str("name"), str(",")},
            "strjoin: element 2 of the structure array holds a 1x1 double in the field 'name', "
            "not a text."},
  ErrorCase{"StrjoinOfAStructureWithoutAFieldName", "strjoin", 1,
            {records("name", {str("a")})},
            "strjoin: a structure needs the name of the field to join: {'&strjoin', s, '$field', "
            "delimiter}."},
  ErrorCase{"StrjoinOfListsInAStructureArrayWithoutAnElementNumber", "strjoin", 1,
            {records("flags", {texts({"UP"}), texts({"LOOPBACK", "UP"}), texts({})}), str("flags"),
             str(", ")},
            "strjoin: the field 'flags' holds a list of texts in each of the 3 elements of the "
            "structure array; name the element to join: {'&strjoin', s, '$flags', delimiter, k}, "
            "with '@1' for the row of a ForEach."},
  ErrorCase{"StrjoinOfAListInOneElementWithoutAnElementNumber", "strjoin", 1,
            {records("m", {str("/"), texts({"/a", "/b"}), str("/c")}), str("m")},
            "strjoin: the field 'm' holds a list of texts in element 2 of the 3 elements of the "
            "structure array; name the element to join: {'&strjoin', s, '$m', delimiter, k}, with "
            "'@1' for the row of a ForEach."},
  ErrorCase{"StrjoinOfAnElementBeyondTheLast", "strjoin", 1,
            {records("f", {texts({"a"}), texts({"b"}), texts({"c"})}), str("f"), str(","),
             scalar(4)},
            "strjoin: the element number must be a whole number from 1 to 3, the elements of the "
            "structure array, not 4."},
  ErrorCase{"StrjoinOfElementZero", "strjoin", 1,
            {records("f", {texts({"a"})}), str("f"), str(","), scalar(0)},
            "strjoin: the element number must be a whole number from 1 to 1, the elements of the "
            "structure, not 0."},
  ErrorCase{"StrjoinOfAFractionalElement", "strjoin", 1,
            {records("f", {texts({"a"}), texts({"b"})}), str("f"), str(","), scalar(1.5)},
            "strjoin: the element number must be a whole number from 1 to 2, the elements of the "
            "structure array, not 1.5."},
  ErrorCase{"StrjoinWithATextForAnElementNumber", "strjoin", 1,
            {records("f", {texts({"a"}), texts({"b"})}), str("f"), str(","), str("1")},
            "strjoin: the element number must be a whole number from 1 to 2, the elements of the "
            "structure array, not the text '1'."},
  ErrorCase{"StrjoinOfAnElementOfAnEmptyStructureArray", "strjoin", 1,
            {[] { return vorlan::make_struct({1, 0}, {"f"}); }, str("f"), str(","), scalar(1)},
            "strjoin: the element number 1 names no element: the structure array is empty."},
  ErrorCase{"StrjoinOfAnElementWhoseFieldHoldsANumber", "strjoin", 1,
            {records("flags", {texts({"UP"}), row({1, 2})}), str("flags"), str(","), scalar(2)},
            "strjoin: the field 'flags' of element 2 of the structure array holds a 1x2 double, "
            "not a list of texts."},
  ErrorCase{"StrjoinOfAnElementWhoseListHoldsANumber", "strjoin", 1,
            {records("flags", {cell_of({1, 2}, {str("UP"), scalar(3)})}), str("flags"), str(","),
             scalar(1)},
            "strjoin: cell 2 of the field 'flags' of element 1 of the structure holds a 1x1 "
            "double, not a text."},
  ErrorCase{"StrjoinOfAStructureWhoseListHoldsAStructure", "strjoin", 1,
            {records("owners", {cell_of({1, 2}, {str("ann"), structure()})}), str("owners")},
            "strjoin: cell 2 of the field 'owners' of the structure holds a 1x1 structure, not a "
            "text."},
  ErrorCase{"StrjoinOfAStructureWithANumericDelimiter", "strjoin", 1,
            {records("flags", {texts({"UP"}), texts({"UP"})}), str("flags"), scalar(1)},
            "strjoin: the delimiter must be text, not class double; an element number comes "
            "after it: {'&strjoin', s, '$flags', delimiter, k}."},
  ErrorCase{"StrjoinOfAMissingFieldOfAStructureArray", "strjoin", 1,
            {[] { return vorlan::make_struct({1, 2}, {"ifname", "flags"}); }, str("flag"), str(",")},
            "strjoin: the structure array has no field 'flag'; its fields are: ifname, flags."},
  ErrorCase{"StrjoinOfAFieldOfAStructureWithoutFields", "strjoin", 1,
            {[] { return vorlan::make_struct({1, 1}); }, str("flags")},
            "strjoin: the structure has no field 'flags'; it has no fields."},
  ErrorCase{"StrjoinWithANumericFieldName", "strjoin", 1,
            {records("f", {texts({"a"})}), scalar(1)},
            "strjoin: the field name must be text, not class double."},
  ErrorCase{"StrjoinOfFive", "strjoin", 1,
            {records("f", {texts({"a"})}), str("f"), str(","), scalar(1), scalar(1)},
            "Too many input arguments."},
  ErrorCase{"StrjoinOfAFieldHoldingATextAndAList", "strjoin", 1,
            {records("name", {str("a"), texts({"x"})}), str("name")},
            "strjoin: the field 'name' holds a list of texts in element 2 of the 2 elements of "
            "the structure array; name the element to join: {'&strjoin', s, '$name', delimiter, "
            "k}, with '@1' for the row of a ForEach."}
), error_case_name);

// Each element must hold exactly one number or logical, and the message names the first element
// seen to break this, what it holds and the field. [] is refused as well and is not skipped. A
// long text is cut for the message after 30 characters: "a text much longer than thirty" is
// exactly 30. What a second input means depends on the function: after a structure, the number 1
// is a bad field name for sum, but a second operand for max, which then complains about the class
// struct. The field form of max has no index output.
INSTANTIATE_TEST_SUITE_P(Fields, BuiltinErrors, testing::Values(
  ErrorCase{"SumOfAFieldHoldingText", "sum", 1,
            {cases({scalar(1), str("x")}), str("failed")},
            "sum: element 2 of the structure array holds the text 'x' in the field 'failed', not "
            "one number or logical."},
  ErrorCase{"MaxOfAFieldHoldingARow", "max", 1,
            {cases({scalar(1), scalar(2), row({1, 2})}), str("failed")},
            "max: element 3 of the structure array holds a 1x2 double in the field 'failed', not "
            "one number or logical."},
  ErrorCase{"MinOfAFieldHoldingNothing", "min", 1,
            {cases({row({})}), str("failed")},
            "min: element 1 of the structure holds [] in the field 'failed', not one number or "
            "logical."},
  ErrorCase{"MeanOfAFieldHoldingAStructureArray", "mean", 1,
            {cases({[] { return vorlan::make_struct({1, 2}); }}), str("failed")},
            "mean: element 1 of the structure holds a 1x2 structure array in the field 'failed', "
            "not one number or logical."},
  ErrorCase{"SumOfAFieldHoldingALongText", "sum", 1,
            {cases({str("a text much longer than thirty characters")}), str("failed")},
            "sum: element 1 of the structure holds the text 'a text much longer than thirty...' in "
            "the field 'failed', not one number or logical."},
  ErrorCase{"SumOfAFieldHoldingCells", "sum", 1,
            {cases({scalar(1), texts({"1"})}), str("failed")},
            "sum: element 2 of the structure array holds a 1x1 cell array in the field 'failed', "
            "not one number or logical."},
  ErrorCase{"SumOfAMissingField", "sum", 1,
            {cases({scalar(1), scalar(2)}), str("fail")},
            "sum: the structure array has no field 'fail'; its fields are: failed."},
  ErrorCase{"MaxOfAMissingField", "max", 1,
            {cases({scalar(1)}), str("fail")},
            "max: the structure has no field 'fail'; its fields are: failed."},
  ErrorCase{"SumOfAFieldOfANumber", "sum", 1,
            {row({1, 2, 3}), str("failed")},
            "sum: a field name goes with a structure array, not a 1x3 double: {'&sum', s, "
            "'$field'}."},
  ErrorCase{"MeanOfAFieldOfText", "mean", 1,
            {str("cases"), str("failed")},
            "mean: a field name goes with a structure array, not the text 'cases': {'&mean', s, "
            "'$field'}."},
  ErrorCase{"SumOfAStructureWithANumericFieldName", "sum", 1,
            {cases({scalar(1)}), scalar(1)},
            "sum: the field name must be text, not class double."},
  ErrorCase{"MaxOfAStructureAndANumber", "max", 1,
            {cases({scalar(1)}), scalar(1)},
            "Function 'max' is not defined for operands of class struct."},
  ErrorCase{"MaxOfAStructureAlone", "max", 1,
            {cases({scalar(1)})},
            "Function 'max' is not defined for operands of class struct; for a field of a "
            "structure array: {'&max', s, '$field'}."},
  ErrorCase{"MaxOfAFieldWithTwoOutputs", "max", 2,
            {cases({scalar(1)}), str("failed")}, "Too many output arguments."},
  ErrorCase{"MeanOfAStructureAlone", "mean", 1,
            {cases({scalar(1)})},
            "Function 'mean' is not defined for operands of class struct; for a field of a "
            "structure array: {'&mean', s, '$field'}."},
  ErrorCase{"MeanOfCells", "mean", 1,
            {cells()}, "Function 'mean' is not defined for operands of class cell."},
  ErrorCase{"MeanOfAMatrix", "mean", 1,
            {mat(3, 2, {})}, "mean supports only vectors; the input is 3x2."},
  ErrorCase{"MeanAlongADimension", "mean", 1, {row({1}), scalar(2)}, "Too many input arguments."},
  ErrorCase{"MeanOfNothing", "mean", 1, {}, "Not enough input arguments."},
  ErrorCase{"SumOfAFieldAndMore", "sum", 1,
            {cases({scalar(1)}), str("failed"), scalar(1)}, "Too many input arguments."}
), error_case_name);

// Width and precision may go up to 1000. Longer digit strings are reported as written, leading
// zeros included, even when no integer could hold them. The format is argument 1, so the first
// value is argument 2 in a message, while conversions are counted separately from 1. A '*' uses up
// a value: '%-*d' with 5 alone takes 5 as the width and has nothing left to print. Missing values
// are an error in the first pass through the format; in a later pass the text just stops. The huge
// case asks for 20000 * 1000 = 20,000,000 characters, above 16,777,216 (2^24).
INSTANTIATE_TEST_SUITE_P(Sprintf, BuiltinErrors, testing::Values(
  ErrorCase{"N", "sprintf", 1, {str("%d%n"), scalar(1)},
            "sprintf: the conversion '%n' is not supported."},
  ErrorCase{"NWithAWidth", "sprintf", 1, {str("%5n"), scalar(1)},
            "sprintf: the conversion '%5n' is not supported."},
  ErrorCase{"UnknownConversion", "sprintf", 1, {str("%k"), scalar(1)},
            "sprintf: unknown conversion '%k' in the format."},
  ErrorCase{"UnknownConversionAfterFlags", "sprintf", 1, {str("%-5.2p"), scalar(1)},
            "sprintf: unknown conversion '%-5.2p' in the format."},
  ErrorCase{"HexFloat", "sprintf", 1, {str("%a"), scalar(1)},
            "sprintf: unknown conversion '%a' in the format."},
  ErrorCase{"PercentAtTheEnd", "sprintf", 1, {str("50%"), scalar(1)},
            "sprintf: the format ends inside the conversion '%'."},
  ErrorCase{"UnfinishedConversion", "sprintf", 1, {str("%-5.2"), scalar(1)},
            "sprintf: the format ends inside the conversion '%-5.2'."},
  ErrorCase{"Width1001", "sprintf", 1, {str("%1001d"), scalar(1)},
            "sprintf: the field width 1001 is over the limit of 1000."},
  ErrorCase{"Precision1001", "sprintf", 1, {str("%.1001f"), scalar(1)},
            "sprintf: the precision 1001 is over the limit of 1000."},
  ErrorCase{"WidthOfManyDigits", "sprintf", 1, {str("%99999999999999999999999d"), scalar(1)},
            "sprintf: the field width 99999999999999999999999 is over the limit of 1000."},
  ErrorCase{"PrecisionOfManyDigits", "sprintf", 1, {str("%.000099999999999999999999s"), str("a")},
            "sprintf: the precision 000099999999999999999999 is over the limit of 1000."},
  ErrorCase{"WidthFromAnArgumentOver1000", "sprintf", 1, {str("%*d"), scalar(1001), scalar(1)},
            "sprintf: a field width given by '*' must be a whole number from 0 to 1000, "
            "not 1001."},
  ErrorCase{"NegativeWidthFromAnArgument", "sprintf", 1, {str("%*d"), scalar(-3), scalar(1)},
            "sprintf: a field width given by '*' must be a whole number from 0 to 1000, "
            "not -3."},
  ErrorCase{"FractionalPrecisionFromAnArgument", "sprintf", 1,
            {str("%.*f"), scalar(1.5), scalar(1)},
            "sprintf: a precision given by '*' must be a whole number from 0 to 1000, not 1.5."},
  ErrorCase{"NoArguments", "sprintf", 1, {str("value: %d")},
            "sprintf: not enough input arguments for conversion 1 of the format ('%d')."},
  ErrorCase{"MissingArgument", "sprintf", 1, {str("%d of %d"), scalar(1)},
            "sprintf: not enough input arguments for conversion 2 of the format ('%d')."},
  ErrorCase{"MissingValueAfterAWidthFromAnArgument", "sprintf", 1, {str("%-*d"), scalar(5)},
            "sprintf: not enough input arguments for conversion 1 of the format ('%-*d')."},
  ErrorCase{"NumericFormat", "sprintf", 1, {scalar(1)},
            "sprintf: the format must be text, not class double."},
  ErrorCase{"CellFormat", "sprintf", 1, {texts({"%d"}), scalar(1)},
            "sprintf: the format must be text, not a cell array."},
  ErrorCase{"CellArgument", "sprintf", 1, {str("%s"), texts({"a"})},
            "sprintf: argument 2 must be a number, a logical or text, not a cell array."},
  ErrorCase{"StructureArgument", "sprintf", 1, {str("%d %d"), scalar(1), structure()},
            "sprintf: argument 3 must be a number, a logical or text, not a structure."},
  ErrorCase{"NothingAtAll", "sprintf", 1, {}, "Not enough input arguments."},
  ErrorCase{"TwoOutputs", "sprintf", 2, {str("a")}, "Too many output arguments."},
  ErrorCase{"AHugeResult", "sprintf", 1, {str("%1000d"), num(Dbl, {1, 20000}, {})},
            "sprintf: the text would be longer than 16777216 characters."}
), error_case_name);

// Session functions
// Session functions

TEST(Builtins, AreAllRegistered) {
  // Checked by name because the calls find their function by text at run time, so a lost
  // registration would not stop the build. The loop goes on after a failure and so lists each
  // missing name.
  for (const char *name : {"plus", "minus", "lt", "le", "gt", "ge", "ne", "not", "mtimes",
                           "mrdivide", "max", "min", "sum", "mean", "numel", "isempty", "num2str",
                           "upper", "lower", "strcmp", "strjoin", "sprintf", "lasterr",
                           "dbstack", "kz"})
    EXPECT_TRUE(vorlan::has_function(name)) << name;
}

TEST(Builtins, LasterrGivesTheTextOfTheLastError) {
  // The failed call itself leaves its text behind for lasterr, even though the exception is caught
  // here.
  const std::string text = error_of("plus", 1, {structure(), scalar(1)});
  // Asking for the last error is a call too, and it must not clear the text before returning it.
  std::vector<ArrayPtr> got = call("lasterr", 1, {});
  EXPECT_EQ(describe(got[0].get()), describe(str(text)().get()));
}

TEST(Builtins, LasterrGivesEmptyTextWhenThereIsNoError) {
  // The last error is shared by the whole process, and earlier tests that failed on purpose may
  // have left a text in it.
  vorlan::set_last_error("");
  std::vector<ArrayPtr> got = call("lasterr", 1, {});
  EXPECT_EQ(describe(got[0].get()), "char 0x0 ''");
}

TEST(Builtins, Num2strIgnoresTheGlobalLocale) {
  // Under this locale a C++ stream would write 1234567 as 1,234,567 and 0.5 as 0,5. The two values
  // in the test would show either change.
  struct Comma : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    std::string do_grouping() const override { return "\3"; }
  };
  // The locale takes over the facet made with new and deletes it with its last copy, so there is
  // no delete here. locale::global returns the locale that was in force, kept for putting it back.
  const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new Comma));
  std::vector<ArrayPtr> got = call("num2str", 1, {row({1234567, 0.5})});
  // Put back before the expectation, so that the report of a failure and the tests after this one
  // run under the former locale.
  std::locale::global(previous);
  EXPECT_EQ(vorlan::text(got[0].get()), "1234567  0.5");
}

TEST(Builtins, SprintfIgnoresALocaleWithADecimalComma) {
  std::vector<ArrayPtr> got;
  {
    // Lives in a block of its own, so the object is gone before the result is compared. `got` is
    // declared outside the block to survive it.
    DecimalCommaLocale german;
    // Without such a locale on the machine the test would pass without proving anything, so it is
    // reported as skipped.
    if (!german.active()) GTEST_SKIP() << "no locale with a decimal comma installed";
    // All three values are exact in binary, so a difference in the text can come from the locale
    // but not from rounding. The three conversions cover fixed, exponent and general form.
    got = call("sprintf", 1, {str("%.1f %e %g"), row({1.5, 0.25, 0.125})});
  }
  EXPECT_EQ(vorlan::text(got[0].get()), "1.5 2.500000e-01 0.125");
}

TEST(Builtins, SprintfWritesTheLongestConversionsInFull) {
  // Formats one value and gives the length of the text, since texts of over a thousand characters
  // are easier to check by count than by content.
  auto length = [](const std::string &format, double x) {
    return vorlan::text(call("sprintf", 1, {str(format), scalar(x)})[0].get()).size();
  };
  // About 1.8e308, which has 309 digits before the point.
  const double largest = std::numeric_limits<double>::max();
  // The sign, 309 digits, the point and 1000 decimals.
  EXPECT_EQ(length("%.1000f", -largest), 1 + 309 + 1 + 1000u);
  // Precision 1000 means 1000 significant digits: 309 before the point and 691 after, where '#'
  // keeps the trailing zeros. With the point that makes 1001 characters, one more than the width,
  // so no blanks are added.
  EXPECT_EQ(length("%#1000.1000g", largest), 309 + 1 + 691u);
  // The precision fills the number with zeros to 1000 digits, and the sign comes on top. The width
  // of 1000 is already exceeded, so the '-' flag has nothing to pad.
  EXPECT_EQ(length("%-1000.1000d", -1), 1001u);
}

class KzConstructError : public testing::Test {
protected:
  void SetUp() override {
    // Switched off so that the console holds the line with title and message and nothing else,
    // which the tests compare exactly.
    vorlan::set_native_stack_dump(false);
    // The records collect across the whole process. The tests below expect to find one or none, so
    // they have to start from an empty list.
    vorlan::clear_construct_errors();
  }
  // Leaves no records made on purpose for tests that run later.
  void TearDown() override { vorlan::clear_construct_errors(); }
};

TEST_F(KzConstructError, RecordsTheErrorAndPrintsIt) {
  // Has to exist before the call, or the printed line would go to the real console and not into
  // text().
  vorlan::ConsoleCapture console;
  // Asks for one output and passes two inputs after the message. These are accepted and leave no
  // trace in the record or in the printed line.
  std::vector<ArrayPtr> got = call("kz", 1, {str("Private"), str("construct_error"), scalar(17),
                                             str("Bad Input"), str("The table is empty."),
                                             scalar(0), str("")});
  // Fatal, because the next line refers to the first record and the list might be empty.
  ASSERT_EQ(vorlan::construct_errors().size(), 1u);
  const vorlan::ConstructErrorRecord &r = vorlan::construct_errors()[0];
  EXPECT_EQ(r.identifier, std::optional<double>(17));
  EXPECT_EQ(r.title, "Bad Input");
  EXPECT_EQ(r.message, "The table is empty.");
  EXPECT_EQ(console.text(), "Bad Input: The table is empty.\n");
  // The command has nothing to return, yet a caller that asks for an output gets [] and not an
  // error.
  EXPECT_EQ(describe(got[0].get()), "double 0x0 []");
}

TEST_F(KzConstructError, TakesAnEmptyIdentifierAsNone) {
  vorlan::ConsoleCapture console;
  std::vector<ArrayPtr> got =
      call("kz", 0, {str("Private"), str("construct_error"), row({}), str("T"), str("")});
  // With no output requested the list is empty, where the previous test got one [].
  EXPECT_TRUE(got.empty());
  ASSERT_EQ(vorlan::construct_errors().size(), 1u);
  // No identifier is kept apart from the number 0: the record holds nothing at all.
  EXPECT_EQ(vorlan::construct_errors()[0].identifier, std::nullopt);
  // An empty message still prints the title, the colon, the blank and the end of the line.
  EXPECT_EQ(console.text(), "T: \n");
}

TEST_F(KzConstructError, RecordsNothingWhenItFails) {
  vorlan::ConsoleCapture console;
  // The title is a number, so the call fails. Its text is checked in the table of errors; here
  // only the lack of side effects matters, so the result is dropped.
  error_of("kz", 0, {str("Private"), str("construct_error"), scalar(1), scalar(2), str("M")});
  // The inputs must be checked before anything is recorded or printed. Otherwise a refused call
  // would leave half of its work behind.
  EXPECT_TRUE(vorlan::construct_errors().empty());
  EXPECT_EQ(console.text(), "");
}

TEST(Builtins, DbstackPrintsNothingAndReturnsNothingWithoutOutputs) {
  vorlan::ConsoleCapture console;
  // Without outputs the function could be expected to print the stack, so both the list and the
  // console are checked for being empty.
  EXPECT_TRUE(call("dbstack", 0, {}).empty());
  EXPECT_EQ(console.text(), "");
}

TEST(Builtins, DbstackReturnsAnEmptyStackStructure) {
  vorlan::ConsoleCapture console;
  std::vector<ArrayPtr> got = call("dbstack", 1, {});
  // Borrowed from got[0], which has to live as long as `s` is used.
  const vxArray *s = got[0].get();
  // A 0x1 structure has no elements but still has its field names, so code that reads file, name
  // and line from it finds the fields and loops zero times.
  EXPECT_EQ(describe(s), "struct 0x1");
  // `describe` shows only class and size of a structure, so the fields are checked here. The count
  // comes first and is fatal, since the names below are read by number.
  ASSERT_EQ(vorlan::field_count(s), 3u);
  EXPECT_EQ(vorlan::field_name(s, 0), "file");
  EXPECT_EQ(vorlan::field_name(s, 1), "name");
  EXPECT_EQ(vorlan::field_name(s, 2), "line");
  EXPECT_EQ(console.text(), "");
}

} // namespace
