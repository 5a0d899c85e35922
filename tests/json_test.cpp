// JSON data: the mapping to host arrays, "$class" conversions, error positions, deep
// documents and how numbers are read.
#include "readers/json.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/decimal_comma.h"
#include "vorlan/array.h"
#include "vorlan/notation.h"

namespace {

using vorlan::ArrayPtr;
using vorlan::ClassId;
using vorlan::Dims;

// What a reader makes of a text: its value as notation, or its error.
template <class Read> std::string outcome(Read read) {
  // The value is declared outside the first try block so that a failure to read and a failure to
  // write end up with different prefixes. A text refused by one reader can then never compare
  // equal to one that was read but cannot be written as notation.
  ArrayPtr value;
  try {
    value = read();
  } catch (const std::exception &e) {
    return std::string("error: ") + e.what();
  }
  try {
    return vorlan::to_notation(value.get());
  } catch (const std::exception &e) { // a value the notation cannot write
    return std::string("unwritable: ") + e.what();
  }
}

// Every text is read both as a view and as a std::string, which is read by a quicker
// reader where it can: the two must agree, value for value and error for error.
ArrayPtr parse(std::string_view json) {
  // A separate std::string is needed to select the overload for strings; the view goes to the
  // other one. EXPECT_EQ records a disagreement without stopping, so the caller's own check still
  // runs. Both calls are given the same source name because it is part of the error text being
  // compared.
  const std::string owned(json);
  EXPECT_EQ(outcome([&] { return vorlan::parse_json_string(owned, "t.json"); }),
            outcome([&] { return vorlan::parse_json(json, "t.json"); }))
      << json.substr(0, 200);
  // The text is read once more, outside outcome(), which would have turned a failure into text.
  // Here the exception reaches the caller, and error_of() depends on that.
  return vorlan::parse_json(json, "t.json");
}

// An array as value notation: equal texts mean equal class, size and elements.
std::string printed(std::string_view json) { return vorlan::to_notation(parse(json).get()); }
// Expected texts go through the same reader and writer as the results, so the tables may spell a
// value in any accepted way. A row written as "[1e300 -0.5; 0 7]" need not match the writer's
// choice of digits or spacing, only its value.
std::string notation(std::string_view text) {
  return vorlan::to_notation(vorlan::parse_notation(text).get());
}

// Only NotationError is turned into text. An exception of another type leaves this function and
// fails the test, so a fault reported with the wrong type cannot pass. A text that is accepted
// yields "(no error)", which then shows up as a mismatch with the expected message.
std::string error_of(std::string_view json) {
  try {
    parse(json);
  } catch (const vorlan::NotationError &e) {
    return e.what();
  }
  return "(no error)";
}

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t k = 0; k < n; ++k) out += s;
  return out;
}

// The tables of faulty documents use this type too; there the second member holds the complete
// error text, position included, and is compared as it stands without passing through notation().
struct MapCase {
  std::string json;
  std::string expected; // value notation
};

void expect_maps(const std::vector<MapCase> &cases) {
  for (const MapCase &c : cases) {
    // The checks run inside a loop, so a failure would otherwise show the same source line for
    // every row; the trace adds the JSON text that caused it.
    SCOPED_TRACE(c.json);
    EXPECT_EQ(printed(c.json), notation(c.expected));
  }
}

TEST(json_test, scalars_and_strings_map_to_1x1_values_and_char_rows) {
  expect_maps({
      {"7", "7"},
      {"-2.5", "-2.5"},
      {"1E3", "1000"},
      {"2.5e-3", "0.0025"},
      {"-0", "-0"},
      {"-0.0", "-0"},
      {"true", "true"},
      {"false", "false"},
      {"null", "[]"},
      {"\"hi\"", "'hi'"},
      {"\"\"", "''"},
      {"\"it's\"", "'it''s'"},
      {"\"say \\\"hi\\\"\"", "'say \"hi\"'"},
      {"\"a\\nb\\t\\\\\\/\"", "char([97 10 98 9 92 47])"},
      {"\"\\u00e9\"", "char([195 169])"},
      {"\"\\ud83d\\ude00\"", "char([240 159 152 128])"},
      {"\"\xC3\xA9t\xC3\xA9\"", "char([195 169 116 195 169])"},
      {"\"\\u0000\"", "char(0)"},
      {" \r\n\t 5 \n", "5"},
      {"\xEF\xBB\xBF[1]", "1"},
  });
}

// A nested array becomes a matrix with one row per inner array, so [[1], [2]] is a column. Sizes
// do not record the nesting: [1] reads the same as 1, and [[1, 2]] the same as [1, 2].
TEST(json_test, arrays_of_numbers_or_logicals_are_rows_and_equal_rows_a_matrix) {
  expect_maps({
      {"[]", "[]"},
      {"[1, 2, 3]", "[1 2 3]"},
      {"[1]", "1"},
      {"[true, false]", "[true false]"},
      {"[[1, 2], [3, 4], [5, 6]]", "[1 2; 3 4; 5 6]"},
      {"[[1], [2]]", "[1; 2]"},
      {"[[1, 2]]", "[1 2]"},
      {"[[1e300, -0.5], [0, 7]]", "[1e300 -0.5; 0 7]"},
  });
}

TEST(json_test, every_other_array_is_a_cell_row_of_its_mapped_elements) {
  expect_maps({
      {"[\"a\", \"b\"]", "{'a', 'b'}"},
      {"[1, \"a\", null]", "{1, 'a', []}"},
      {"[true, 1]", "{true, 1}"},
      {"[null, 1]", "{[], 1}"},
      {"[[1, 2], [3]]", "{[1 2], 3}"},
      {"[[1, 2], [true, false]]", "{[1 2], [true false]}"},
      {"[[true], [false]]", "{true, false}"},
      {"[[1, 2], \"x\"]", "{[1 2], 'x'}"},
      {"[1, [2, 3]]", "{1, [2 3]}"},
      {"[[], []]", "{[], []}"},
      {"[[[1, 2]], [[3, 4]]]", "{[1 2], [3 4]}"},
      {"[[[]]]", "{{[]}}"},
      {"[[\"a\"], [\"b\"]]", "{{'a'}, {'b'}}"},
      {"[{\"a\": 1}, 2]", "{struct('a', 1), 2}"},
      {"[[{\"a\": 1}], [{\"a\": 2}]]", "{struct('a', 1), struct('a', 2)}"},
  });
}

// Lists of texts with gaps, as tools write them ("mountpoints": [null, "/srv/a"]): texts
// and nulls, nothing else, nulls alone too, make texts, a null the empty text. Any other
// array keeps its nulls as [].
TEST(json_test, nulls_among_texts_are_empty_texts) {
  expect_maps({
      {"[null, \"/srv/a\"]", "{'', '/srv/a'}"},
      {"[\"a\", null]", "{'a', ''}"},
      {"[null, \"a\", null, null, \"b\"]", "{'', 'a', '', '', 'b'}"},
      {"[\"\", null]", "{'', ''}"},
      {"[\"only\"]", "{'only'}"},
      {"{\"mountpoints\": [null, \"/\"]}", "struct('mountpoints', {{'', '/'}})"},
      {"[{\"m\": [\"/\", null]}, {\"m\": [null]}]", "struct('m', {{'/', ''}, {''}})"},
      {"[[null, \"a\"], [\"b\", null]]", "{{'', 'a'}, {'b', ''}}"},
      // nulls alone, as lsblk writes the mount points of a disk not mounted
      {"[null]", "{''}"},
      {"[null, null]", "{'', ''}"},
      {"{\"mountpoints\": [null]}", "struct('mountpoints', {{''}})"},
      // not texts and nulls alone: as before
      {"[1, null]", "{1, []}"},
      {"[null, 1]", "{[], 1}"},
      {"[\"a\", null, 1]", "{'a', [], 1}"},
      {"[null, \"a\", true]", "{[], 'a', true}"},
      {"[\"a\", null, []]", "{'a', [], []}"},
      {"[\"a\", null, [1, 2]]", "{'a', [], [1 2]}"},
      {"[\"a\", null, {\"k\": 1}]", "{'a', [], struct('k', 1)}"},
      {"[null, {\"k\": 1}, \"a\"]", "{[], struct('k', 1), 'a'}"},
      {"[\"a\", null, {\"$class\": \"int8\", \"value\": 1}]", "{'a', [], int8(1)}"},
      {"[\"a\", {\"$class\": \"cell\", \"value\": []}]", "{'a', {}}"},
      {"[\"a\", [null, \"b\"]]", "{'a', {'', 'b'}}"},
      {"{\"$class\": \"cell\", \"value\": [\"a\", null]}", "{'a', []}"},
  });
  EXPECT_EQ(error_of("{\"$class\": \"int8\", \"value\": [\"a\", null]}"),
            "t.json:1:29: \"$class\": \"int8\" needs numbers, true/false or a string as "
            "\"value\", not a 1x2 cell array");
  // The empty text is the 0x0 char array, as "" reads.
  ArrayPtr a = parse("[null, \"x\"]");
  const vxArray *first = vorlan::cell(a.get(), 0);
  EXPECT_EQ(vorlan::class_of(first), ClassId::Char);
  EXPECT_EQ(vorlan::dims(first), (Dims{0, 0}));
}

// In the expected notation struct() spreads a cell over the elements of a structure array, as in
// struct('a', {1, 2}). A field that itself holds a cell therefore needs a second pair of braces,
// which is why "names" is written {{'x', 'y'}}. Without it the expected value would have two
// elements.
TEST(json_test, objects_are_structures_with_their_keys_in_document_order) {
  expect_maps({
      {"{}", "struct()"},
      {"{\"a\": 1, \"b\": \"x\"}", "struct('a', 1, 'b', 'x')"},
      {"{\"b\": 1, \"a\": 2}", "struct('b', 1, 'a', 2)"},
      {"{\"list\": [1, 2], \"none\": null}", "struct('list', [1 2], 'none', [])"},
      {"{\"names\": [\"x\", \"y\"]}", "struct('names', {{'x', 'y'}})"},
      {"{\"s\": {\"t\": true}}", "struct('s', struct('t', true))"},
      {"{\"m\": [[1, 2], [3, 4]]}", "struct('m', [1 2; 3 4])"},
      {"{\"rows\": [{\"a\": 1}, {\"a\": 2}]}", "struct('rows', struct('a', {1, 2}))"},
      {"{\"two words\": 1, \"\\u00e9\": 2}", "struct('two words', 1, char([195 169]), 2)"},
  });
}

// Fields are ordered by first appearance over all the objects. In the third row the first object
// brings a, the second adds b although it writes b before a, and the third adds c. Each object
// then has [] in the fields it did not name, including those that only a later object introduced.
TEST(json_test, arrays_of_objects_are_structure_arrays_with_the_union_of_their_keys) {
  expect_maps({
      {"[{\"a\": 1}]", "struct('a', 1)"},
      {"[{\"a\": 1}, {\"a\": 2}]", "struct('a', {1, 2})"},
      {"[{\"a\": 1}, {\"b\": 2, \"a\": 3}, {\"c\": true}]",
       "struct('a', {1, 3, []}, 'b', {[], 2, []}, 'c', {[], [], true})"},
      {"[{\"a\": [1, 2]}, {\"a\": \"x\"}]", "struct('a', {[1 2], 'x'})"},
      {"[{}, {\"a\": 1}]", "struct('a', {[], 1})"},
  });

  // Objects without keys make a structure array without fields.
  ArrayPtr a = parse("[{}, {}, {}]");
  // Three objects without keys still count as three elements, so the size is 1x3 even though there
  // is no field to hold anything.
  EXPECT_EQ(vorlan::class_of(a.get()), ClassId::Struct);
  EXPECT_EQ(vorlan::dims(a.get()), (Dims{1, 3}));
  EXPECT_EQ(vorlan::field_count(a.get()), 0u);
}

// Arrays of objects are read as rows of the keys of the first object for as long as the
// objects keep to them; whatever comes after that maps as the rules say all the same.
TEST(json_test, objects_that_leave_the_keys_of_the_first_ones_map_as_any_others) {
  // Departures come in several forms: another key order, a missing key, an extra key, an element
  // that is no object, or a "$class" found late. The first three still give one structure array,
  // with values placed by name. The last two make the whole array a cell, so objects already read
  // as rows must come out as separate 1x1 structures.
  expect_maps({
      {"[{\"a\": 1, \"b\": 2}, {\"a\": 3, \"b\": 4}, {\"b\": 5, \"a\": 6}]",
       "struct('a', {1, 3, 6}, 'b', {2, 4, 5})"},
      {"[{\"a\": 1, \"b\": 2}, {\"a\": 3}, {\"a\": 4, \"b\": 5, \"c\": 6}]",
       "struct('a', {1, 3, 4}, 'b', {2, [], 5}, 'c', {[], [], 6})"},
      {"[{\"a\": 1, \"b\": 2}, {\"a\": 3, \"c\": 4, \"b\": 5}]",
       "struct('a', {1, 3}, 'b', {2, 5}, 'c', {[], 4})"},
      {"[{\"a\": 1}, {\"a\": 2}, {}]", "struct('a', {1, 2, []})"},
      {"[{\"a\": 1, \"b\": \"x\"}, {\"a\": 2, \"b\": \"y\"}, 3]",
       "{struct('a', 1, 'b', 'x'), struct('a', 2, 'b', 'y'), 3}"},
      {"[{\"a\": 1, \"b\": 2}, {\"b\": 3}, null]",
       "{struct('a', 1, 'b', 2), struct('b', 3), []}"},
      {"[{\"a\": 1}, {\"a\": 2}, {\"$class\": \"int8\", \"value\": 3}]",
       "{struct('a', 1), struct('a', 2), int8(3)}"},
      {"[{\"value\": 1}, {\"value\": 2, \"$class\": \"uint8\"}]", "{struct('value', 1), uint8(2)}"},
      {"[1, {\"a\": 1}, {\"a\": 2}]", "{1, struct('a', 1), struct('a', 2)}"},
      {"[{\"a\": [{\"x\": 1}, {\"x\": 2}]}, {\"a\": [{\"y\": 3}]}]",
       "struct('a', {struct('x', {1, 2}), struct('y', 3)})"},
      {"{\"$class\": \"cell\", \"value\": "
       "[{\"a\": 1, \"b\": 2}, {\"a\": 3, \"b\": 4}, {\"b\": 5}]}",
       "{struct('a', 1, 'b', 2), struct('a', 3, 'b', 4), struct('b', 5)}"},
  });

  // Keys that follow the first object's are still checked against one another.
  EXPECT_EQ(error_of("[{\"a\": 1, \"b\": 2},\n {\"a\": 1, \"a\": 2}]"),
            "t.json:2:11: repeated key \"a\"");
  // The second object matches both keys of the first before it repeats one, so the fault lies past
  // the point where the expected keys are used up. Columns restart at 1 after the newline, which
  // puts the second "b" at column 19.
  EXPECT_EQ(error_of("[{\"a\": 1, \"b\": 2},\n {\"a\": 1, \"b\": 2, \"b\": 3}]"),
            "t.json:2:19: repeated key \"b\"");
  // The key "a" is acceptable until "$class" follows it. The error then points back to "a" at
  // column 13, so the position of an earlier key must still be known at that moment.
  EXPECT_EQ(error_of("[{\"a\": 1}, {\"a\": 1, \"$class\": \"int8\"}]"),
            "t.json:1:13: unexpected key \"a\" beside \"$class\" (only \"value\" may go with it)");
  // Enough keys to repeat one far from its first use. On the second line a space and a brace take
  // columns 1 and 2, so the keys start at column 3 and the repeated "k3" stands at 3 plus the
  // length of the twenty before it.
  std::string twenty_keys;
  for (int k = 0; k < 20; ++k)
    twenty_keys += "\"k" + std::to_string(k) + "\": " + std::to_string(k) + ", ";
  EXPECT_EQ(error_of("[{" + twenty_keys + "\"z\": 0},\n {" + twenty_keys + "\"k3\": 1}]"),
            "t.json:2:" + std::to_string(3 + twenty_keys.size()) + ": repeated key \"k3\"");
}

// Large arrays of objects grow by what the rest of the text can hold; the rows that come
// need not be like the first ones.
TEST(json_test, large_arrays_of_objects_keep_every_row) {
  std::string rows = "[";
  // A quarter of the rows are long and the rest short, so an estimate of the row count based on
  // the early rows falls well below 100000 and the storage has to grow again without losing what
  // it already holds.
  const std::size_t n = 100000;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) rows += ",";
    // Long rows first, then short ones: more rows than the first ones promise.
    if (i < n / 4)
      rows += "{\"name\": \"row_" + std::to_string(i) + "_of_the_first_quarter\", \"n\": " +
              std::to_string(i) + "}";
    else
      rows += "{\"name\": \"r\", \"n\": " + std::to_string(i) + "}";
  }
  rows += "]";
  ArrayPtr a = parse(rows);
  // Size and field count are asserted rather than expected, because the reads below use indexes
  // and field names that exist only if both are right.
  ASSERT_EQ(vorlan::dims(a.get()), (Dims{1, n}));
  ASSERT_EQ(vorlan::field_count(a.get()), 2u);
  // The rows looked at are the first and last of the long ones and the first and last of the short
  // ones, where a slip in growing or moving rows would show.
  for (std::size_t i : {std::size_t{0}, n / 4 - 1, n / 4, n - 1}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(vorlan::element(vorlan::field(a.get(), i, "n"), 0), static_cast<double>(i));
  }
  EXPECT_EQ(vorlan::text(vorlan::field(a.get(), n - 1, "name")), "r");
  EXPECT_EQ(vorlan::text(vorlan::field(a.get(), 0, "name")), "row_0_of_the_first_quarter");
}

// n objects, each with a key of its own: a structure array of n x n slots, n of them given.
std::string objects_with_distinct_keys(std::size_t n) {
  // For n = 2 the result is [{"k0": 0}, {"k1": 1}]. The text grows about in step with n, but the
  // slots grow with its square, which is what makes a small document ask for a great many empty
  // arrays.
  std::string out = "[";
  for (std::size_t k = 0; k < n; ++k)
    out += (k ? ", {\"k" : "{\"k") + std::to_string(k) + "\": " + std::to_string(k) + "}";
  return out + "]";
}

// Every slot that no key fills holds an array of its own, made out of nothing: they are
// counted as the value notation counts the arrays that cell() and struct() make.
TEST(json_test, fields_that_objects_leave_out_are_limited_as_the_notation_limits_made_arrays) {
  const std::string too_large =
      "value too large: objects in arrays may leave out at most 131072 keys in all, each an "
      "empty field of the structure array";
  // With 300 objects, 300 x 299 = 89700 slots are left out, below the limit of 131072; with 400
  // there are 400 x 399 = 159600, above it. The accepted case is checked at both a filled slot and
  // a left-out one.
  ArrayPtr a = parse(objects_with_distinct_keys(300)); // 300 x 299 left out
  EXPECT_EQ(vorlan::dims(a.get()), (Dims{1, 300}));
  EXPECT_EQ(vorlan::field_count(a.get()), 300u);
  EXPECT_EQ(vorlan::element(vorlan::field(a.get(), 299, "k299"), 0), 299.0);
  EXPECT_TRUE(vorlan::is_empty(vorlan::field(a.get(), 299, "k0")));

  // Objects with the same keys leave nothing out, however many.
  std::string same_keys = "[" + repeat("{\"a\": 1, \"b\": [1, 2]}, ", 69999) +
                          "{\"b\": 2, \"a\": 3}]";
  // There are 70000 objects, and the last one gives its keys in the other order. Both keys are
  // present in each object, so nothing counts towards the limit.
  EXPECT_EQ(vorlan::dims(parse(same_keys).get()), (Dims{1, 70000}));

  // The error points to the opening bracket of the array that goes over the limit, not to the
  // object that tips it. In the last case each array alone would pass, but together they leave out
  // 2 x 89700 = 179400 keys, so the count must carry on from one array to the next and the second
  // is named.
  const MapCase refused[] = {
      {"{\"rows\":\n  " + objects_with_distinct_keys(400) + "}", "t.json:2:3: " + too_large},
      {objects_with_distinct_keys(8000), "t.json:1:1: " + too_large},
      // The limit holds for the whole document: two arrays of 300 are too many.
      {"[" + objects_with_distinct_keys(300) + ",\n " + objects_with_distinct_keys(300) + "]",
       "t.json:2:2: " + too_large},
  };
  for (const MapCase &c : refused) EXPECT_EQ(error_of(c.json), c.expected);
}

TEST(json_test, class_objects_convert_their_value) {
  expect_maps({
      {"{\"$class\": \"int8\", \"value\": [300, -1.5, 2.5]}", "int8([127 -2 3])"},
      {"{\"$class\": \"uint8\", \"value\": -3}", "uint8(0)"},
      {"{\"$class\": \"int16\", \"value\": [[1, 2], [3, 4]]}", "int16([1 2; 3 4])"},
      {"{\"$class\": \"uint16\", \"value\": 70000}", "uint16(65535)"},
      {"{\"$class\": \"int32\", \"value\": \"hi\"}", "int32([104 105])"},
      {"{\"$class\": \"uint32\", \"value\": true}", "uint32(1)"},
      {"{\"$class\": \"int64\", \"value\": null}", "int64([])"},
      {"{\"$class\": \"uint64\", \"value\": []}", "uint64([])"},
      {"{\"$class\": \"single\", \"value\": 0.1}", "single(0.1)"},
      {"{\"$class\": \"logical\", \"value\": [1, 0, 2]}", "[true false true]"},
      {"{\"$class\": \"sparse\", \"value\": [[1, 0], [0, 2]]}", "sparse([1 0; 0 2])"},
      {"{\"$class\": \"sparse\", \"value\": [true, false]}", "sparse([1 0])"},
      {"{\"value\": [1, 2], \"$class\": \"int8\"}", "int8([1 2])"},
      {"{\"\\u0024class\": \"int8\", \"value\": 1}", "int8(1)"},
      {"{\"$class\": \"int16\", \"value\": {\"$class\": \"logical\", \"value\": [1, 0]}}",
       "int16([1 0])"},
      {"{\"a\": {\"$class\": \"uint8\", \"value\": [1, 2]}}", "struct('a', uint8([1 2]))"},
      {"[{\"$class\": \"int8\", \"value\": 1}, {\"$class\": \"int8\", \"value\": 2}]",
       "{int8(1), int8(2)}"},
      {"[{\"$class\": \"int8\", \"value\": 1}, {\"a\": 1}]", "{int8(1), struct('a', 1)}"},
  });
}

TEST(json_test, class_cell_reads_an_array_element_by_element) {
  // The class switches off merging for the outer array only: [1, 2] gives two cells, but in [[1,
  // 2], [3, 4]] each inner array is still a row of numbers. An empty array gives an empty cell {}
  // where plain JSON would give [].
  expect_maps({
      {"{\"$class\": \"cell\", \"value\": [1, 2]}", "{1, 2}"},
      {"{\"$class\": \"cell\", \"value\": [true, false]}", "{true, false}"},
      {"{\"$class\": \"cell\", \"value\": [[1, 2], [3, 4]]}", "{[1 2], [3 4]}"},
      {"{\"$class\": \"cell\", \"value\": [\"x\"]}", "{'x'}"},
      {"{\"$class\": \"cell\", \"value\": []}", "{}"},
      {"{\"$class\": \"cell\", \"value\": [{\"a\": 1}, {\"b\": 2}]}",
       "{struct('a', 1), struct('b', 2)}"},
      {"{\"$class\": \"cell\", \"value\": [{\"$class\": \"int8\", \"value\": 1}, 2]}",
       "{int8(1), 2}"},
      {"{\"$class\": \"cell\", \"value\": [{\"$class\": \"cell\", \"value\": [1]}]}", "{{1}}"},
  });
}

TEST(json_test, int64_and_uint64_take_whole_numbers_exactly) {
  // 9007199254740993 is 2^53 + 1, which no double can hold; the last row shows it becoming ...992
  // without a class. The digits must therefore reach int64 and uint64 without passing through a
  // double, also inside matrices and when one integer class is nested in another. Numbers outside
  // the range take the nearest limit, so 9223372036854775808 becomes 9223372036854775807 in int64.
  expect_maps({
      {"{\"$class\": \"int64\", \"value\": 9007199254740993}", "int64(9007199254740993)"},
      {"{\"$class\": \"int64\", \"value\": [9223372036854775807, -9223372036854775808]}",
       "int64([9223372036854775807 -9223372036854775808])"},
      {"{\"$class\": \"int64\", \"value\": [[9007199254740993, 1], [2, -9007199254740995]]}",
       "int64([9007199254740993 1; 2 -9007199254740995])"},
      {"{\"$class\": \"uint64\", \"value\": 18446744073709551615}", "uint64(18446744073709551615)"},
      {"{\"$class\": \"int64\", \"value\": 9223372036854775808}", "int64(9223372036854775807)"},
      {"{\"$class\": \"int64\", \"value\": -9223372036854775809}", "int64(-9223372036854775808)"},
      {"{\"$class\": \"uint64\", \"value\": -9007199254740993}", "uint64(0)"},
      // From one integer class to another, exactly and saturated.
      {"{\"$class\": \"uint64\", \"value\": "
       "{\"$class\": \"int64\", \"value\": [9223372036854775807, 1]}}",
       "uint64([9223372036854775807 1])"},
      {"{\"$class\": \"int64\", \"value\": "
       "{\"$class\": \"uint64\", \"value\": [9007199254740993, 18446744073709551615]}}",
       "int64([9007199254740993 9223372036854775807])"},
      {"{\"$class\": \"uint8\", \"value\": "
       "{\"$class\": \"int64\", \"value\": [-9007199254740993, 9007199254740993]}}",
       "uint8([0 255])"},
      // Without "$class", a double.
      {"9007199254740993", "9007199254740992"},
  });
}

// A byte that is not UTF-8 is found wherever it is in a string of any length, in a key
// as in a value (the check looks at several bytes at a time).
TEST(json_test, a_bad_byte_is_found_at_every_place_of_strings_of_every_length) {
  for (std::size_t length = 1; length <= 20; ++length)
    for (std::size_t at = 0; at < length; ++at) {
      std::string text(length, 'a');
      // The byte 0xFF occurs in no valid UTF-8 sequence, so it is wrong wherever it stands, and
      // its neighbours are plain ASCII that cannot be blamed in its place.
      text[at] = '\xFF';
      // Columns start at 1 and the opening quote takes the first, so the byte at index 0 is in
      // column 2. As a key the string also has a brace before it, which moves each column on by
      // one.
      const std::string where = "t.json:1:" + std::to_string(at + 2) + ": invalid UTF-8 in a string";
      EXPECT_EQ(error_of("\"" + text + "\""), where) << length << " " << at;
      EXPECT_EQ(error_of("{\"" + text + "\": 1}"), "t.json:1:" + std::to_string(at + 3) + ": invalid UTF-8 in a string")
          << length << " " << at;
    }
}

TEST(json_test, bad_documents_name_file_line_column_and_the_fault) {
  std::string many_keys;
  // Forty different keys come before the repeated "k7", so it must be found among many. The brace
  // takes column 1 and the keys start at column 2, hence the size plus 2 in the expected position.
  for (int k = 0; k < 40; ++k) many_keys += "\"k" + std::to_string(k) + "\": 1, ";
  // Where an error points depends on its kind: an unterminated string to its opening quote, a bad
  // escape to its backslash, a number out of range to its first character, a missing digit to the
  // place where it should be. Columns count bytes: the four-byte character in the late UTF-8 row
  // fills columns 19 to 22, so the broken sequence after it is at 23. Texts holding a NUL are
  // built with an explicit length, since a literal alone would end there.
  const MapCase cases[] = {
      {"", "t.json:1:1: expected a value"},
      {"  \n  ", "t.json:2:3: expected a value"},
      {"[1,]", "t.json:1:4: expected a value"},
      {"[1, /* note */ 2]", "t.json:1:5: expected a value"},
      {"[1] // note", "t.json:1:5: expected the end of the input after the value"},
      {"[1]\n]", "t.json:2:1: expected the end of the input after the value"},
      {std::string("[1]\0", 4), "t.json:1:4: expected the end of the input after the value"},
      {"[1 2]", "t.json:1:4: expected ',' or ']'"},
      {"[01]", "t.json:1:3: expected ',' or ']'"},
      {"{\"a\": 1 \"b\": 2}", "t.json:1:9: expected ',' or '}'"},
      {"{\"a\": 1,}", "t.json:1:9: expected a key in double quotes"},
      {"{'a': 1}", "t.json:1:2: expected a key in double quotes"},
      {"{\"a\" 1}", "t.json:1:6: expected ':' after the key"},
      {"[1,\r\n 2,\r\n tru]", "t.json:3:2: unknown name 'tru'"},
      {"[NaN]", "t.json:1:2: unknown name 'NaN'"},
      {"-Infinity", "t.json:1:2: unknown name 'Infinity'"},
      {"[-]", "t.json:1:3: expected a digit after '-'"},
      {"1.", "t.json:1:3: expected a digit after the decimal point"},
      {"1e+", "t.json:1:4: expected a digit in the exponent"},
      {"[0, 1e400]", "t.json:1:5: number too large for a double"},
      {"1.8e308", "t.json:1:1: number too large for a double"},
      {"[\"abc", "t.json:1:2: unterminated string: no closing '\"'"},
      {"\"ab\\", "t.json:1:1: unterminated string: no closing '\"'"},
      {"{\"a\": \"x\n\"}",
       "t.json:1:9: unescaped control character 0x0A in a string (write it as an escape "
       "such as \\n or \\u0000)"},
      {std::string("[\"a\0\"]", 6),
       "t.json:1:4: unescaped control character 0x00 in a string (write it as an escape "
       "such as \\n or \\u0000)"},
      {"\"a\\x\"", "t.json:1:3: invalid escape '\\x'"},
      {"\"\\u12G4\"", "t.json:1:2: expected four hexadecimal digits after \\u"},
      {"\"\\uD800\"", "t.json:1:2: unpaired surrogate in a \\u escape"},
      {"\"ok \\uDC00\"", "t.json:1:5: unpaired surrogate in a \\u escape"},
      {"{\"\\ud83d\\ude00 \\\\uDC00 \\uDFFF\": 1}",
       "t.json:1:24: unpaired surrogate in a \\u escape"},
      {"\"\xC3\x28\"", "t.json:1:2: invalid UTF-8 in a string"},
      {"[\"ok\", \"\xED\xA0\x80\"]", "t.json:1:9: invalid UTF-8 in a string"},
      {"\"\xC0\xAF\"", "t.json:1:2: invalid UTF-8 in a string"},
      {"\"\xF4\x90\x80\x80\"", "t.json:1:2: invalid UTF-8 in a string"},
      // Bytes that are not UTF-8 come first, before a later fault of their string, and
      // after the escapes before them; in keys as in values.
      {"\"a\xE2\x01\"", "t.json:1:3: invalid UTF-8 in a string"},
      {"\"\xE2\\q\"", "t.json:1:2: invalid UTF-8 in a string"},
      {"[\"ab\xF0\x9F", "t.json:1:5: invalid UTF-8 in a string"},
      {std::string("\"\xC3\0\"", 4), "t.json:1:2: invalid UTF-8 in a string"},
      {"\"\\u00e9\\n\xFF\\u12\"", "t.json:1:10: invalid UTF-8 in a string"},
      {"\"\\udc00\xFF\"", "t.json:1:8: invalid UTF-8 in a string"},
      {"{\"k\": 1, \"\xC3\": 2}", "t.json:1:11: invalid UTF-8 in a string"},
      {"[{\"a\": 1}, {\"a\": \"\xF0\x9F\x98\x80\xE2\x82\"}]", "t.json:1:23: invalid UTF-8 in a string"},
      {"\xE9", "t.json:1:1: expected a value"},
      {"{\"a\": 1,\n \"a\": 2}", "t.json:2:2: repeated key \"a\""},
      {"[{\"k\": 1}, {\"k\": 1, \"k\": 2}]", "t.json:1:21: repeated key \"k\""},
      {"{" + many_keys + "\"k7\": 2}",
       "t.json:1:" + std::to_string(many_keys.size() + 2) + ": repeated key \"k7\""},
      {"{\"$class\": \"int9\", \"value\": 1}",
       "t.json:1:12: unknown class \"int9\" in \"$class\" (expected int8, uint8, int16, "
       "uint16, int32, uint32, int64, uint64, single, logical, sparse or cell)"},
      {"{\"$class\": \"double\", \"value\": 1}",
       "t.json:1:12: unknown class \"double\" in \"$class\" (expected int8, uint8, int16, "
       "uint16, int32, uint32, int64, uint64, single, logical, sparse or cell)"},
      {"{\"$class\": [\"int8\"], \"value\": 1}",
       "t.json:1:12: \"$class\" must be a string naming a class"},
      {"{\"$class\": \"int8\", \"value\": 1, \"unit\": \"m\"}",
       "t.json:1:32: unexpected key \"unit\" beside \"$class\" (only \"value\" may go with it)"},
      {"{\"unit\": \"m\", \"$class\": \"int8\", \"value\": 1}",
       "t.json:1:2: unexpected key \"unit\" beside \"$class\" (only \"value\" may go with it)"},
      {"[1, {\"$class\": \"int8\"}]", "t.json:1:5: \"$class\" without \"value\""},
      {"{\"$class\": \"int8\", \"value\": [\"a\", 1]}",
       "t.json:1:29: \"$class\": \"int8\" needs numbers, true/false or a string as \"value\", "
       "not a 1x2 cell array"},
      {"{\"$class\": \"uint8\", \"value\": {\"a\": 1}}",
       "t.json:1:30: \"$class\": \"uint8\" needs numbers, true/false or a string as \"value\", "
       "not a 1x1 structure"},
      {"{\"$class\": \"sparse\", \"value\": \"ab\"}",
       "t.json:1:31: \"$class\": \"sparse\" needs numbers or true/false as \"value\", not a "
       "string"},
      {"{\"$class\": \"cell\", \"value\": \"ab\"}",
       "t.json:1:29: \"$class\": \"cell\" needs an array as \"value\""},
      {"{\"$class\": \"cell\", \"value\": 7}",
       "t.json:1:29: \"$class\": \"cell\" needs an array as \"value\""},
  };
  for (const MapCase &c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(error_of(c.json), c.expected);
  }
}

TEST(json_test, errors_carry_source_line_and_column) {
  try {
    // The x stands after eight spaces on the third line, hence column 9. The parser is called
    // directly because the parts of the exception are needed, and error_of() keeps only its joined
    // text.
    vorlan::parse_json("{\n  \"a\": [1,\n        x]}", "data/cov.json");
    FAIL() << "no error";
  } catch (const vorlan::NotationError &e) {
    EXPECT_EQ(e.source(), "data/cov.json");
    EXPECT_EQ(e.line(), 3u);
    EXPECT_EQ(e.column(), 9u);
    // The message leaves out the position; what() puts source, line and column in front of it.
    EXPECT_EQ(e.message(), "unknown name 'x'");
    EXPECT_STREQ(e.what(), "data/cov.json:3:9: unknown name 'x'");
  }
}

TEST(json_test, reads_exactly_the_given_text) {
  // The characters after each view would change the result if they were read: the 9 would be a
  // fault after the value, and the ] would close an array that the four-character view leaves
  // open. The end must come from the length of the view, not from the memory behind it.
  std::string buffer = "[1,2]9";
  EXPECT_EQ(vorlan::to_notation(vorlan::parse_json(std::string_view(buffer).substr(0, 5)).get()),
            "[1 2]");
  EXPECT_EQ(error_of(std::string_view(buffer).substr(0, 4)), "t.json:1:5: expected ',' or ']'");
}

// Depth of cells, structures and their first elements.
std::size_t depth_of(const vxArray *a) {
  // The count starts at 1 for the array itself and rises with each step inwards, so {{[]}} has
  // depth 3. An empty cell, a structure without fields or any other class ends the walk. A loop is
  // used, so deep values cost no call stack.
  std::size_t depth = 1;
  for (;;) {
    ClassId id = vorlan::class_of(a);
    if (id == ClassId::Cell && vorlan::numel(a) > 0) {
      a = vorlan::cell(a, 0);
    } else if (id == ClassId::Struct && vorlan::field_count(a) > 0) {
      a = vorlan::field(a, 0, vorlan::field_name(a, 0));
    } else {
      return depth;
    }
    ++depth;
  }
}

TEST(json_test, nesting_up_to_1000_levels_is_read_and_deeper_is_an_error) {
  ArrayPtr arrays = parse(repeat("[", 1000) + repeat("]", 1000));
  EXPECT_EQ(depth_of(arrays.get()), 1000u); // 999 cells around []
  // The innermost {} is itself a level, so 999 objects around it make exactly 1000.
  ArrayPtr objects = parse(repeat("{\"a\":", 999) + "{}" + repeat("}", 999));
  EXPECT_EQ(depth_of(objects.get()), 1000u);

  // The position is that of the first bracket or brace beyond the limit. With {"a": taking five
  // characters per level, level 1001 opens at 1000 x 5 + 1 = 5001. With [{"a": taking six
  // characters for two levels, it opens at 500 x 6 + 1 = 3001, so arrays and objects share one
  // count.
  EXPECT_EQ(error_of(repeat("[", 1001) + repeat("]", 1001)),
            "t.json:1:1001: nesting deeper than 1000 levels");
  EXPECT_EQ(error_of(repeat("{\"a\":", 1001)), "t.json:1:5001: nesting deeper than 1000 levels");
  EXPECT_EQ(error_of(repeat("[{\"a\":", 600)), "t.json:1:3001: nesting deeper than 1000 levels");
  // The text never closes its brackets, yet the error is about depth: reading stops at level 1001
  // and does not reach the end of the input.
  EXPECT_EQ(error_of(repeat("[", 100000)), "t.json:1:1001: nesting deeper than 1000 levels");
  EXPECT_EQ(error_of(repeat("[", 100000) + repeat("]", 100000)),
            "t.json:1:1001: nesting deeper than 1000 levels");
}

// Comparing bytes tells -0.0 from 0.0, which == treats as equal; the case "-1e-400" depends on it.
bool same_double(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

double number(std::string_view json) {
  ArrayPtr a = parse(json);
  EXPECT_EQ(vorlan::class_of(a.get()), ClassId::Double);
  EXPECT_EQ(vorlan::numel(a.get()), 1u);
  return vorlan::element(a.get(), 0);
}

TEST(json_test, numbers_read_as_the_nearest_double) {
  struct Case {
    const char *json;
    double expected;
  };
  // Several rows sit at or beside the midpoint between two doubles. 9007199254740993 and
  // 9007199254740995 are exact ties and go to the even neighbour, one down and one up. The long
  // decimal ending in 3125 is exactly 1 + 2^-53 and ties to 1.0; a last digit one higher must give
  // the next double. Values too small for a double become zero with their sign, without an error.
  const Case cases[] = {
      {"0.1", 0.1},
      {"0.30000000000000004", 0.1 + 0.2},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"2.2250738585072014e-308", 2.2250738585072014e-308},
      {"2.2250738585072011e-308", 0x0.fffffffffffffp-1022},
      {"4.9406564584124654e-324", 0x1p-1074},
      {"3e-324", 0x1p-1074},
      {"2.4703282292062328e-324", 0x1p-1074},
      {"2.4703282292062327e-324", 0.0},
      {"1e-324", 0.0},
      {"1e-325", 0.0},
      {"-1e-400", -0.0},
      {"9007199254740993", 9007199254740992.0},
      {"9007199254740995", 9007199254740996.0},
      {"123456789012345678901234567890", 1.2345678901234568e29},
      {"1.00000000000000011102230246251565404236316680908203125", 1.0},
      {"1.00000000000000011102230246251565404236316680908203126", 1.0000000000000002},
      {"0.000001e6", 1.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_TRUE(same_double(number(c.json), c.expected)) << number(c.json);
  }
}

TEST(json_test, seventeen_significant_digits_round_trip_exactly) {
  // The fixed seed gives the same numbers on each run, so a failure can be repeated.
  std::mt19937_64 random(20240607);
  std::string json = "[";
  std::vector<double> written;
  while (written.size() < 20000) {
    // Random bit patterns spread over all exponents and both signs, subnormal numbers included,
    // which random decimal values would hardly reach. Patterns for infinities and NaN are skipped
    // because JSON has no way to write them.
    std::uint64_t bits = random();
    double x;
    std::memcpy(&x, &bits, sizeof x);
    if (!std::isfinite(x)) continue;
    char text[40];
    // A precision of 16 counts digits after the point, so with the one before it there are 17,
    // enough to identify any double. std::to_chars writes no terminating NUL, so the end pointer
    // is what bounds the append below.
    auto end = std::to_chars(text, text + sizeof text, x, std::chars_format::scientific, 16).ptr;
    if (!written.empty()) json += ',';
    json.append(text, end);
    written.push_back(x);
  }
  json += "]";
  ArrayPtr a = parse(json);
  // The loop below indexes the array by the count of numbers written, so a different size must
  // stop the test first.
  ASSERT_EQ(vorlan::numel(a.get()), written.size());
  for (std::size_t i = 0; i < written.size(); ++i)
    ASSERT_TRUE(same_double(vorlan::element(a.get(), i), written[i])) << i << ": " << written[i];
}

TEST(json_test, numbers_ignore_a_locale_with_a_decimal_comma) {
  // The optional lets the locale end before the scope does. It has to be active while the text is
  // parsed, but the checks and their failure output should run under the normal one.
  std::optional<DecimalCommaLocale> comma(std::in_place);
  if (!comma->active()) GTEST_SKIP() << "no de_DE locale with a decimal comma installed";
  ArrayPtr a = parse("[0.5, 1e-7, -2.25E+2]");
  comma.reset(); // back to the process's locale
  ASSERT_EQ(vorlan::numel(a.get()), 3u);
  EXPECT_EQ(vorlan::element(a.get(), 0), 0.5);
  EXPECT_EQ(vorlan::element(a.get(), 1), 1e-7);
  EXPECT_EQ(vorlan::element(a.get(), 2), -225.0);
}

// The texts read as a std::string go through a quicker reader that gives up where it
// stops being sure (escapes past the simple ones, numbers out of the plain, faults),
// then RapidJSON's reader takes the text from the start. parse() checks that both ways
// agree; these texts sit at each place the quicker one decides.
TEST(json_test, the_quicker_reader_of_strings_agrees_with_the_reader_of_views) {
  // No results are listed, since only agreement matters: parse() compares values and error texts
  // alike. Among the numbers are 18446744073709551616, one more than an unsigned 64-bit integer
  // holds, and exponents such as -6660566053 that do not fit in 32 bits. Raw literals keep JSON
  // backslashes as written; texts that need real control bytes or broken UTF-8 use ordinary
  // literals.
  std::vector<std::string> texts = {
      // escapes it takes, and those it leaves
      R"(["a\"b\\c\/d\b\f\n\r\t", "\/"])", R"({"k\ney": 1, "\t": "\\"})", R"(["\u00e9", "x\u0041"])",
      R"(["\x"])",
      // \u escapes: every length of UTF-8, surrogate pairs, lone and broken ones
      R"(["\u0041\u00e9\u00E9\u20AC\uFFFF\uE000", "\uD83D\uDE00", "\ud83d\ude00x", "a\u0000b"])",
      R"({"\u00e9": 1, "k\uD83D\uDE00": 2})", R"(["\uDE00"])", R"(["\uD83D"])", R"(["\uD83Dx"])",
      R"(["\uD83D\u0041"])", R"(["\uD83D\uDBFF"])", R"(["\u12"])", R"(["\u12G4"])", R"(["\u)",
      R"(["\uD83D\u)", R"(["\uD7FF\uD800\uDC00"])",
      R"(["\)", R"({"a\": 1})", "[\"tab\there\"]",
      // numbers at the edges of the plain ones
      "[-0, 0.5e-3, 1E+308, 1e308, 9e308, 1e309, 1e-999, 1e-1000, 2.5E3]",
      "[123456789012345678, 1234567890123456789, -999999999999999999, 18446744073709551616]",
      "[6e-6660566053]", "[1e99999999999]", "[01]", "[1.]", "[-]", "[1e]", "[1e+]", "[.5]", "[+1]",
      "[1.5e07]", "-",
      // words, blanks and what follows the value
      "[true, false, null]", "[tru]", "[nul]", "[falsey]", " \t\r\n[ 1 , 2 ]\r\n ", "", "   ",
      "{} x", "[1] ", std::string("[1]\0", 4), std::string("[\"a\0b\"]", 7), "[1,]", "{,}",
      "{\"a\" 1}", "{\"a\":}", "{\"a\":1,}", "{\"a\":1 \"b\":2}", "[1 2]", "{1:2}", "\xEF\xBB\xBF[1]",
      // UTF-8 in values and keys
      "[\"\xC3\xA9t\xC3\xA9\"]", "[\"a\xFF\"]", "{\"\xFFk\": 1}", "[\"\xED\xA0\x80\"]",
      // repeated keys, objects that follow the first's keys and those that do not
      R"({"a": 1, "a": 2})", R"([{"a": 1, "b": "x"}, {"a": 2, "b": "y"}, {"b": "z"}])",
      // texts and nulls, and faults after them
      R"([null, "a", "\u00e9", null])", R"([null, "a", nul])", R"(["a", null,])", R"(["a\x", null])",
      R"([null, "\uD83D"])", R"({"m": [null, "a"], "m": 1})",
  };
  // Strings on both sides of 16-byte steps, ending in a quote, a backslash, a control
  // character or the end of the text.
  for (std::size_t n : {0, 1, 14, 15, 16, 17, 31, 32, 33, 47, 48})
    for (const char *end : {"\"]", "\\n\"]", "\x01\"]", ""})
      texts.push_back("[\"" + std::string(n, 'a') + end);
  // The nesting limit must fall at the same level in both readers: 999 and 1000 arrays are within
  // it, 1001 objects are beyond it.
  texts.push_back(repeat("[", 999) + repeat("]", 999));
  texts.push_back(repeat("[", 1000) + repeat("]", 1000));
  texts.push_back(repeat("{\"a\":", 1001) + "1" + repeat("}", 1001));
  for (const std::string &text : texts) {
    SCOPED_TRACE(text.substr(0, 80));
    try {
      // The comparison happens inside parse(), so its result is dropped. Many of the texts are
      // faulty and their NotationError is expected here; an exception of any other type still
      // fails the test.
      parse(text);
    } catch (const vorlan::NotationError &) {
    }
  }
}

} // namespace
