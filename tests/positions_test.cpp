// Where the readers say the arrays of a value begin, when asked: the value notation and
// JSON alike, through cells, fields, copies that struct() makes and "$class" values.
#include "vorlan/positions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readers/json.h"
#include "vorlan/array.h"
#include "vorlan/notation.h"

namespace {

struct PlaceCase {
  const char *name;
  bool json;
  std::string text;
  // Steps from the value to an array inside it: "2" is cell 2 (0-based), "f" field f of
  // element 0, "3:f" field f of element 3.
  std::vector<std::string> steps;
  const char *place; // "LINE:COL", or "" for an array that begins nowhere of its own
};

void PrintTo(const PlaceCase &c, std::ostream *out) { *out << c.name; }

const vxArray *step(const vxArray *a, const std::string &s) {
  if (a == nullptr) return nullptr;
  if (s.find_first_not_of("0123456789") == std::string::npos) return vorlan::cell(a, std::stoul(s));
  const std::size_t colon = s.find(':');
  if (colon == std::string::npos) return vorlan::field(a, 0, s);
  return vorlan::field(a, std::stoul(s.substr(0, colon)), s.substr(colon + 1));
}

const PlaceCase CASES[] = {
    {"notation_template_and_its_cells", false, "{'$a', 'b'}", {}, "1:1"},
    {"notation_cell", false, "{'$a', 'b'}", {"1"}, "1:8"},
    {"notation_cell_on_a_continued_line", false, "{'$a', ...\n  {'ForEach', '#x'}}", {"1", "1"}, "2:15"},
    {"notation_line_break_of_crlf", false, "{'a', ...\r\n 'b'}", {"1"}, "2:2"},
    {"notation_after_a_byte_order_mark", false, "\xEF\xBB\xBF{'a'}", {"0"}, "1:5"},
    {"notation_field_of_options", false, "struct('imageDir', 5, ...\n  'table', 'x')", {"table"}, "2:12"},
    {"notation_field_that_is_no_cell", false, "struct('imageDir', 5, 'table', 'x')", {"imageDir"}, "1:20"},
    {"notation_spread_cell_of_struct", false, "struct('n', {'a', 'b'})", {"1:n"}, "1:19"},
    {"notation_copy_of_a_cell_value_in_each_element", false, "struct('k', {1, 2}, 'c', {{'x', 'y'}})",
     {"1:c", "1"}, "1:33"},
    {"notation_cell_inside_a_struct_inside_a_cell", false, "{struct('t', {{'u', {'v'}}})}", {"0", "t", "1", "0"},
     "1:22"},
    {"json_template_and_its_cells", true, R"(["$a", ["ForEach", "#x"]])", {"1", "1"}, "1:20"},
    {"json_field_on_a_later_line", true, "{\"a\": 1,\n \"b\": [\"x\", null]}", {"b", "1"}, "2:13"},
    {"json_member_of_an_object_of_a_list", true, R"([{"n": "a"}, {"n": "b", "m": 2}])", {"1:m"}, "1:30"},
    {"json_member_left_out_begins_nowhere", true, R"([{"n": "a"}, {"n": "b", "m": 2}])", {"0:m"}, ""},
    {"json_cell_of_a_class_cell", true, R"({"$class": "cell", "value": [1, "x"]})", {"1"}, "1:33"},
    {"json_field_with_an_escaped_key", true, R"({"a\u00e9": ["x"], "b": ["y"]})", {"a\xC3\xA9", "0"}, "1:14"},
    {"json_after_a_byte_order_mark", true, "\xEF\xBB\xBF[\"a\", \"b\"]", {"1"}, "1:10"},
    {"json_text_with_escapes_before_the_next", true, R"(["a\"b", "c"])", {"1"}, "1:10"},
};

class ReaderPlaces : public testing::TestWithParam<PlaceCase> {};

TEST_P(ReaderPlaces, are_where_the_array_begins) {
  const PlaceCase &c = GetParam();
  vorlan::SourcePositions positions;
  const vorlan::ArrayPtr value = c.json ? vorlan::parse_json(c.text, "t", &positions)
                                        : vorlan::parse_notation(c.text, "t", &positions);
  const vxArray *a = value.get();
  for (const std::string &s : c.steps) a = step(a, s);
  ASSERT_NE(a, nullptr);
  const std::optional<std::size_t> offset = positions.offset(a);
  std::string place;
  if (offset) {
    const vorlan::SourcePositions::LineColumn at = positions.line_column(*offset);
    place = std::to_string(at.line) + ":" + std::to_string(at.column);
  }
  EXPECT_EQ(place, c.place);
  // The same for a text held in a std::string, as the command reads JSON.
  if (c.json) {
    vorlan::SourcePositions again;
    const vorlan::ArrayPtr same = vorlan::parse_json_string(c.text, "t", &again);
    const vxArray *b = same.get();
    for (const std::string &s : c.steps) b = step(b, s);
    EXPECT_EQ(again.offset(b), offset);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReaderPlaces, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<PlaceCase> &info) { return info.param.name; });

TEST(positions_test, the_line_of_a_place_is_shown_without_its_line_break) {
  vorlan::SourcePositions positions;
  const vorlan::ArrayPtr value = vorlan::parse_notation("{'a', ...\r\n 'b', ...\n 'c'}", "t.vl", &positions);
  EXPECT_EQ(positions.source(), "t.vl");
  EXPECT_EQ(positions.line_at(*positions.offset(vorlan::cell(value.get(), 0))), "{'a', ...");
  EXPECT_EQ(positions.line_at(*positions.offset(vorlan::cell(value.get(), 1))), " 'b', ...");
  EXPECT_EQ(positions.line_at(*positions.offset(vorlan::cell(value.get(), 2))), " 'c'}");
}

TEST(positions_test, a_text_that_cannot_be_read_leaves_no_places) {
  for (const bool json : {false, true}) {
    vorlan::SourcePositions positions;
    (void)vorlan::parse_notation("{'a'}", "t", &positions);
    ASSERT_FALSE(positions.empty());
    EXPECT_ANY_THROW(json ? (void)vorlan::parse_json("[\"a\", ", "t", &positions)
                          : (void)vorlan::parse_notation("{'a', ", "t", &positions));
    EXPECT_TRUE(positions.empty());
  }
}

// Only arrays of the value are kept: none of those that struct() copied from and let go,
// whose addresses a later array may take.
TEST(positions_test, only_the_arrays_of_the_value_are_kept) {
  vorlan::SourcePositions positions;
  const vorlan::ArrayPtr value =
      vorlan::parse_notation("{struct('a', {{'x', 'y'}}, 'b', {1, 2}), 'z'}", "t", &positions);
  std::size_t arrays = 0;
  std::vector<const vxArray *> work{value.get()};
  while (!work.empty()) {
    const vxArray *a = work.back();
    work.pop_back();
    ++arrays;
    if (vorlan::class_of(a) == vorlan::ClassId::Cell)
      for (std::size_t i = 0; i < vorlan::numel(a); ++i) work.push_back(vorlan::cell(a, i));
    if (vorlan::class_of(a) == vorlan::ClassId::Struct)
      for (std::size_t i = 0; i < vorlan::numel(a); ++i)
        for (std::size_t k = 0; k < vorlan::field_count(a); ++k) work.push_back(vorlan::field_at_index(a, i, k));
  }
  // The template, the structure array, its 2 x 2 fields, the cells of each 'a', and 'z'.
  EXPECT_EQ(arrays, 1u + 1 + 4 + 4 + 1);
  EXPECT_EQ(positions.size(), arrays);
}

} // namespace
