// The mistakes a new author makes in a first template, each planted in a small report
// of `npm pack --json`-like data: html-table check names the place in the file and the
// fix, and a render through the plug-in stops, or warns, at that place.
#include <gtest/gtest.h>

#include <string>

#include "support/command_run.h"

namespace {

// The sizes are picked for the arithmetic in the table: 100/400 and 300/400 both have the integer
// part 0, while multiplying first gives 100*100/400 = 25 and 300*100/400 = 75.
constexpr const char *PACKAGE =
    R"({"name": "pkg", "unpackedSize": 400, "files": [{"path": "a.js", "size": 100}, {"path": "b.js", "size": 300}]})";
// One device has a null inside its mount point array and the other has a path, so a template that
// prints '#mountpoints' meets both.
constexpr const char *BLOCK_DEVICES =
    R"({"blockdevices": [{"name": "sda", "mountpoints": [null]}, {"name": "sda1", "mountpoints": ["/"]}]})";

// The defaults describe a mistake that stops both commands, so a row states only what differs.
// Designated initializers must follow the order in which the fields are declared.
struct Mistake {
  const char *name;
  const char *template_text; // t.vl
  const char *data = PACKAGE; // d.json
  // In the table, 0 goes with no finding or with the quotient warning, 1 with a template that
  // parses but cannot be rendered, and 2 with one that does not parse. A warning alone does not
  // settle it: the construct without dots expects 1.
  int check_status = 1;
  const char *finding = "";   // the first line that check prints ("" for none)
  const char *fix = "";       // a piece of the finding's fix
  int render_status = 1;
  const char *rendered = "";  // a piece of the render's standard error ("" when it must be empty)
};

// Places are line:column counted from 1, and {1}{3} is the path of cell indices. In misspelt_field
// two braces, 'ForEach' and '#files' with their commas and spaces fill columns 1 to 23, so '#pth'
// starts at 24. The C++ text '\\n' is two characters in the template, a backslash and an n, which
// puts the end of unclosed_brace at column 38. Any edit to a template's text or spacing can move
// the places expected in its row.
const Mistake MISTAKES[] = {
    {.name = "misspelt_field",
     .template_text = "{{'ForEach', '#files', '#pth', '\\n'}}",
     .finding = "t.vl:1:24: {1}{3}: the tag '#pth' names a field that the data does not have there",
     .fix = "write '#path'",
     .rendered = "  element:    t.vl:1:24: {1}{3}, '#pth'\n"},
    {.name = "misspelt_function",
     .template_text = "{{'ForEach', '#files', '#path', {'&sprint', '$%d', '#size'}, '\\n'}}",
     .finding = "t.vl:1:34: {1}{4}{3}: the function 'sprint' is neither a report function nor a host function",
     .rendered = "  element:    t.vl:1:33: {1}{4}, {'&sprint', '$%d', '#size'}\n"},
    {.name = "unclosed_brace",
     .template_text = "{{'ForEach', '#files', '#path', '\\n'}",
     .check_status = 2,
     .render_status = 2,
     .rendered = "html-table: t.vl:1:38: expected '}' to close the '{' at 1:1\n"},
    {.name = "missing_dollar",
     .template_text = "{'Total', '#unpackedSize'}",
     .finding = "t.vl:1:2: {1}: the tag 'Total' could not be interpreted (missing $?)",
     .rendered = "  element:    t.vl:1:2: {1}, 'Total'\n"},
    {.name = "quotient_whose_integer_part_is_taken",
     .template_text = "{{'ForEach', '#files', '#path', ...\n  {'Cat', {'%', '#size', '#<unpackedSize', '/', 100, '*'}, '$%'}, '\\n'}}",
     .check_status = 0,
     .finding = "t.vl:2:44: {1}{4}{2}{4}: warning: the quotient of '/' is an operand of '*', which takes its "
                "integer part: 1/4 gives 0 there, not 0.25",
     .fix = "divide last: {'%', '#size', 100, '*', '#<unpackedSize', '/'}",
     .render_status = 0,
     .rendered = "html-table: t.vl:2:44: {1}{4}{2}{4}: warning: the quotient of '/'"},
    {.name = "construct_continued_without_dots",
     .template_text = "{{'ForEach', '#files', '#path',\n  {'%', '#size', 1, '+'}, '#size', '\\n'}}",
     .finding = "t.vl:1:24: {1}: warning: this construct is a cell array of 2 rows of 3 cells, which the plug-in "
                "reads column by column, a cell of each row in turn",
     .fix = "a template continued on the next line needs '...' at the end of the line",
     .rendered = "html-table: t.vl:1:24: {1}: warning: this construct is a cell array of 2 rows"},
    {.name = "equality_written_as_in_other_languages",
     .template_text = "{{'ForEach', '#files', '#path', {'If', {'%', '#size', 100, '=='}, '$small'}, '\\n'}}",
     .finding = "t.vl:1:60: {1}{4}{2}{4}: '==' is not an operator of an expression (they are ! * + - / < > != <= >=): "
                "it is read as a tag and cannot be interpreted",
     .fix = "compare with '!=' and negate it with '!'",
     .rendered = "  element:    t.vl:1:60: {1}{4}{2}{4}, '=='\n"},
    {.name = "field_of_the_enclosing_level",
     .template_text = "{{'ForEach', '#files', '#path', {'%', '#size', 100, '*', '#unpackedSize', '/'}, '\\n'}}",
     .finding = "t.vl:1:58: {1}{4}{5}: the tag '#unpackedSize' names a field that the data does not have there, "
                "but the level around this ForEach has it",
     .fix = "write '#<unpackedSize'",
     .rendered = "  element:    t.vl:1:58: {1}{4}{5}, '#unpackedSize'\n"},
    {.name = "lsblk_disk_without_a_mount_point",
     .template_text = "{{'ForEach', '#blockdevices', '#name', '#mountpoints', '\\n'}}",
     .data = BLOCK_DEVICES,
     .check_status = 0,
     .render_status = 0},
};

// The value interface is added beside the command fixture, since it supplies GetParam() without
// bringing in a second testing::Test base.
class Mistakes : public ht_test::CommandTest, public testing::WithParamInterface<Mistake> {};

// The checks are EXPECT, so a wrong finding from check does not hide what the render did with the
// same two files.
TEST_P(Mistakes, are_named_at_their_place_with_the_fix) {
  const Mistake &m = GetParam();
  write("t.vl", m.template_text);
  write("d.json", m.data);
  const ht_test::Outcome checked = run_in_folder(HT_CLI_PATH, {"check", "t.vl", "--data", "d.json"});
  EXPECT_EQ(checked.status, m.check_status) << checked.out << checked.err;
  // The whole first line must match, not a piece of it. With no newline in the output, find gives
  // npos and substr takes everything, so empty output equals an empty finding.
  EXPECT_EQ(checked.out.substr(0, checked.out.find('\n')), m.finding) << checked.out;
  if (*m.fix != '\0') {
    EXPECT_NE(checked.out.find("    fix: "), std::string::npos) << checked.out;
    // The search starts at the first fix marker, so the same words in the finding itself do not
    // count. If the marker is absent the start is npos, and this check fails too.
    EXPECT_NE(checked.out.find(m.fix, checked.out.find("    fix: ")), std::string::npos) << checked.out;
  }
  // The plug-in runs the same template on the same data.
  const ht_test::Outcome rendered = run_in_folder(HT_CLI_PATH, {"render", "t.vl", "--data", "d.json"});
  EXPECT_EQ(rendered.status, m.render_status) << rendered.err;
  if (*m.rendered == '\0') EXPECT_EQ(rendered.err, "");
  else EXPECT_NE(rendered.err.find(m.rendered), std::string::npos) << rendered.err;
}

// The row's name becomes the end of the test's name, as in
// Planted/Mistakes.are_named_at_their_place_with_the_fix/misspelt_field. It must therefore be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Planted, Mistakes, testing::ValuesIn(MISTAKES),
                         [](const testing::TestParamInfo<Mistake> &info) { return info.param.name; });

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Mistake. Without it, a parameter would be printed as raw bytes.
void PrintTo(const Mistake &m, std::ostream *out) { *out << m.name; }

} // namespace
