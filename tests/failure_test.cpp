// The account of a failed run that the command prints after the plug-in's report, and
// its table of the plug-in's checks: complete, and shown whole in docs/errors.md.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/failure_rules.h"
#include "support/command_run.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file through its stream buffer. A path that cannot be opened gives an empty
// string and no error, so a caller notices a missing file only because its later search or
// comparison fails.
std::string read_file(const fs::path &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A C string literal's text, its escapes decoded.
std::string unescaped(const std::string &literal) {
  std::string text;
  for (std::size_t i = 0; i < literal.size(); ++i) {
    // A backslash that ends the literal has nothing to escape and is kept as it stands; the test
    // also keeps the read of the next character inside the string.
    if (literal[i] != '\\' || i + 1 == literal.size()) {
      text += literal[i];
      continue;
    }
    // Stepping over the escaped character here keeps it from being read again as the start of
    // another escape: backslash, backslash, n gives a backslash and an n, not a line break.
    const char c = literal[++i];
    // Only \n and \t change into another character. Others stand for themselves, which is right
    // for \" and \\, while a hex or octal escape would lose its backslash and keep its digits.
    text += c == 'n' ? '\n' : c == 't' ? '\t' : c;
  }
  return text;
}

// One check, as the pair that identifies it. The sources and the rule table are both turned into
// sets of this type, so that they can be compared in both directions.
struct Check {
  std::string unit; // empty for a template error
  std::string text;
  // Orders by unit, then text, as std::set needs. The same assertion text in two units stays two
  // checks, while one message raised from two files has an empty unit both times and becomes one.
  bool operator<(const Check &other) const {
    return std::tie(unit, text) < std::tie(other.unit, other.text);
  }
};

// Every check of the plug-in's sources: the expression texts of HT_ASSERT, and the
// messages of format_error and format_errorf.
std::set<Check> plugin_checks() {
  std::set<Check> checks;
  // Skips lazily from the macro's opening bracket to the first comma with a string literal after
  // it, so a comma inside the condition, as in f(a, b), is passed over. Excluding the semicolon
  // keeps a match within one statement. Escapes are taken in pairs, so \" does not end the text.
  // The raw string needs its own delimiter because the pattern itself contains a bracket followed
  // by a quote.
  const std::regex assertion(R"re(HT_ASSERT\([^;]*?,\s*"((?:[^"\\]|\\.)*)")re");
  // The optional f covers both function names. The literal must be the first argument; a message
  // passed by name is left to the next pattern.
  const std::regex message(R"re(format_errorf?\(\s*"((?:[^"\\]|\\.)*)")re");
  // Group 1 is the constant's name and group 2 its text. The name is needed because such a
  // constant counts as a check only if the same source passes it to format_errorf as the first
  // argument.
  const std::regex constant(R"re(constexpr const char \*(\w+) = "((?:[^"\\]|\\.)*)";)re");
  for (const char *folder : {"html_table", "html_fcns", "src/utils"}) {
    // Looks at the folder itself, not its subfolders, and throws if the folder does not exist. The
    // order of the entries is unspecified, which does no harm as the results go into a set.
    for (const auto &entry : fs::directory_iterator(fs::path(HT_SOURCE_DIR) / folder)) {
      if (entry.path().extension() != ".cpp") continue;
      const std::string source = read_file(entry.path());
      const std::string unit = std::string(folder) + "/" + entry.path().filename().string();
      // The regex iterators point into source, so it has to be a named string that outlives the
      // loops.
      for (std::sregex_iterator m(source.begin(), source.end(), assertion), end; m != end; ++m)
        checks.insert({unit, unescaped((*m)[1])});
      for (std::sregex_iterator m(source.begin(), source.end(), message), end; m != end; ++m)
        checks.insert({"", unescaped((*m)[1])});
      // Messages kept in a constant, such as the missing field's.
      for (std::sregex_iterator m(source.begin(), source.end(), constant), end; m != end; ++m)
        if (source.find("format_errorf(" + (*m)[1].str()) != std::string::npos)
          checks.insert({"", unescaped((*m)[2])});
    }
  }
  return checks;
}

TEST(failure_rules_test, every_check_of_the_plugin_has_an_entry) {
  const std::set<Check> checks = plugin_checks();
  // With no checks found, the first loop below would compare nothing and pass. This floor ends the
  // test at once when the patterns no longer fit the sources.
  ASSERT_GT(checks.size(), 40u);
  std::set<Check> rules;
  // A null unit marks a template error and becomes the empty string that plugin_checks uses for
  // the same thing; a std::string must not be built from a null pointer.
  for (const FailureRule &rule : FAILURE_RULES) rules.insert({rule.unit != nullptr ? rule.unit : "", rule.text});
  // EXPECT rather than ASSERT, so one run lists all the gaps. A check whose wording changed shows
  // up twice: here under its new text, and in the loop below under its old one.
  for (const Check &check : checks)
    EXPECT_TRUE(rules.contains(check)) << "no entry for " << (check.unit.empty() ? "the message" : check.unit)
                                       << ": " << check.text;
  for (const Check &rule : rules)
    EXPECT_TRUE(checks.contains(rule)) << "an entry for no check: " << rule.unit << ": " << rule.text;
}

// A text as the docs' table shows it: line breaks as \n, bars escaped.
std::string table_text(std::string_view text) {
  std::string shown;
  // A real line break would end the table row and a bare bar would start a new cell. Other
  // characters, backslashes included, pass unchanged.
  for (char c : text) {
    if (c == '\n') shown += "\\n";
    else if (c == '|') shown += "\\|";
    else shown += c;
  }
  return shown;
}

// The row of docs/errors.md's table for a rule. (Built by appending: gcc 12 warns about
// a chain of additions of short texts.)
std::string doc_row(const FailureRule &rule) {
  // The row has three cells: the check, its cause and its remedy. For unit a.cpp and text x == 1
  // the first cell reads `a.cpp`: `x == 1`; a template error has no unit and is shown in double
  // quotes instead.
  std::string row = "| ";
  if (rule.unit != nullptr) {
    row += '`';
    row += rule.unit;
    row += "`: `";
    row += table_text(rule.text);
    row += '`';
  } else {
    row += '"';
    row += table_text(rule.text);
    row += '"';
  }
  if (rule.printed != nullptr) {
    row += ", after the text \"";
    row += table_text(rule.printed);
    row += '"';
  }
  row += " | ";
  row += table_text(rule.cause);
  row += " | ";
  row += table_text(rule.remedy);
  row += " |";
  return row;
}

TEST(failure_rules_test, docs_errors_shows_every_entry) {
  const std::string page = read_file(fs::path(HT_SOURCE_DIR) / "docs" / "errors.md");
  std::string table;
  // Rows are joined in the order of FAILURE_RULES and searched for as one block, so a reordered
  // row, an extra line between rows or a single differing character fails the test.
  for (const FailureRule &rule : FAILURE_RULES) table += doc_row(rule) + "\n";
  EXPECT_NE(page.find(table), std::string::npos) << "docs/errors.md should hold this table:\n" << table;
}

// The command on a template and its data: the account after the plug-in's report.
struct AccountCase {
  // Becomes the last part of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  const char *name;
  const char *template_text;
  const char *data_json;
  // Compared character by character, from the heading line to the final line break.
  const char *account;
};

// CommandTest supplies the test base and the helpers that write files and run the command;
// WithParamInterface adds only GetParam.
class FailureAccount : public ht_test::CommandTest, public testing::WithParamInterface<AccountCase> {};

// The two flags lists differ in length, three texts and one, so the accounts can be seen to
// describe the first element: data(1).flags is 1x3.
constexpr const char *IFACES =
    R"([{"ifname": "lo", "flags": ["LOOPBACK", "UP", "LOWER_UP"]}, {"ifname": "eth0", "flags": ["UP"]}])";

// In the first case, t.vl:1:28 is file, line and column: the inner brace is the 28th character,
// and {1}{4} is the fourth cell of the first cell, both counted from 1. The caret stands under
// that column after a 14-space indent. Templates are raw strings, so '\n' reaches the file as two
// characters and the echoed line expects "\\n". The data line gives way to a function line when a
// host function fails, and the CellFormat case has neither.
const AccountCase ACCOUNT_CASES[] = {
    {"list_of_texts_handed_to_a_host_function", R"({{'ForEach','#.','#ifname',{'&strjoin','#flags','$, '},'\n'}})",
     IFACES,
     "html-table: where and why the run stopped:\n"
     "  element:    t.vl:1:28: {1}{4}, {'&strjoin', '#flags', '$, '}\n"
     "              {{'ForEach','#.','#ifname',{'&strjoin','#flags','$, '},'\\n'}}\n"
     "                                         ^\n"
     "  data:       data(1).flags, a 1x3 cell array of texts\n"
     "  why:        a host function was given a list of texts, which the plug-in cannot hand to the host "
     "(\"Argument type is not valid for a VORLAN function\")\n"
     "  what to do: hand the host the structure that holds the list and name its field: {'&strjoin', s, '$field', "
     "delimiter}; in a ForEach over a list of objects, {'&strjoin', '#.', '$field', delimiter, '@1'} joins the list "
     "of the row's element; here: {'&strjoin', '#.', '$flags', '$, ', '@1'} in a ForEach over the structure array "
     "that holds 'flags'\n"},
    {"object_keyed_by_names_in_a_foreach", R"({{'ForEach','#dependencies','#name','#version','\n'}})",
     R"({"dependencies": {"left-pad": {"version": "1.3.0"}, "lodash": {"version": "4.17.21"}}})",
     "html-table: where and why the run stopped:\n"
     "  element:    t.vl:1:29: {1}{3}, '#name'\n"
     "              {{'ForEach','#dependencies','#name','#version','\\n'}}\n"
     "                                          ^\n"
     "  data:       data.dependencies has no field 'name'; its fields: left-pad, lodash\n"
     "  why:        a tag names a field that the data does not have there\n"
     "  what to do: use a field of the data at that place (the fields it has are listed above); outside a "
     "ForEach, fields are those of the data itself. data.dependencies is one object keyed by names, not a list: a "
     "ForEach over it runs once, with the keys as its fields. Make it a list of objects, e.g. jq '.dependencies |= "
     "[to_entries[] | {name: .key} + .value]', and loop over that\n"},
    {"misspelt_field_gets_the_nearest_names", R"({{'ForEach','#.','#ifnam'}})", IFACES,
     "html-table: where and why the run stopped:\n"
     "  element:    t.vl:1:18: {1}{3}, '#ifnam'\n"
     "              {{'ForEach','#.','#ifnam'}}\n"
     "                               ^\n"
     "  data:       data(1) has no field 'ifnam'; its fields: ifname, flags\n"
     "  why:        a tag names a field that the data does not have there\n"
     "  what to do: use a field of the data at that place (the fields it has are listed above); outside a "
     "ForEach, fields are those of the data itself; did you mean 'ifname'?\n"},
    {"list_holding_a_number_where_texts_are_needed", R"({{'ForEach','#items','#name','#tags','\n'}})",
     R"({"items": [{"name": "a", "tags": ["x", 1]}]})",
     "html-table: where and why the run stopped:\n"
     "  element:    t.vl:1:30: {1}{4}, '#tags'\n"
     "              {{'ForEach','#items','#name','#tags','\\n'}}\n"
     "                                           ^\n"
     "  data:       data.items.tags{2}, a 1x1 double, 1\n"
     "  why:        a tag yields a cell array (a list) that holds something other than a text; the plug-in reads "
     "a cell array as a list of texts\n"
     "  what to do: make every element of the list a text in the data (JSON: [\"a\", \"b\"]; a null among texts "
     "reads as the empty text), or keep the values in a list of objects and loop over it with ForEach\n"},
    {"failed_host_function_with_its_arguments", R"({{'ForEach','#.',{'&strjoin','#.','$flags','$, '}}})", IFACES,
     "html-table: where and why the run stopped:\n"
     "  element:    t.vl:1:18: {1}{3}, {'&strjoin', '#.', '$flags', '$, '}\n"
     "              {{'ForEach','#.',{'&strjoin','#.','$flags','$, '}}}\n"
     "                               ^\n"
     "  function:   strjoin(1x2 struct, 1x5 char, 1x2 char) failed: strjoin: the field 'flags' holds a list of texts "
     "in each of the 2 elements of the structure array; name the element to join: {'&strjoin', s, '$flags', "
     "delimiter, k}, with '@1' for the row of a ForEach.\n"
     "  why:        a host function failed, does not exist, or gave no value back\n"
     "  what to do: do as the host's error text on the function line says; html-table check names a function "
     "that does not exist\n"},
    {"foreach_over_a_list_of_texts", R"({{'ForEach','#.','#ifname',{'ForEach','#flags','#.'}}})", IFACES,
     "html-table: where and why the run stopped:\n"
     "  element:    t.vl:1:28: {1}{4}, {'ForEach', '#flags', '#.'}\n"
     "              {{'ForEach','#.','#ifname',{'ForEach','#flags','#.'}}}\n"
     "                                         ^\n"
     "  data:       data(1).flags, a 1x3 cell array of texts\n"
     "  why:        the target of a ForEach is not a structure array: ForEach runs over a list of objects, not "
     "over a list of texts or numbers\n"
     "  what to do: make the target a list of objects (JSON: [{\"name\": \"a\"}, ...]), or, for a list of texts, "
     "write it with the tag alone (one cell per text) or join it with strjoin\n"},
    {"path_through_a_text", R"({{'ForEach','#.','#ifname.first'}})", IFACES,
     "html-table: where and why the run stopped:\n"
     "  element:    t.vl:1:18: {1}{3}, '#ifname.first'\n"
     "              {{'ForEach','#.','#ifname.first'}}\n"
     "                               ^\n"
     "  data:       data(1).ifname, a 1x2 char array 'lo'\n"
     "  why:        a tag looks for a field in something that is not a structure: a dotted path goes through a "
     "text, a number or a list, or the data itself is not a structure\n"
     "  what to do: name fields only of structures: check the path against the data (html-table check TEMPLATE "
     "--data DATA shows it), and loop over a list of objects with ForEach instead of stepping into it\n"},
    {"cellformat_alignment_that_is_not_a_text", R"({{'CellFormat', '#title', 2, 5}})", R"({"title": "T"})",
     "html-table: where and why the run stopped:\n"
     "  element:    t.vl:1:2: {1}, {'CellFormat', '#title', 2, 5}\n"
     "              {{'CellFormat', '#title', 2, 5}}\n"
     "               ^\n"
     "  why:        the alignment of a CellFormat (its fourth cell, after the value and the span) is not a text\n"
     "  what to do: give the alignment as a text such as '$left', '$center' or '$right'\n"},
};

TEST_P(FailureAccount, follows_the_plugins_report) {
  const AccountCase &c = GetParam();
  // The file name is part of the expected text, in the element line, so it cannot change without
  // the cases.
  write("t.vl", c.template_text);
  write("d.json", c.data_json);
  const ht_test::Outcome r = run_in_folder(HT_CLI_PATH, {"render", "t.vl", "--data", "d.json"});
  EXPECT_EQ(r.status, 1);
  const std::size_t at = r.err.find("html-table: where and why the run stopped:\n");
  // Has to stop the test: substr with npos as its start would throw instead of showing what was
  // printed.
  ASSERT_NE(at, std::string::npos) << r.err;
  // The account ends where the checker's findings begin.
  const std::size_t end = r.err.find("html-table: html-table check", at);
  // substr takes a length, hence end - at; when no checker findings follow, the account runs to
  // the end of the output.
  EXPECT_EQ(r.err.substr(at, end == std::string::npos ? std::string::npos : end - at), c.account);
  // The plug-in's report comes first, each of its lines ended.
  EXPECT_EQ(r.err.find("functionfailed"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, FailureAccount, testing::ValuesIn(ACCOUNT_CASES),
                         [](const testing::TestParamInfo<AccountCase> &info) { return info.param.name; });

class FailureCommand : public ht_test::CommandTest {};

TEST_F(FailureCommand, a_run_that_succeeds_prints_no_account) {
  write("t.vl", "{'#title'}");
  write("d.json", R"({"title": "T"})");
  const ht_test::Outcome r = run_in_folder(HT_CLI_PATH, {"render", "t.vl", "--data", "d.json"});
  EXPECT_EQ(r.status, 0);
  // Stricter than the absence of an account: nothing at all may reach the error stream on success.
  EXPECT_EQ(r.err, "");
}

} // namespace
