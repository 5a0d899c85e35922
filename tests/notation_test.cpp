// The value notation: parsing, error positions, nesting limits and printing back.
#include "vorlan/notation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "support/decimal_comma.h"
#include "vorlan/array.h"
#include "vorlan/errors.h"
#include "readers/json.h"

namespace {

using vorlan::ArrayPtr;
using vorlan::ClassId;
using vorlan::Dims;

// Every text is read under the source name t.vl, which is why the expected errors below begin with
// that name.
ArrayPtr parse(std::string_view text) { return vorlan::parse_notation(text, "t.vl"); }

// Turns a parse failure into its full text, position included. A text that parses gives "(no
// error)", so a table row that expects an error fails with a readable mismatch. Exceptions other
// than NotationError pass through to the test framework.
std::string error_of(std::string_view text) {
  try {
    parse(text);
  } catch (const vorlan::NotationError &e) {
    return e.what();
  }
  return "(no error)";
}

// Reads the array by linear index, which runs down each column first, so the expected lists in the
// tables are column-major too. Values come back as doubles, so this suits classes that a double
// holds exactly.
std::vector<double> elements(const vxArray *a) {
  std::vector<double> out;
  for (std::size_t i = 0; i < vorlan::numel(a); ++i) out.push_back(vorlan::element(a, i));
  return out;
}

// Elements equal, NaN equal to NaN, the sign of zero counted.
bool same_reals(double x, double y) {
  // NaN never equals itself, so two NaNs need this explicit match, and one NaN against a number is
  // a difference.
  if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
  // The == operator takes 0 and -0 as equal; the sign bit tells them apart, which the
  // "-0.001e-999" and "-0" cases depend on.
  return x == y && std::signbit(x) == std::signbit(y);
}

::testing::AssertionResult same(const vxArray *a, const vxArray *b) {
  using ::testing::AssertionFailure;
  ClassId id = vorlan::class_of(a);
  // Class, storage and size are settled first, because the loops further down index b with counts
  // taken from a.
  if (id != vorlan::class_of(b) || vorlan::is_sparse(a) != vorlan::is_sparse(b) ||
      vorlan::dims(a) != vorlan::dims(b))
    return AssertionFailure() << vorlan::size_text(a) << " " << vorlan::class_name(id) << " vs "
                              << vorlan::size_text(b) << " "
                              << vorlan::class_name(vorlan::class_of(b));
  std::size_t n = vorlan::numel(a);
  if (id == ClassId::Cell) {
    // Each cell is compared by recursion, and the failure text gains one "in cell" part per level
    // on the way out, so the innermost index is printed first.
    for (std::size_t i = 0; i < n; ++i)
      if (auto r = same(vorlan::cell(a, i), vorlan::cell(b, i)); !r) return r << " in cell " << i;
  } else if (id == ClassId::Struct) {
    // Must come before the loop over k, which uses the same index to read field names from b.
    if (vorlan::field_count(a) != vorlan::field_count(b))
      return AssertionFailure() << "field counts";
    for (std::size_t k = 0; k < vorlan::field_count(a); ++k) {
      const std::string &name = vorlan::field_name(a, k);
      // Names are matched by position, so two structures with the same fields in another order
      // count as different. The check runs even when there are no elements, so an empty structure
      // array must keep its field names.
      if (name != vorlan::field_name(b, k)) return AssertionFailure() << "field " << name;
      for (std::size_t i = 0; i < n; ++i)
        if (auto r = same(vorlan::field(a, i, name), vorlan::field(b, i, name)); !r)
          return r << " in field " << name << " of element " << i;
    }
  } else if ((id == ClassId::Int64 || id == ClassId::UInt64) && !vorlan::is_sparse(a)) {
    // A double cannot tell 9007199254740992 from 9007199254740993, so 64-bit integers are compared
    // as raw bytes, 8 per element. The test of n keeps memcmp from being handed the data pointer
    // of an empty array.
    if (n && std::memcmp(vorlan::data(a), vorlan::data(b), n * 8) != 0)
      return AssertionFailure() << "64-bit integers differ";
  } else {
    // The remaining values are compared as doubles, which represent singles, integers up to 32
    // bits, characters and logicals without loss.
    for (std::size_t i = 0; i < n; ++i)
      if (!same_reals(vorlan::element(a, i), vorlan::element(b, i)))
        return AssertionFailure() << "element " << i << ": " << vorlan::element(a, i) << " vs "
                                  << vorlan::element(b, i);
  }
  return ::testing::AssertionSuccess();
}

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t k = 0; k < n; ++k) out += s;
  return out;
}

// A text and the array it reads as.
struct ArrayCase {
  const char *text;
  ClassId id;
  Dims dims;
  // Must hold one number per element, so it is empty when a dimension is 0.
  std::vector<double> values; // column-major
};

void expect_array(const ArrayCase &c) {
  // The cases share the same check lines, so the trace is what tells which text failed.
  SCOPED_TRACE(c.text);
  ArrayPtr a = parse(c.text);
  EXPECT_EQ(vorlan::class_of(a.get()), c.id);
  EXPECT_EQ(vorlan::dims(a.get()), c.dims);
  std::vector<double> got = elements(a.get());
  // A fatal check, since the loop below indexes c.values by the size of got. It leaves just this
  // function, so the caller's loop still runs the remaining cases.
  ASSERT_EQ(got.size(), c.values.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(same_reals(got[i], c.values[i])) << i;
}

// Out-of-range literals are values, not errors: 1e999 becomes Inf, and -0.001e-999 underflows to
// -0 with its sign kept. In quoted text a doubled quote stands for one, the other quote mark needs
// no doubling, and a backslash is an ordinary character, so '\n' has two characters. Empty text is
// 0x0, not 1x0.
TEST(notation_test, scalars_and_text_have_their_class_size_and_value) {
  const double inf = INFINITY;
  const ArrayCase cases[] = {
      {"7", ClassId::Double, {1, 1}, {7}},
      {"-2.5", ClassId::Double, {1, 1}, {-2.5}},
      {"+3", ClassId::Double, {1, 1}, {3}},
      {".5", ClassId::Double, {1, 1}, {0.5}},
      {"5.", ClassId::Double, {1, 1}, {5}},
      {"1e-3", ClassId::Double, {1, 1}, {0.001}},
      {"2.5E+2", ClassId::Double, {1, 1}, {250}},
      {"Inf", ClassId::Double, {1, 1}, {inf}},
      {"-Inf", ClassId::Double, {1, 1}, {-inf}},
      {"NaN", ClassId::Double, {1, 1}, {NAN}},
      {"1e999", ClassId::Double, {1, 1}, {inf}},
      {"-0.001e-999", ClassId::Double, {1, 1}, {-0.0}},
      {"true", ClassId::Logical, {1, 1}, {1}},
      {"false", ClassId::Logical, {1, 1}, {0}},
      {"'it''s'", ClassId::Char, {1, 4}, {'i', 't', '\'', 's'}},
      {"'\\n'", ClassId::Char, {1, 2}, {'\\', 'n'}},
      {"'%no comment'",
       ClassId::Char,
       {1, 11},
       {'%', 'n', 'o', ' ', 'c', 'o', 'm', 'm', 'e', 'n', 't'}},
      {"\"say \"\"hi\"\"\"", ClassId::Char, {1, 8}, {'s', 'a', 'y', ' ', '"', 'h', 'i', '"'}},
      {"\"it's\"", ClassId::Char, {1, 4}, {'i', 't', '\'', 's'}},
      {"''", ClassId::Char, {0, 0}, {}},
      {"\"\"", ClassId::Char, {0, 0}, {}},
  };
  for (const ArrayCase &c : cases) expect_array(c);
}

// Rows are written across but stored down the columns: [1 2; 3 4] is stored as 1, 3, 2, 4. A line
// break ends a row just as ';' does, rows with nothing in them are dropped, and one trailing comma
// is allowed. The class stays logical while each element is true or false; one number among them,
// as in [true 2], makes the matrix double.
TEST(notation_test, matrices_read_rows_into_column_major_arrays) {
  const ArrayCase cases[] = {
      {"[1 2; 3 4]", ClassId::Double, {2, 2}, {1, 3, 2, 4}},
      {"[1, 2, 3]", ClassId::Double, {1, 3}, {1, 2, 3}},
      {"[1;2;3]", ClassId::Double, {3, 1}, {1, 2, 3}},
      {"[1 2 3\n 4 5 6]", ClassId::Double, {2, 3}, {1, 4, 2, 5, 3, 6}},
      {"[\n  1 2\n  3 4\n]", ClassId::Double, {2, 2}, {1, 3, 2, 4}},
      {"[1 2;]", ClassId::Double, {1, 2}, {1, 2}},
      {"[;;1;;2;\n]", ClassId::Double, {2, 1}, {1, 2}},
      {"[1, 2,]", ClassId::Double, {1, 2}, {1, 2}},
      {"[1 -2 +3]", ClassId::Double, {1, 3}, {1, -2, 3}},
      {"[1 , -2]", ClassId::Double, {1, 2}, {1, -2}},
      {"[-Inf NaN .5]", ClassId::Double, {1, 3}, {-INFINITY, NAN, 0.5}},
      {"[1 2 ...\n 3]", ClassId::Double, {1, 3}, {1, 2, 3}},
      {"[1 2... the rest is ignored\n3]", ClassId::Double, {1, 3}, {1, 2, 3}},
      {"[1 2 % first row\n 3 4]", ClassId::Double, {2, 2}, {1, 3, 2, 4}},
      {"[true false; false true]", ClassId::Logical, {2, 2}, {1, 0, 0, 1}},
      {"[true 2]", ClassId::Double, {1, 2}, {1, 2}},
      {"[]", ClassId::Double, {0, 0}, {}},
      {"[ ; \n ]", ClassId::Double, {0, 0}, {}},
  };
  for (const ArrayCase &c : cases) expect_array(c);
}

// A line break ends a row even after a comma, so {'a',\n'b'} is 2x1, while '...' before the break
// keeps the row going and gives 1x2. Expected cells are read by the same parser, so this test
// leans on the scalar and matrix tests for their meaning.
TEST(notation_test, cells_hold_any_values_in_column_major_order) {
  struct Case {
    const char *text;
    Dims dims;
    std::vector<const char *> cells; // each as notation, column-major
  };
  const Case cases[] = {
      {"{}", {0, 0}, {}},
      {"{1, 'a'; 2, 'b'}", {2, 2}, {"1", "2", "'a'", "'b'"}},
      {"{'ForEach', '#items', '#label', '\\n'}",
       {1, 4},
       {"'ForEach'", "'#items'", "'#label'", "'\\n'"}},
      {"{'a' 'b' -1}", {1, 3}, {"'a'", "'b'", "-1"}},
      {"{'a'\n'b'}", {2, 1}, {"'a'", "'b'"}},
      {"{'a', ...\n 'b'}", {1, 2}, {"'a'", "'b'"}},
      {"{'a',\n'b'}", {2, 1}, {"'a'", "'b'"}},
      {"{\n  1 % one\n  2 % two\n}", {2, 1}, {"1", "2"}},
      {"{{}, [1 2], {3}}", {1, 3}, {"{}", "[1 2]", "{3}"}},
      {"{struct('a', 1) true}", {1, 2}, {"struct('a', 1)", "true"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    ArrayPtr a = parse(c.text);
    ASSERT_EQ(vorlan::class_of(a.get()), ClassId::Cell);
    EXPECT_EQ(vorlan::dims(a.get()), c.dims);
    // Fatal, because the loop below reads the array's cells by the index of the expected ones.
    ASSERT_EQ(vorlan::numel(a.get()), c.cells.size());
    for (std::size_t i = 0; i < c.cells.size(); ++i)
      EXPECT_TRUE(same(vorlan::cell(a.get(), i), parse(c.cells[i]).get())) << "cell " << i;
  }
}

// A cell given as a value supplies one entry per element; any other value, or a 1x1 cell, is
// repeated for each element. With 'a' as {1, 2, 3} and 'b' as 'x', three elements result and each
// has 'x' in b. To store a cell itself it is wrapped once more: {{'a', 'b'}} gives one element
// whose field is {'a', 'b'}. An empty cell gives an empty structure array that still has its
// fields.
TEST(notation_test, struct_spreads_cell_values_over_a_structure_array_of_their_size) {
  struct Case {
    const char *text;
    Dims dims;
    std::vector<std::string> fields;
    // The outer index follows the elements in column-major order, the inner one follows the fields
    // list. So {1, 2; 3, 4} is listed as 1, 3, 2, 4, and struct() has one element with an empty
    // inner list.
    std::vector<std::vector<const char *>> values; // per element, per field
  };
  const Case cases[] = {
      {"struct()", {1, 1}, {}, {{}}},
      {"struct('a', 1, 'b', 'x')", {1, 1}, {"a", "b"}, {{"1", "'x'"}}},
      {"struct('a', {1, 2, 3}, 'b', 'x')",
       {1, 3},
       {"a", "b"},
       {{"1", "'x'"}, {"2", "'x'"}, {"3", "'x'"}}},
      {"struct('a', {1; 2}, 'b', {'k'})", {2, 1}, {"a", "b"}, {{"1", "'k'"}, {"2", "'k'"}}},
      {"struct('a', {1, 2; 3, 4})", {2, 2}, {"a"}, {{"1"}, {"3"}, {"2"}, {"4"}}},
      {"struct('list', {{'a', 'b'}})", {1, 1}, {"list"}, {{"{'a', 'b'}"}}},
      {"struct('a', {}, 'b', 5)", {0, 0}, {"a", "b"}, {}},
      {"struct('a', cell(0, 3))", {0, 3}, {"a"}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    ArrayPtr s = parse(c.text);
    ASSERT_EQ(vorlan::class_of(s.get()), ClassId::Struct);
    EXPECT_EQ(vorlan::dims(s.get()), c.dims);
    ASSERT_EQ(vorlan::field_count(s.get()), c.fields.size());
    for (std::size_t k = 0; k < c.fields.size(); ++k)
      EXPECT_EQ(vorlan::field_name(s.get(), k), c.fields[k]);
    // Both counts, of fields and of elements, must hold before the loops below use the expected
    // table to index the structure.
    ASSERT_EQ(vorlan::numel(s.get()), c.values.size());
    for (std::size_t i = 0; i < c.values.size(); ++i)
      for (std::size_t k = 0; k < c.fields.size(); ++k)
        EXPECT_TRUE(same(vorlan::field(s.get(), i, c.fields[k]), parse(c.values[i][k]).get()))
            << "element " << i << " field " << c.fields[k];
  }
}

// Conversion to an integer class rounds halves away from zero and saturates: -2.5 gives -3 in
// int16, 300 gives 127 in int8, and -3 gives 0 in uint8. NaN becomes 0 in uint32, and any nonzero
// number in the logical case, such as 2, becomes true.
TEST(notation_test, conversions_and_size_functions_make_their_class) {
  struct Case {
    const char *text;
    ClassId id;
    // Kept apart from the class because a sparse array reports the class of its elements:
    // sparse(true) is a sparse double.
    bool sparse;
    Dims dims;
    std::vector<double> values;
  };
  const Case cases[] = {
      {"int8(300)", ClassId::Int8, false, {1, 1}, {127}},
      {"int16([-2.5 7])", ClassId::Int16, false, {1, 2}, {-3, 7}},
      {"uint8([1.5 -3])", ClassId::UInt8, false, {1, 2}, {2, 0}},
      {"uint16(65535)", ClassId::UInt16, false, {1, 1}, {65535}},
      {"int32(-1e10)", ClassId::Int32, false, {1, 1}, {-2147483648.0}},
      {"uint32(NaN)", ClassId::UInt32, false, {1, 1}, {0}},
      {"single(0.1)", ClassId::Single, false, {1, 1}, {static_cast<double>(0.1f)}},
      {"logical([1 0; 2 0])", ClassId::Logical, false, {2, 2}, {1, 1, 0, 0}},
      {"char([104 105])", ClassId::Char, false, {1, 2}, {'h', 'i'}},
      {"int8(single(2.5))", ClassId::Int8, false, {1, 1}, {3}},
      {"int8([])", ClassId::Int8, false, {0, 0}, {}},
      {"sparse([1 0; 0 2])", ClassId::Double, true, {2, 2}, {1, 0, 0, 2}},
      {"sparse(true)", ClassId::Double, true, {1, 1}, {1}},
      {"zeros(2, 3)", ClassId::Double, false, {2, 3}, {0, 0, 0, 0, 0, 0}},
      {"zeros(0, 3)", ClassId::Double, false, {0, 3}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    ArrayPtr a = parse(c.text);
    EXPECT_EQ(vorlan::class_of(a.get()), c.id);
    EXPECT_EQ(vorlan::is_sparse(a.get()), c.sparse);
    EXPECT_EQ(vorlan::dims(a.get()), c.dims);
    // Plain vector equality is enough here, as no expected value is NaN; it does not tell 0 from
    // -0.
    EXPECT_EQ(elements(a.get()), c.values);
  }
  // Checked outside the table because its elements are arrays, not numbers. A cell made by size
  // alone holds an empty 0x0 double in the slot read here.
  ArrayPtr cells = parse("cell(2, 1)");
  ASSERT_EQ(vorlan::class_of(cells.get()), ClassId::Cell);
  EXPECT_EQ(vorlan::dims(cells.get()), (Dims{2, 1}));
  EXPECT_TRUE(same(vorlan::cell(cells.get(), 1), parse("[]").get()));
}

TEST(notation_test, int64_and_uint64_take_whole_number_literals_exactly) {
  // The first three literals lie at or beyond the limits of exact doubles: 9007199254740993 is
  // 2^53 + 1, which a double would round to 9007199254740992. The last two, with an exponent or a
  // fraction, follow the ordinary saturating and rounding rules.
  ArrayPtr i = parse("int64([9223372036854775807 -9223372036854775808 9007199254740993 1e30 2.5])");
  std::int64_t iv[5];
  // The raw 64-bit values are copied out, since reading them through a double would hide the very
  // digits under test. The array must hold as many elements as the buffer, five here and three for
  // the unsigned one.
  std::memcpy(iv, vorlan::data(i.get()), sizeof iv);
  EXPECT_EQ(iv[0], INT64_MAX);
  EXPECT_EQ(iv[1], INT64_MIN);
  EXPECT_EQ(iv[2], 9007199254740993) << "beyond 2^53";
  EXPECT_EQ(iv[3], INT64_MAX) << "other numbers saturate";
  EXPECT_EQ(iv[4], 3) << "and round";
  // The middle literal is a whole number too large for 64 bits and saturates at the top, while -1
  // saturates at 0.
  ArrayPtr u = parse("uint64([18446744073709551615; 99999999999999999999; -1])");
  std::uint64_t uv[3];
  std::memcpy(uv, vorlan::data(u.get()), sizeof uv);
  EXPECT_EQ(uv[0], UINT64_MAX);
  EXPECT_EQ(uv[1], UINT64_MAX);
  EXPECT_EQ(uv[2], 0u);
}

// Between integer classes nothing passes through a double: values beyond 2^53 stay
// exact, and values outside the target's range saturate.
TEST(notation_test, conversions_between_integer_classes_are_exact_and_saturate) {
  struct Case {
    const char *text;
    // Notation for the expected result in the target class. Its literals are converted directly,
    // without the intermediate integer class, so they give an independent value to compare with.
    const char *same_as;
  };
  // The last case shows why one rounding matters. Singles near 2^60 are 2^37 apart, so 2^60 + 2^36
  // is exactly halfway. Doubles there are 256 apart and would drop the final 1, and the tie would
  // then round to even, down to 2^60; the right answer is 2^60 + 2^37, or 1152921642045800448.
  const Case cases[] = {
      {"uint64(int64([9223372036854775807 1]))", "uint64([9223372036854775807 1])"},
      {"int64(uint64([9007199254740993 1]))", "int64([9007199254740993 1])"},
      {"int64(uint64(18446744073709551615))", "int64(9223372036854775807)"},
      {"uint64(int64([-9223372036854775808 -1]))", "uint64([0 0])"},
      {"int64(int32([-2147483648 7]))", "int64([-2147483648 7])"},
      {"uint32(int64([4294967296 -9007199254740993]))", "uint32([4294967295 0])"},
      {"int8(uint64(18446744073709551615))", "int8(127)"},
      {"int16(uint8(200))", "int16(200)"},
      {"char(int64(9007199254740993))", "char(255)"},
      // Rounded once, to the nearest single: 2^60 + 2^36 + 1 is just above a tie.
      {"single(int64(1152921573326323713))", "single(1152921642045800448)"},
  };
  // The comparison includes the class and, for 64-bit results, the exact bytes, so a value of the
  // right size in the wrong class fails too.
  for (const Case &c : cases)
    EXPECT_TRUE(same(parse(c.text).get(), parse(c.same_as).get())) << c.text;
}

TEST(notation_test, comments_and_continuations_are_blanks) {
  // The '...' matters here: without it the first line would be a row of one element and the second
  // a row of three, which is an error. Text after the dots is ignored up to the line break.
  ArrayPtr t = parse("% a template\n"
                     "{'ForEach', ... loop over the items\n"
                     "   '#items', '#label', '\\n'}  % end\n");
  EXPECT_EQ(vorlan::dims(t.get()), (Dims{1, 4}));
  // Inside parentheses a line break separates nothing, so the break after 'a', needs no
  // continuation, unlike one inside brackets or braces.
  ArrayPtr s = parse("struct('a',\n  1, ...\n  'b', % second\n  2)");
  EXPECT_TRUE(same(s.get(), parse("struct('a', 1, 'b', 2)").get()));
  // A continuation may be the last thing in the input, with no line break after it.
  EXPECT_EQ(vorlan::element(parse("  7 ...").get(), 0), 7.0);
}

// Lines and columns start at 1, and a tab counts as one column, so "\t@" fails at 1:2. A missing
// closer is reported where the input ends and names the place of its opener, while unterminated
// text is reported at its opening quote.
TEST(notation_test, bad_input_names_file_line_column_and_what_was_expected) {
  struct Case {
    const char *text;
    const char *error;
  };
  // A row of the wrong length is reported at its first element. The advice about '...' appears
  // when a line break alone started that row: "[1 2\n 3 4 5]" gets it, but "[1 2;\n 3]" does not,
  // because the ';' shows that a new row was meant. The size limit also counts repeated values:
  // 4000 elements that each hold zeros(1, 4000) would need 16000000 numbers, well above 4194304.
  const Case cases[] = {
      {"", "t.vl:1:1: expected a value"},
      {"  % only a comment\n", "t.vl:2:1: expected a value"},
      {"\t@", "t.vl:1:2: expected a value"},
      {"{1,,2}", "t.vl:1:4: expected a value"},
      {"{1, ... note\n )}", "t.vl:2:2: expected a value"},
      {"'abc", "t.vl:1:1: unterminated text: no closing ' before the end of the line"},
      {"{'a',\n 'b\n'}", "t.vl:2:2: unterminated text: no closing ' before the end of the line"},
      {"\"ab'", "t.vl:1:1: unterminated text: no closing \" before the end of the line"},
      {"foo", "t.vl:1:1: unknown name 'foo'"},
      {"{1, bar}", "t.vl:1:5: unknown name 'bar'"},
      {"struct", "t.vl:1:7: expected '(' after 'struct'"},
      {"zeros (1, 2)", "t.vl:1:6: expected '(' after 'zeros'"},
      {"7 8", "t.vl:1:3: expected the end of the input after the value"},
      {"1.5.2", "t.vl:1:4: expected the end of the input after the value"},
      {"{1}\n}", "t.vl:2:1: expected the end of the input after the value"},
      {"[1 2; 3]", "t.vl:1:7: this row has 1 element but the first row has 2 elements"},
      {"[1 2;\n 3]", "t.vl:2:2: this row has 1 element but the first row has 2 elements"},
      {"{1, 2; 3\n}", "t.vl:1:8: this row has 1 element but the first row has 2 elements"},
      // A row after a line break: most likely a line that wanted a continuation.
      {"[1 2\n 3 4 5]", "t.vl:2:2: this row has 3 elements but the first row has 2 elements; "
                        "a template continued on the next line needs '...' at the end of the "
                        "line"},
      {"{'a'\n 'b', 'c'}", "t.vl:2:2: this row has 2 elements but the first row has 1 element; "
                           "a template continued on the next line needs '...' at the end of the "
                           "line"},
      {"{'ForEach', '#items',\n % the label\n\n '#label'}",
       "t.vl:4:2: this row has 1 element but the first row has 2 elements; a template continued "
       "on the next line needs '...' at the end of the line"},
      {"{1; {2, 3\n 4}}", "t.vl:2:2: this row has 1 element but the first row has 2 elements; a "
                         "template continued on the next line needs '...' at the end of the line"},
      {"[1 'a']", "t.vl:1:4: expected a number, true or false"},
      {"[1 x]", "t.vl:1:4: expected a number, true or false"},
      {"[1 [2]]", "t.vl:1:4: expected a number, true or false"},
      {"[,1]", "t.vl:1:2: expected a number, true or false"},
      {"[1 - 2]", "t.vl:1:4: expected a number directly after '-'"},
      {"- 2", "t.vl:1:1: expected a number directly after '-'"},
      {"{+true}", "t.vl:1:2: expected a number directly after '+'"},
      {"[1-2]", "t.vl:1:3: expected ',', ';' or ']'"},
      {"[1'a']", "t.vl:1:3: expected ',', ';' or ']'"},
      {"[1 2", "t.vl:1:5: expected ']' to close the '[' at 1:1"},
      {"{1 2", "t.vl:1:5: expected '}' to close the '{' at 1:1"},
      {"{'a', ...\n", "t.vl:2:1: expected '}' to close the '{' at 1:1"},
      {"int8(1, 2", "t.vl:1:10: expected ')' to close the '(' at 1:5"},
      {"{1)", "t.vl:1:3: expected ',', ';' or '}'"},
      {"{'a''b'{}}", "t.vl:1:8: expected ',', ';' or '}'"},
      {"struct('a' 1)", "t.vl:1:12: expected ',' or ')'"},
      {"1e+", "t.vl:1:2: expected digits after the exponent mark in the number"},
      {"struct(1, 2)", "t.vl:1:8: expected a field name in quotes"},
      {"struct('', 2)", "t.vl:1:8: expected a field name in quotes"},
      {"struct('a', 1, 'a', 2)", "t.vl:1:16: duplicate field name 'a'"},
      {"struct('a', 1, 'b')", "t.vl:1:19: expected a value for field 'b'"},
      {"struct('a', {1, 2}, 'b', {1, 2, 3})",
       "t.vl:1:26: this cell is 1x3 but an earlier cell value is 1x2"},
      {"struct('a', {}, 'b', {1, 2})",
       "t.vl:1:22: this cell is 1x2 but an earlier cell value is 0x0"},
      {"int8()", "t.vl:1:1: int8() takes one argument"},
      {"single(1, 2)", "t.vl:1:1: single() takes one argument"},
      {"int8({1})", "t.vl:1:6: int8() expects a number, a matrix or text"},
      {"zeros(2)", "t.vl:1:1: zeros() takes two arguments: rows and columns"},
      {"zeros(-1, 2)", "t.vl:1:7: expected a non-negative whole number"},
      {"cell(1.5, 2)", "t.vl:1:6: expected a non-negative whole number"},
      {"cell(1, '2')", "t.vl:1:9: expected a non-negative whole number"},
      {"zeros(1e6, 1e6)", "t.vl:1:1: value too large: zeros(), cell() and struct() may make at "
                          "most 4194304 numbers, or 131072 arrays"},
      {"struct('a', cell(1, 4000), 'b', {zeros(1, 4000)})",
       "t.vl:1:1: value too large: zeros(), cell() and struct() may make at most 4194304 "
       "numbers, or 131072 arrays"},
      // Arrays cost more than numbers: a short text cannot ask for a gigabyte of cells.
      {"cell(1, 200000)", "t.vl:1:1: value too large: zeros(), cell() and struct() may make at "
                          "most 4194304 numbers, or 131072 arrays"},
  };
  // The whole message is compared, so a change in wording needs the matching change in the table.
  for (const Case &c : cases) EXPECT_EQ(error_of(c.text), c.error) << "input: " << c.text;
}

TEST(notation_test, a_leading_byte_order_mark_is_skipped_and_counted_in_columns_as_json_does) {
  // The mark is three bytes and columns count bytes, so the first character after it is at column
  // 4. It shifts the first line alone: in the case with a line break, x is still at 2:2.
  const std::string bom = "\xEF\xBB\xBF";
  EXPECT_TRUE(same(parse(bom + "{1, 'a'}").get(), parse("{1, 'a'}").get()));
  EXPECT_TRUE(same(parse(bom + "% note\n[1 2]").get(), parse("[1 2]").get()));
  struct Case {
    std::string text;
    const char *error;
    // True where the JSON reader must stop at the same line and column. False leaves that reader
    // out, and the text is checked against the notation alone.
    bool json_faults_there_too;
  };
  const Case cases[] = {
      {bom, "t.vl:1:4: expected a value", true},
      {bom + "@", "t.vl:1:4: expected a value", true},
      {bom + "\n x", "t.vl:2:2: unknown name 'x'", true},
      {bom + bom, "t.vl:1:4: expected a value", true}, // only the first is skipped
      {bom + "[1 2", "t.vl:1:8: expected ']' to close the '[' at 1:4", false},
      {"{1, " + bom + "}", "t.vl:1:5: expected a value", false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(error_of(c.text), c.error) << c.text;
    if (!c.json_faults_there_too) continue;
    // Stays in place when the JSON reader accepts the text, and then fails the comparison below.
    std::string json_error = "(no error)";
    try {
      vorlan::parse_json(c.text, "t.vl");
    } catch (const vorlan::NotationError &e) {
      json_error = e.what();
    }
    std::string_view place(c.error);
    // Cuts the expected error at its first blank, leaving for example "t.vl:1:4:". The colon at
    // the end is kept so that column 4 cannot match column 40, and the two readers may word the
    // rest differently.
    place = place.substr(0, place.find(' '));
    EXPECT_EQ(json_error.substr(0, place.size()), place) << c.text;
  }
}

// Looking for each new name among all earlier ones by a plain scan would take about 3.2 billion
// comparisons for 80000 fields, so this size shows whether the duplicate check scales.
TEST(notation_test, struct_takes_tens_of_thousands_of_fields_and_still_finds_a_repeated_one) {
  constexpr int kFields = 80000;
  std::string text = "struct(";
  // Builds "struct('f0', 0, 'f1', 1" and so on, and leaves the parenthesis open so that the same
  // text can be closed as it is or extended with a repeated name.
  for (int k = 0; k < kFields; ++k)
    text += (k ? ", 'f" : "'f") + std::to_string(k) + "', " + std::to_string(k);
  ArrayPtr s = parse(text + ")");
  ASSERT_EQ(vorlan::field_count(s.get()), std::size_t{kFields});
  EXPECT_EQ(vorlan::field_name(s.get(), kFields - 1), "f" + std::to_string(kFields - 1));
  EXPECT_EQ(vorlan::element(vorlan::field(s.get(), 0, "f12345"), 0), 12345.0);
  const std::string repeated = ", 'f40000', 1)";
  // The text is one line, so its length gives the column: the added comma is at size + 1, the
  // blank at size + 2 and the quote of the repeated name at size + 3.
  EXPECT_EQ(error_of(text + repeated),
            "t.vl:1:" + std::to_string(text.size() + 3) + ": duplicate field name 'f40000'");
}

// Here the parser accepts the text and the conversion refuses the value. The error must still be a
// NotationError and point at the argument, NaN at column 10, not at the function name at column 2.
TEST(notation_test, errors_of_the_array_model_are_reported_at_the_argument) {
  try {
    parse("{logical(NaN)}");
    FAIL() << "no error";
  } catch (const vorlan::NotationError &e) {
    EXPECT_EQ(e.source(), "t.vl");
    EXPECT_EQ(e.line(), 1u);
    EXPECT_EQ(e.column(), 10u);
    EXPECT_FALSE(e.message().empty());
    // The full text is exactly the position followed by the message, so the separate parts and
    // what() cannot drift apart.
    EXPECT_EQ(std::string(e.what()), "t.vl:1:10: " + e.message());
  }
  // Searching backwards from position 0 makes this a test of the prefix. The position is fixed,
  // but the wording after it is left open.
  EXPECT_EQ(error_of("sparse('a')").rfind("t.vl:1:8: ", 0), 0u);
}

// Braces, brackets and function calls count alike towards the limit, so a matrix inside 999 cells
// is the 1000th level.
TEST(notation_test, nesting_up_to_1000_levels_is_accepted_and_deeper_is_an_error) {
  struct Case {
    const char *open;
    const char *inner;
    const char *close;
  };
  const Case cases[] = {{"{", "", "}"}, {"int8(", "1", ")"}, {"{", "[1]", "}"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.open);
    // A matrix as the innermost text uses up one level itself, so one opener fewer fits around it.
    std::size_t inner_levels = std::string_view(c.inner).find('[') == 0 ? 1 : 0;
    std::size_t n = 1000 - inner_levels;
    EXPECT_NO_THROW(parse(repeat(c.open, n) + c.inner + repeat(c.close, n)));
    std::string deeper = repeat(c.open, n + 1) + c.inner + repeat(c.close, n + 1);
    // The error is placed at the opener of level 1001. For "int8(" that is 1000 * 5 + 1 = 5001,
    // the start of the name. For "[1]" in cells n is 999, and the bracket follows 1000 braces, so
    // 999 + 1 + 1 = 1001.
    std::size_t col = n * std::strlen(c.open) + 1 + (inner_levels ? std::strlen(c.open) : 0);
    EXPECT_EQ(error_of(deeper),
              "t.vl:1:" + std::to_string(col) + ": nesting deeper than 1000 levels");
  }
  // None of these million braces is closed, so the limit has to be reported on the way in, before
  // the depth can exhaust the stack or the missing closers are noticed.
  EXPECT_NE(error_of(repeat("{", 1'000'000)).find("nesting deeper than 1000 levels"),
            std::string::npos);
}

// Many texts print in one fixed form: matrix elements are separated by blanks, cell elements by
// commas, and text is in single quotes.
TEST(notation_test, printing_writes_notation_that_reads_back_equal) {
  struct Case {
    const char *in;
    const char *printed;
  };
  // Text that one quoted line cannot hold is written as character codes, so a line break inside it
  // gives char([104 10 105]). Structure values are printed as cells when the array is not 1x1 or
  // when the value is itself a cell, which reading would otherwise spread over elements. A value
  // repeated on reading is printed once per element, so {'x'} over two elements becomes {'x';
  // 'x'}.
  const Case cases[] = {
      {"7", "7"},
      {"-2.5", "-2.5"},
      {"0.1", "0.1"},
      {"-0", "-0"},
      {"1e21", "1e+21"},
      {"5e-324", "5e-324"},
      {"[Inf -Inf NaN]", "[Inf -Inf NaN]"},
      {"true", "true"},
      {"[true false; false true]", "[true false; false true]"},
      {"'it''s'", "'it''s'"},
      {"\"say \"\"hi\"\"\"", "'say \"hi\"'"},
      {"''", "''"},
      {"[1,2;3,4]", "[1 2; 3 4]"},
      {"[1; 2]", "[1; 2]"},
      {"[]", "[]"},
      {"zeros(0, 3)", "zeros(0, 3)"},
      {"{}", "{}"},
      {"cell(0, 3)", "cell(0, 3)"},
      {"{1 'a'; 2 'b'}", "{1, 'a'; 2, 'b'}"},
      {"{{}, {{1}}}", "{{}, {{1}}}"},
      {"struct()", "struct()"},
      {"struct('a', 1, 'b', {{1, 2}})", "struct('a', 1, 'b', {{1, 2}})"},
      {"struct('a', {1, 2})", "struct('a', {1, 2})"},
      {"struct('a', {1; 2}, 'b', {'x'})", "struct('a', {1; 2}, 'b', {'x'; 'x'})"},
      {"struct('a', {{}, {1}})", "struct('a', {{}, {1}})"},
      {"struct('a', {})", "struct('a', {})"},
      {"struct('a', cell(0, 3), 'b', 1)", "struct('a', cell(0, 3), 'b', cell(0, 3))"},
      {"{struct('s', struct())}", "{struct('s', struct())}"},
      {"int8([1 -2])", "int8([1 -2])"},
      {"uint8(255)", "uint8(255)"},
      {"int8([])", "int8([])"},
      {"single(0.1)", "single(0.1)"},
      {"single([1e38 -Inf])", "single([1e+38 -Inf])"},
      {"int64(-9223372036854775808)", "int64(-9223372036854775808)"},
      {"uint64([18446744073709551615 9007199254740993])",
       "uint64([18446744073709551615 9007199254740993])"},
      {"logical([])", "logical([])"},
      {"logical(zeros(0, 3))", "logical(zeros(0, 3))"},
      {"sparse([1 0; 0 2])", "sparse([1 0; 0 2])"},
      {"sparse(zeros(2, 0))", "sparse(zeros(2, 0))"},
      {"char([104 10 105])", "char([104 10 105])"},
      {"char(zeros(1, 0))", "char(zeros(1, 0))"},
      {"char([104 105; 106 107])", "char([104 105; 106 107])"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in);
    ArrayPtr a = parse(c.in);
    std::string printed = vorlan::to_notation(a.get());
    EXPECT_EQ(printed, c.printed);
    // The table fixes the text, and this fixes its meaning: class, size and contents must survive,
    // even where the printed form differs from the input.
    EXPECT_TRUE(same(parse(printed).get(), a.get()));
  }
}

TEST(notation_test, printing_round_trips_awkward_doubles_and_singles) {
  // These need many digits or lie at the edges of the range: 0.1 + 0.2 is not the double 0.3,
  // 4.9e-324 is the smallest positive double, and the entry after it is the largest finite one.
  // The last literal cannot be held exactly and is stored as 9007199254740992.
  const double values[] = {0.1 + 0.2,      1.0 / 3,
                           6.02214076e23,  2.2250738585072014e-308,
                           4.9e-324,       1.7976931348623157e308,
                           -123456789.125, 9007199254740993.0};
  ArrayPtr m = vorlan::make_double(2, 4);
  for (std::size_t i = 0; i < 8; ++i) vorlan::set_element(m.get(), i, values[i]);
  EXPECT_TRUE(same(parse(vorlan::to_notation(m.get())).get(), m.get()));
  // The same values in single precision need fewer digits, and some lie outside its range, so this
  // covers a separate path from the doubles.
  ArrayPtr s = vorlan::convert(m.get(), ClassId::Single);
  EXPECT_TRUE(same(parse(vorlan::to_notation(s.get())).get(), s.get()));
}

// A structure array takes its size from its cell values, and struct() is 1x1, so without fields
// neither a 1x2 nor a 0x0 one has a notation.
TEST(notation_test, printing_refuses_arrays_the_notation_cannot_write) {
  ArrayPtr three_d = vorlan::make_numeric(ClassId::Double, {2, 2, 2});
  ArrayPtr fieldless_row = vorlan::make_struct({1, 2});
  ArrayPtr fieldless_empty = vorlan::make_struct({0, 0});
  ArrayPtr in_cell = vorlan::make_cell({1, 1});
  // The outer cell is an ordinary 1x1, so the refusal has to come from the three-dimensional value
  // inside it.
  vorlan::set_cell(in_cell.get(), 0, vorlan::make_cell({2, 1, 3}));
  for (const ArrayPtr *a : {&three_d, &fieldless_row, &fieldless_empty, &in_cell})
    EXPECT_THROW(vorlan::to_notation(a->get()), vorlan::HostError) << vorlan::size_text(a->get());
  // The loop above already demands the exception, so this block just fixes its wording, with the
  // size and class of the refused array.
  try {
    vorlan::to_notation(three_d.get());
  } catch (const vorlan::HostError &e) {
    EXPECT_STREQ(
        e.what(),
        "to_notation: cannot write a 2x2x2 double array: only two dimensions can be written.");
  }
}

// Cells nested `levels` deep around an empty double, built without recursion.
ArrayPtr nested_cells(std::size_t levels) {
  ArrayPtr a = vorlan::make_double(0, 0);
  for (std::size_t k = 0; k < levels; ++k) {
    ArrayPtr outer = vorlan::make_cell({1, 1});
    // The cell takes over the array built so far, and a is then refilled with the new outer cell,
    // so each pass adds one level. With levels at 0 the bare empty double is returned.
    vorlan::set_cell(outer.get(), 0, std::move(a));
    a = std::move(outer);
  }
  return a;
}

TEST(notation_test, printing_deep_arrays_stops_at_the_nesting_limit_without_recursing) {
  ArrayPtr limit = nested_cells(999); // the innermost [] is the 1000th level
  std::string printed = vorlan::to_notation(limit.get());
  EXPECT_EQ(printed, repeat("{", 999) + "[]" + repeat("}", 999));
  EXPECT_TRUE(same(parse(printed).get(), limit.get()));
  // One cell more makes the innermost matrix level 1001. The check is the same limit that the
  // parser keeps, so whatever is printed can be read back.
  EXPECT_THROW(vorlan::to_notation(nested_cells(1000).get()), vorlan::HostError);
  // At this depth one call per level could overflow the stack, so printing must give up near the
  // limit. The array is also freed here, which has to cope with the same depth.
  EXPECT_THROW(vorlan::to_notation(nested_cells(200'000).get()), vorlan::HostError);
}

TEST(notation_test, numbers_ignore_a_locale_with_a_decimal_comma) {
  // Held in an optional so that the locale can be ended in the middle of the test, before the
  // comparisons.
  std::optional<DecimalCommaLocale> comma(std::in_place);
  if (!comma->active()) GTEST_SKIP() << "no de_DE locale with a decimal comma installed";
  // Both reading and printing happen while the comma locale is active. A conversion that followed
  // it would stop at the '.' in 2.5 or print 2,5, where the comma would separate two elements.
  ArrayPtr a = parse("[2.5 -1e-3]");
  std::string printed = vorlan::to_notation(a.get());
  comma.reset(); // back to the process's locale
  EXPECT_EQ(elements(a.get()), (std::vector<double>{2.5, -0.001}));
  EXPECT_EQ(printed, "[2.5 -0.001]");
}

} // namespace
