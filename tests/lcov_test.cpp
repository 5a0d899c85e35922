// lcov tracefiles as data (readers/lcov.h), and the html-table command's coverage page,
// on hand-written tracefiles for the rules and on tracefiles captured from a real
// program (fixtures/lcov/sample, built with --coverage and read by lcov 1.16).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <tuple>
#include <regex>
#include <string>
#include <vector>

#include "support/command_run.h"
#include "support/doc_sessions.h"
#include "support/site_links.h"
#include "vorlan/errors.h"
#include "readers/lcov.h"
#include "vorlan/notation.h"

namespace {

namespace fs = std::filesystem;
using ht_test::slurp;

// Built from HT_SOURCE_DIR, a macro that the build has to define. The tests here only read below
// this folder; what they write goes to a test's own folder.
const fs::path FIXTURES = fs::path(HT_SOURCE_DIR) / "tests" / "fixtures" / "lcov";

// Reads one tracefile and prints its value, so that two readings can be compared as plain strings.
// The parsed array is a temporary that lives until the end of the full expression, which is why
// handing its raw pointer to to_notation is sound here. An error in the tracefile leaves as an
// exception.
std::string notation_of(std::string_view tracefile) {
  return vorlan::to_notation(vorlan::parse_lcov(tracefile, "t.info").get());
}

// Turns the outcome of a parse into a string: the message of a NotationError, or the fixed text
// "(no error)" when parsing succeeds. The bound tests use that second answer to show that an input
// just inside a limit is accepted. An exception of another type is not caught and fails the test.
// The name "t.info" given here is what the expected messages begin with.
std::string error_of(std::string_view tracefile) {
  try {
    vorlan::parse_lcov(tracefile, "t.info");
  } catch (const vorlan::NotationError &e) {
    return e.what();
  }
  return "(no error)";
}

// Everything a reader holds: its value, every file's details and the test names; or the
// error that reading gave.
std::string reading_of(std::string_view tracefile, std::size_t piece_bytes, std::size_t most_pieces,
                       const std::vector<std::string> &include = {}, const std::vector<std::string> &exclude = {}) {
  vorlan::LcovReader reader;
  // Both settings are made before read, which is the call that cuts the text up and drops files.
  // The tests pass (1, 1) for the reference, where there is at most one piece, and a size with 16
  // for the reading compared with it.
  reader.set_pieces(piece_bytes, most_pieces);
  reader.set_filter(include, exclude);
  try {
    // Only the reading itself is guarded. An exception from value() further down, such as the
    // HostError of a reader that holds no file, is not turned into text and so fails the test that
    // called this.
    reader.read(tracefile, "t.info");
  } catch (const vorlan::NotationError &e) {
    // The "error " prefix is what callers look for with starts_with. It also means that a failed
    // reading in pieces has to give the same message, line and column included, as the failed
    // reading in one.
    return std::string("error ") + e.what();
  }
  std::ostringstream out;
  out << vorlan::to_notation(reader.value().get()) << "\n";
  // The numbers from file_order are the keys that file() takes. Files are printed in that order
  // rather than sorted here, so a reader that merged the right counts in another order would still
  // give a different string.
  for (const std::size_t k : reader.file_order()) {
    const vorlan::LcovFile f = reader.file(k);
    out << "file " << f.source << "\n";
    for (const auto &l : f.lines) out << " DA " << l.line << " " << l.count << "\n";
    for (const auto &b : f.branches) out << " BR " << b.line << " " << b.id << " " << b.taken << "\n";
    for (const auto &fn : f.functions) out << " FN " << fn.name << " " << fn.line << " " << fn.calls << "\n";
  }
  for (const std::string_view test : reader.test_names()) out << "test " << test << "\n";
  return out.str();
}

// Looks up a number by a path of one step or two, split at the first dot: "lines.hit" takes the
// field "lines" and then its field "hit". Without a dot, find gives npos and substr(0, npos) is
// the whole path, so one lookup is made. A last field that does not exist gives -1, which no real
// count can be.
double number(const vxArray *s, const char *path) {
  const std::string p = path;
  const std::size_t dot = p.find('.');
  const vxArray *f = vorlan::field(s, 0, p.substr(0, dot));
  if (dot != std::string::npos) f = vorlan::field(f, 0, p.substr(dot + 1));
  return f == nullptr ? -1 : vorlan::element(f, 0);
}

// "lines H/T functions H/T branches H/T" of a value or of one of its entries.
std::string totals(const vxArray *s) {
  std::string t;
  for (const char *kind : {"lines", "functions", "branches"}) {
    const std::string k = kind;
    t += (t.empty() ? "" : " ") + k + " " + std::to_string(static_cast<long long>(number(s, (k + ".hit").c_str()))) +
         "/" + std::to_string(static_cast<long long>(number(s, (k + ".total").c_str())));
  }
  return t;
}

// The short form used by the counting cases: parse, then keep the six totals of the whole
// tracefile and leave out its entries.
std::string totals_of(std::string_view tracefile) {
  return totals(vorlan::parse_lcov(tracefile, "t.info").get());
}

// The entries as "name | f path depth" lines (f: file, d: folder).
std::string entry_list(const vxArray *value) {
  const vxArray *entries = vorlan::field(value, 0, "entries");
  // The name of the common folder heads the list, and it may be empty: paths with no folder in
  // common give a first line of "name " and nothing after the blank.
  std::string list = "name " + vorlan::text(vorlan::field(value, 0, "name")) + "\n";
  // Entries are printed in the order in which the value stores them, without sorting, because the
  // order (depth first, names by bytes) is part of what the path cases check.
  for (std::size_t i = 0; i < vorlan::numel(entries); ++i) {
    list += vorlan::element(vorlan::field(entries, i, "isFile"), 0) != 0 ? "f " : "d ";
    list += vorlan::text(vorlan::field(entries, i, "path")) + " " +
            std::to_string(static_cast<int>(vorlan::element(vorlan::field(entries, i, "depth"), 0))) + "\n";
  }
  return list;
}

// Checks the whole value at once, so a change in the order or the names of its fields fails here
// too. The four files share /home/ann/calc, so the value is named calc and the paths are relative
// to that folder. The records come in another order than the entries, which shows that the reader
// arranges them itself.
TEST(lcov_test, a_tracefile_becomes_its_common_folder_totals_and_entries_depth_first) {
  const std::string tracefile = "TN:\n"
                                "SF:/home/ann/calc/src/parse.c\n"
                                "FN:3,parse\nFNDA:4,parse\nDA:3,4\nDA:4,0\nBRDA:4,0,0,1\nBRDA:4,0,1,-\n"
                                "end_of_record\n"
                                "SF:/home/ann/calc/include/calc.h\nDA:7,2\nend_of_record\n"
                                "SF:/home/ann/calc/src/util/Strings.c\n"
                                "FN:1,join\nFNDA:0,join\nDA:1,0\nDA:2,0\nend_of_record\n"
                                "SF:/home/ann/calc/src/eval.c\nDA:1,1\nend_of_record\n";
  // A folder's totals are the sums of what lies below it at any depth. For src that is eval.c 1/1,
  // parse.c 1/2 and util 0/2, so 2/5, while util repeats the 0/2 of its only file. A file without
  // functions or branches has 0/0 there, not a missing field.
  EXPECT_EQ(notation_of(tracefile),
            "struct('name', 'calc', 'lines', struct('hit', 3, 'total', 6), "
            "'functions', struct('hit', 1, 'total', 2), 'branches', struct('hit', 1, 'total', 2), "
            "'entries', struct("
            "'name', {'include', 'calc.h', 'src', 'eval.c', 'parse.c', 'util', 'Strings.c'}, "
            "'path', {'include', 'include/calc.h', 'src', 'src/eval.c', 'src/parse.c', 'src/util', "
            "'src/util/Strings.c'}, "
            "'depth', {1, 2, 1, 2, 2, 2, 3}, "
            "'isFile', {false, true, false, true, true, false, true}, "
            "'lines', {struct('hit', 1, 'total', 1), struct('hit', 1, 'total', 1), struct('hit', 2, 'total', 5), "
            "struct('hit', 1, 'total', 1), struct('hit', 1, 'total', 2), struct('hit', 0, 'total', 2), "
            "struct('hit', 0, 'total', 2)}, "
            "'functions', {struct('hit', 0, 'total', 0), struct('hit', 0, 'total', 0), struct('hit', 1, 'total', 2), "
            "struct('hit', 0, 'total', 0), struct('hit', 1, 'total', 1), struct('hit', 0, 'total', 1), "
            "struct('hit', 0, 'total', 1)}, "
            "'branches', {struct('hit', 0, 'total', 0), struct('hit', 0, 'total', 0), struct('hit', 1, 'total', 2), "
            "struct('hit', 0, 'total', 0), struct('hit', 1, 'total', 2), struct('hit', 0, 'total', 0), "
            "struct('hit', 0, 'total', 0)}))");
}

// One counting case: the tracefile given to the reader and the text that totals() must make of it.
struct CountCase {
  // Becomes part of the test's name, so GoogleTest wants letters, digits and underscores only, and
  // no two cases of the same table with one name.
  const char *name;
  const char *tracefile;
  const char *totals;
};

// Carries no set-up of its own; it exists so that TEST_P can run one body over the table of cases
// below.
class CountTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(CountTest, counts_distinct_lines_functions_and_branches) {
  EXPECT_EQ(totals_of(GetParam().tracefile), GetParam().totals) << GetParam().tracefile;
}

// Each case is one file (or one file written twice) in one or more records.
const CountCase COUNT_CASES[] = {
    {"lines_of_several_records_are_summed",
     "TN:a\nSF:/s/a.c\nDA:1,0\nDA:2,0\nDA:3,1\nend_of_record\n"
     "TN:b\nSF:/s/a.c\nDA:1,2\nDA:2,0\nDA:4,0\nend_of_record\n",
     "lines 2/4 functions 0/0 branches 0/0"},
    {"a_line_twice_in_one_record_is_one_line", "SF:/s/a.c\nDA:1,0\nDA:1,0\nDA:2,3\nDA:2,1\nend_of_record\n",
     "lines 1/2 functions 0/0 branches 0/0"},
    // As lcov reads them (lcov --summary of each gives these).
    {"negative_counts_are_read_as_0_before_the_sum",
     "SF:/s/a.c\nDA:1,-1\nDA:2,-1\nend_of_record\nSF:/s/a.c\nDA:1,2\nDA:2,1\nend_of_record\n",
     "lines 2/2 functions 0/0 branches 0/0"},
    {"negative_calls_and_taken_counts_are_read_as_0_too",
     "SF:/s/a.c\nFN:1,f\nFN:5,g\nFN:9,h\nFNDA:-3,f\nFNDA:2,f\nFNDA:-1,g\nFNDA:4,h\nFNDA:-9,h\n"
     "BRDA:1,0,0,-4\nBRDA:1,0,0,1\nBRDA:2,0,0,-2\nBRDA:2,0,1,-\nBRDA:3,0,0,5\nBRDA:3,0,0,-6\nDA:1,-5\nDA:1,3\n"
     "end_of_record\n",
     "lines 1/1 functions 2/3 branches 2/4"},
    {"negative_calls_of_lcov_2_aliases_are_read_as_0",
     "VER:2.0-1\nSF:/s/a.c\nFNL:0,3\nFNA:0,-4,f\nFNA:0,1,f_alias\nFNL:1,9\nFNA:1,-2,g\nend_of_record\n"
     "SF:/s/a.c\nFNL:0,3\nFNA:0,-2,f\nend_of_record\n",
     "lines 0/0 functions 1/2 branches 0/0"},
    {"counts_beyond_64_bits", "SF:/s/a.c\nDA:1,123456789012345678901234567890\nDA:2,0\nend_of_record\n",
     "lines 1/2 functions 0/0 branches 0/0"},
    {"checksums_after_the_count_are_ignored", "SF:/s/a.c\nDA:1,1,Xc2KsgKSkPjxN2UBrbNbEg\nDA:2,0,z8p0\nend_of_record\n",
     "lines 1/2 functions 0/0 branches 0/0"},
    {"functions_by_name_from_fn_and_fnda",
     "SF:/s/a.c\nFN:1,main\nFN:5,unused\nFNDA:1,main\nFNDA:0,unused\nFNDA:2,only_called\nend_of_record\n"
     "SF:/s/a.c\nFN:1,main\nFN:9,late\nFNDA:0,main\nFNDA:3,late\nend_of_record\n",
     "lines 0/0 functions 3/4 branches 0/0"},
    {"names_with_commas_and_fn_with_an_end_line",
     "SF:/s/a.cpp\nFN:3,12,f(int, int)\nFNDA:1,f(int, int)\nFN:20,g<a, b>()\nend_of_record\n",
     "lines 0/0 functions 1/2 branches 0/0"},
    {"branches_by_line_block_and_branch",
     "SF:/s/a.c\nBRDA:4,0,0,-\nBRDA:4,0,1,0\nBRDA:4,1,0,2\nBRDA:7,0,0,-\nend_of_record\n"
     "SF:/s/a.c\nBRDA:4,0,0,5\nBRDA:4,0,1,-\nBRDA:7,0,0,0\nend_of_record\n",
     "lines 0/0 functions 0/0 branches 2/4"},
    {"lcov_2_branches_with_exception_blocks_and_expressions",
     "SF:/s/a.c\nBRDA:4,e0,0,1\nBRDA:4,0,0,-\nBRDA:9,0,(x > 0) == True,3\nBRDA:9,0,f(a, b) == False,0\nend_of_record\n",
     "lines 0/0 functions 0/0 branches 2/4"},
    {"lcov_2_functions_by_start_line_aliases_summed",
     "VER:2.0-1\nTN:\nSF:/s/a.cpp\nFNL:0,3,9\nFNA:0,0,_ZN1AC1Ev\nFNA:0,2,_ZN1AC2Ev\nFNL:1,12\nFNA:1,0,idle\n"
     "FNL:2,20,22\nFNA:2,1,main\nDA:3,1\nend_of_record\n"
     "SF:/s/a.cpp\nFNL:5,12\nFNA:5,4,idle\nFNL:6,30\nend_of_record\n",
     "lines 1/1 functions 3/4 branches 0/0"},
    {"a_function_in_lcov_1_and_lcov_2_records_is_one",
     "SF:/s/a.c\nFN:3,f\nFNDA:0,f\nFN:9,g\nFNDA:0,g\nend_of_record\n"
     "SF:/s/a.c\nFNL:0,3\nFNA:0,2,f\nFNL:1,9\nFNA:1,0,g\nFNL:2,20\nFNA:2,1,h\nend_of_record\n",
     "lines 0/0 functions 2/3 branches 0/0"},
    {"summaries_count_for_a_record_without_details",
     "SF:/s/a.c\nFNF:4\nFNH:1\nBRF:10\nBRH:7\nLF:20\nLH:15\nend_of_record\n",
     "lines 15/20 functions 1/4 branches 7/10"},
    {"summaries_of_a_file_with_details_are_ignored",
     "SF:/s/a.c\nDA:1,1\nDA:2,0\nLF:99\nLH:98\nFNF:3\nFNH:3\nend_of_record\n"
     "SF:/s/a.c\nLF:50\nLH:50\nend_of_record\n",
     "lines 1/2 functions 3/3 branches 0/0"},
    {"summaries_of_one_file_in_several_records_take_the_largest",
     "SF:/s/a.c\nLF:20\nLH:5\nend_of_record\nSF:/s/a.c\nLF:18\nLH:9\nend_of_record\n",
     "lines 9/20 functions 0/0 branches 0/0"},
    {"found_without_hit_is_none_hit", "SF:/s/a.c\nLF:7\nend_of_record\n", "lines 0/7 functions 0/0 branches 0/0"},
    {"later_records_blank_lines_crlf_and_a_byte_order_mark",
     "\xEF\xBB\xBFTN:\r\n\r\nSF:/s/a.c\r\nMCDC:3,2,t,1,0,a\r\nDA:1,1\r\nMCF:2\r\nMCH:1\r\nend_of_record\r\n",
     "lines 1/1 functions 0/0 branches 0/0"},
    {"one_file_written_two_ways", "SF:/s/./x/../a.c\nDA:1,1\nend_of_record\nSF:/s//a.c\nDA:2,0\nend_of_record\n",
     "lines 1/2 functions 0/0 branches 0/0"},
};

// Without the lambda the tests would be numbered by their place in the table. With it they are
// called by the case's name, so inserting a case does not rename the others and one of them can be
// picked with a filter.
INSTANTIATE_TEST_SUITE_P(lcov_test, CountTest, ::testing::ValuesIn(COUNT_CASES),
                         [](const ::testing::TestParamInfo<CountCase> &info) { return std::string(info.param.name); });

TEST(lcov_test, files_of_several_tracefiles_are_merged_as_those_of_one) {
  const std::string a = "TN:unit\nSF:/p/src/a.c\nDA:1,1\nDA:2,0\nBRDA:2,0,0,-\nend_of_record\n"
                        "SF:/p/src/b.c\nFN:1,b\nFNDA:0,b\nDA:1,0\nend_of_record\n";
  const std::string b = "TN:system\nSF:/p/src/a.c\nDA:2,3\nBRDA:2,0,0,1\nend_of_record\n"
                        "SF:/p/lib/c.c\nDA:5,0\nend_of_record\n";
  vorlan::LcovReader reader;
  reader.read(a, "a.info");
  reader.read(b, "b.info");
  const vorlan::ArrayPtr merged = reader.value();
  // The expected side is produced by the same reader on the joined text, so this line checks
  // merging alone. The totals on the next line are written by hand and would catch a mistake that
  // both readings share.
  EXPECT_EQ(vorlan::to_notation(merged.get()), notation_of(a + b));
  EXPECT_EQ(totals(merged.get()), "lines 2/4 functions 0/1 branches 1/1");
  // A reader that has read nothing has no common folder to name, and asking for its value is an
  // error rather than an empty struct.
  EXPECT_THROW(vorlan::LcovReader().value(), vorlan::HostError);
}

// One path case: the source files named by the tracefile, in the order of its records, and the
// entries expected from them.
struct PathCase {
  const char *name;
  std::vector<const char *> files;
  // The expected text in the form that entry_list prints: the folder's name, then a line for each
  // entry with f or d, its path and its depth, counted from 1 directly below the common folder.
  const char *entries;
};

class PathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathTest, files_are_arranged_in_their_folders_under_the_common_folder) {
  std::string tracefile;
  // Each file gets one line that was hit, as small a record with details as there is, because only
  // the paths matter for these cases.
  for (const char *f : GetParam().files) tracefile += std::string("SF:") + f + "\nDA:1,1\nend_of_record\n";
  EXPECT_EQ(entry_list(vorlan::parse_lcov(tracefile, "t.info").get()), GetParam().entries);
}

const PathCase PATH_CASES[] = {
    {"one_file_lies_in_its_own_folder", {"/src/app/main.c"}, "name app\nf main.c 1\n"},
    {"a_common_folder_that_holds_only_folders",
     {"/w/p/lib/b.c", "/w/p/lib/a.c", "/w/p/tests/t.c"},
     "name p\nd lib 1\nf lib/a.c 2\nf lib/b.c 2\nd tests 1\nf tests/t.c 2\n"},
    {"siblings_in_byte_order_files_and_folders_alike",
     {"/p/b/x.c", "/p/a.c", "/p/B.c", "/p/a/y.c", "/p/_.c"},
     "name p\nf B.c 1\nf _.c 1\nd a 1\nf a/y.c 2\nf a.c 1\nd b 1\nf b/x.c 2\n"},
    {"the_root_as_common_folder",
     {"/usr/include/stdio.h", "/home/u/m.c"},
     "name /\nd home 1\nd home/u 2\nf home/u/m.c 3\nd usr 1\nd usr/include 2\nf usr/include/stdio.h 3\n"},
    {"relative_paths", {"src/a.c", "src/sub/b.c"}, "name src\nf a.c 1\nd sub 1\nf sub/b.c 2\n"},
    {"relative_paths_with_no_folder_in_common", {"a.c", "../lib/b.c"},
     "name \nd .. 1\nd ../lib 2\nf ../lib/b.c 3\nf a.c 1\n"},
    {"absolute_and_relative_paths",
     {"/opt/x.c", "y.c"},
     "name \nd / 1\nd /opt 2\nf /opt/x.c 3\nf y.c 1\n"},
    {"dot_steps_and_steps_back",
     {"/p/./src/../src/a.c", "/../p/b.c"},
     "name p\nf b.c 1\nd src 1\nf src/a.c 2\n"},
};

// Named by case like the counting tests. Both suites share the prefix lcov_test, and GoogleTest
// tells them apart by their fixture class.
INSTANTIATE_TEST_SUITE_P(lcov_test, PathTest, ::testing::ValuesIn(PATH_CASES),
                         [](const ::testing::TestParamInfo<PathCase> &info) { return std::string(info.param.name); });

// One malformed tracefile and the complete message it must give. Positions in the message are line
// and column, both counted from 1.
struct ErrorCase {
  const char *tracefile;
  const char *error;
};

// The column points at the first character that does not fit, or just past the text when something
// is missing: in "DA:3" the absent comma is at column 5, and in "DA:3," the absent count is at
// column 6. A record still open at the end is reported on the line after the last newline.
// Messages are compared whole, so a change of wording has to be made here too.
TEST(lcov_test, malformed_tracefiles_are_errors_with_the_line_and_what_was_expected) {
  const ErrorCase cases[] = {
      {"", "t.info:1:1: expected SF:<source file>: the tracefile names no source file"},
      {"TN:only\n\n", "t.info:3:1: expected SF:<source file>: the tracefile names no source file"},
      {"SF:/a.c\nDA:1,1\n", "t.info:3:1: expected end_of_record: the record of SF:/a.c from line 1 is not closed"},
      {"DA:1,1\n", "t.info:1:1: expected SF:<source file> before DA:"},
      {"end_of_record\n", "t.info:1:1: end_of_record without a record: expected SF:<source file> before it"},
      {"SF:/a.c\nSF:/b.c\n",
       "t.info:2:1: expected end_of_record before SF: (the record of SF:/a.c from line 1 is open)"},
      {"SF:/a.c\nTN:x\n",
       "t.info:2:1: expected end_of_record before TN: (the record of SF:/a.c from line 1 is open)"},
      {"SF:/a.c\nda:1,1\n", "t.info:2:1: expected a record such as SF:, DA: or end_of_record"},
      {"SF:/a.c\nline 3 was hit\n", "t.info:2:1: expected a record such as SF:, DA: or end_of_record"},
      {"SF:\n", "t.info:1:4: expected the name of a source file after SF:"},
      {"SF:/src/\n", "t.info:1:4: expected the name of a source file after SF:"},
      {"SF:/a.c\nDA:x,1\n", "t.info:2:4: expected a line number in DA:<line>,<count>[,<checksum>]"},
      {"SF:/a.c\nDA:-3,1\n", "t.info:2:4: expected a line number in DA:<line>,<count>[,<checksum>]"},
      {"SF:/a.c\nDA:3\n", "t.info:2:5: expected ',' after the line number in DA:<line>,<count>[,<checksum>]"},
      {"SF:/a.c\nDA:3,\n", "t.info:2:6: expected an execution count in DA:<line>,<count>[,<checksum>]"},
      {"SF:/a.c\nDA:3,1.5\n",
       "t.info:2:7: expected ',' or the end of the line after the count in DA:<line>,<count>[,<checksum>]"},
      {"SF:/a.c\nDA:99999999999999999999,1\n",
       "t.info:2:4: a line number too large in DA:<line>,<count>[,<checksum>]"},
      {"SF:/a.c\nFN:3\n", "t.info:2:5: expected ',' after the line number in FN:<line>[,<end line>],<name>"},
      {"SF:/a.c\nFN:3,\n", "t.info:2:6: expected a function name in FN:<line>[,<end line>],<name>"},
      {"SF:/a.c\nFNDA:main\n", "t.info:2:6: expected a call count in FNDA:<count>,<name>"},
      {"SF:/a.c\nFNDA:1,\n", "t.info:2:8: expected a function name in FNDA:<count>,<name>"},
      {"SF:/a.c\nFNL:0,3,x\n", "t.info:2:9: expected an end line number in FNL:<index>,<line>[,<end line>]"},
      {"SF:/a.c\nFNA:0,1,main\n", "t.info:2:5: FNA:0 names no function: expected FNL:0,<line> before it"},
      {"SF:/a.c\nFNL:0,3\nFNL:0,4\n", "t.info:3:5: FNL:0 again, at another line"},
      {"SF:/a.c\nFNL:0,3\nFNA:0,1\n", "t.info:3:8: expected ',' after the count in FNA:<index>,<count>,<name>"},
      {"SF:/a.c\nBRDA:4\n", "t.info:2:7: expected ',' after the line number in BRDA:<line>,<block>,<branch>,<taken>"},
      {"SF:/a.c\nBRDA:4,0,1\n",
       "t.info:2:11: expected ',' and the taken count in BRDA:<line>,<block>,<branch>,<taken>"},
      {"SF:/a.c\nBRDA:4,,1,1\n", "t.info:2:8: expected a block number in BRDA:<line>,<block>,<branch>,<taken>"},
      {"SF:/a.c\nBRDA:4,0,,1\n", "t.info:2:10: expected a branch number in BRDA:<line>,<block>,<branch>,<taken>"},
      {"SF:/a.c\nBRDA:4,0,0,x\n",
       "t.info:2:12: expected a taken count or '-' in BRDA:<line>,<block>,<branch>,<taken>"},
      {"SF:/a.c\nBRDA:4,0,0,--\n",
       "t.info:2:12: expected a taken count or '-' in BRDA:<line>,<block>,<branch>,<taken>"},
      {"SF:/a.c\nLF:ten\n", "t.info:2:4: expected a number of records found in LF:<number>"},
      {"SF:/a.c\nBRH:1 2\n", "t.info:2:6: expected the end of the line in BRH:<number>"},
      {"SF:/a.c\nLF:3\nLH:5\nend_of_record\n", "t.info:4:1: LH:5 is more than LF:3 in the record of SF:/a.c"},
      {"SF:/a.c\nFNH:1\nend_of_record\n", "t.info:3:1: expected FNF: with FNH: in the record of SF:/a.c"},
      {"SF:/a.c\nDA:1,1e400\n",
       "t.info:2:7: expected ',' or the end of the line after the count in DA:<line>,<count>[,<checksum>]"},
  };
  for (const ErrorCase &c : cases) EXPECT_EQ(error_of(c.tracefile), c.error) << c.tracefile;
  // 400 digits are beyond the largest double, about 1.8e308, and are refused. The 30 digits of the
  // case counts_beyond_64_bits still fit and are accepted. Exponents are not part of a count:
  // "1e400" above fails at its 'e', in column 7, before its size matters.
  EXPECT_EQ(error_of("SF:/a.c\nDA:1," + std::string(400, '9') + "\n"),
            "t.info:2:6: a count too large in DA:<line>,<count>[,<checksum>]");
  // The length 10 is spelled out because the constructor from a plain C string would stop at the
  // NUL byte, and the name would reach the parser cut short and without the byte under test.
  EXPECT_EQ(error_of(std::string("SF:/a\0b.c\n", 10)), "t.info:1:4: a source file name with a NUL byte");
  // Paths in messages: control characters escaped, long ones cut.
  EXPECT_EQ(error_of("SF:/a\x1b[2Jb.c\n"),
            "t.info:2:1: expected end_of_record: the record of SF:/a\\x1b[2Jb.c from line 1 is not closed");
  // The path shown is cut after 200 characters and followed by "...". The leading slash is one of
  // them, which leaves 199 of the 300 letters.
  EXPECT_EQ(error_of("SF:/" + std::string(300, 'x') + "\n"), "t.info:2:1: expected end_of_record: the record of SF:/" +
                                                                std::string(199, 'x') + "... from line 1 is not closed");
}

// Two limits that keep a small tracefile from making a huge value: how deep one path may go, and
// how many files and folders there may be for the bytes read. Both are tried at the last accepted
// value and at the first refused one.
TEST(lcov_test, paths_and_entries_are_bounded) {
  std::string deep = "/";
  // Gives a path with as many folders as the limit allows, so the file appended to it is accepted,
  // and one further "d/" is the first path that is too deep. The error points at column 4, where
  // the path begins after "SF:".
  for (std::size_t i = 0; i < vorlan::kLcovMaxDepth; ++i) deep += "d/";
  // 1000 folders down is the limit, one more an error.
  EXPECT_EQ(error_of("SF:" + deep + "f.c\nDA:1,1\nend_of_record\n"), "(no error)");
  EXPECT_EQ(error_of("SF:" + deep + "d/f.c\nDA:1,1\nend_of_record\n"),
            "t.info:1:4: a source file path deeper than 1000 folders");

  // Files 16 folders deep, each down a path of its own: 17 entries for a record of some
  // 50 bytes. Up to one entry for each 1024 bytes read, and 8192, are kept; the boundary
  // is exact, and so in pieces read on threads of their own. (The 2^20 entries beyond
  // it take a tracefile of 1 GB.)
  std::string wide;
  std::size_t nodes = 1; // the "/" folder
  std::size_t line = 0;
  // Each record has a first folder named by its number, so no folder is shared between the
  // records: that folder, 15 folders "d" below it and the file make 17 entries. A thousand records
  // and the root come to 17001.
  for (std::size_t i = 0; i < 1000; ++i) {
    wide += "SF:/" + std::to_string(i);
    for (std::size_t k = 1; k < 16; ++k) wide += "/d";
    wide += "/f.c\nend_of_record\n";
    nodes += 17;
    line += 2;
  }
  // Solves the limit for the number of bytes. With one entry for each 1024 bytes and 8192 besides,
  // 17001 entries need 1024 * (17001 - 8192) = 9020416 bytes.
  const std::size_t bytes = vorlan::kLcovBytesPerEntry * (nodes - vorlan::kLcovEntriesExtra);
  // The subtraction on the next line is unsigned. Should the records alone ever be as long as the
  // size wanted, it would wrap round, so the test stops here instead.
  ASSERT_GT(bytes, wide.size());
  // Blank lines are bytes read that name no file, so they raise the allowance without adding an
  // entry.
  const std::string padding(bytes - wide.size(), '\n');
  EXPECT_EQ(error_of(wide + padding), "(no error)");
  const std::string refused = "t.info:" + std::to_string(line - 1) +
                              ":4: too many source files and folders for the tracefile: more than one for each 1024 "
                              "bytes read and 8192 (" + std::to_string(nodes - 1) + ")";
  // One newline less rounds the allowance down to 17000 entries, which the last file exceeds. The
  // message names that allowance, nodes - 1.
  EXPECT_EQ(error_of(wide + padding.substr(1)), refused);
  // The same refusal, with the same line number, has to come out when the text is cut into as many
  // as 16 pieces, though no single piece sees all the entries.
  EXPECT_EQ(reading_of(wide + padding.substr(1), 4096, 16), "error " + refused);
  EXPECT_NE(reading_of(wide + padding, 4096, 16).find("f.c"), std::string::npos);
}

// The bytes of the entries' paths in a value.
std::size_t path_bytes(const vxArray *value) {
  const vxArray *entries = vorlan::field(value, 0, "entries");
  std::size_t bytes = 0;
  // The number of elements of a path's char array is its length. Folders count as well as files,
  // because their paths are stored in the entries too.
  for (std::size_t i = 0; i < vorlan::numel(entries); ++i) bytes += vorlan::numel(vorlan::field(entries, i, "path"));
  return bytes;
}

// Finds the exact bound by measuring first: the value is read with a generous allowance, the bytes
// of its paths are counted, and the tracefile is then padded to just the size that this count
// needs, and to one byte less.
TEST(lcov_test, the_entries_paths_are_bounded_by_the_tracefiles_size) {
  // Every folder and file below a folder repeats its path: a path that goes deep beside
  // another file makes entries of paths from 2 to 3000 bytes, 1.5 million bytes of them
  // from a tracefile of 3000. Up to 8 bytes of paths for each byte read, and 1 MiB, are
  // kept; the boundary is exact, whatever the folders above the common one.
  for (const std::string top : {"/", "/home/ann/", "rel/"}) {
    SCOPED_TRACE(top);
    std::string deep;
    // 990 folders of two letters. Their relative paths have 3k - 1 bytes for the k-th folder,
    // 1470645 in all, and the file below them adds 2973.
    for (int i = 0; i < 990; ++i) deep += "dd/";
    // A second file whose name's length puts the paths' bytes on a multiple of 8.
    std::string tracefile, name = "n";
    std::size_t bytes = 0;
    // The second file lies directly in the common folder, so a letter more in its name adds one
    // byte to the sum, and a multiple of 8 is reached within eight turns. From 1473618 bytes
    // without the name, six letters are needed: 1473624.
    for (;; name += "n") {
      tracefile = "SF:" + top + "p/" + deep + "f.c\nend_of_record\nSF:" + top + "p/" + name + "\nend_of_record\n";
      // The extra mebibyte of newlines makes room for this measuring read, which would otherwise
      // be refused by the very limit under test.
      bytes = path_bytes(vorlan::parse_lcov(tracefile + std::string(1 << 20, '\n'), "t.info").get());
      if (bytes % 8 == 0) break;
    }
    // Makes sure that the size worked out next is larger than the tracefile itself. Otherwise the
    // unsigned difference that gives the padding would wrap round.
    ASSERT_GT(bytes, vorlan::kLcovPathBytesExtra + 8 * tracefile.size());
    // The bound turned round: 1473624 bytes less the 1048576 that are free, divided by 8, is 53131
    // bytes of tracefile. The division is exact because the loop above stopped on a multiple of 8
    // and a mebibyte is one too.
    const std::size_t size = (bytes - vorlan::kLcovPathBytesExtra) / vorlan::kLcovPathBytesPerByte;
    const std::string padding(size - tracefile.size(), '\n');
    EXPECT_EQ(error_of(tracefile + padding), "(no error)");
    EXPECT_EQ(error_of(tracefile + padding.substr(1)),
              "t.info:3:4: paths too long for the tracefile: the entries' paths come to " + std::to_string(bytes) +
                  " bytes, more than 8 for each byte read and 1 MiB (" + std::to_string(bytes - 8) + ")");
  }
  // Several tracefiles count together.
  std::string deep = "SF:/p/";
  for (int i = 0; i < 990; ++i) deep += "dd/";
  const std::string tracefile = deep + "f.c\nend_of_record\nSF:/p/g.c\nend_of_record\n";
  vorlan::LcovReader reader;
  // A first tracefile of little more than blank lines. Its 100000 bytes add some 800000 bytes of
  // paths to the allowance of the reader, which is what lets the deep tracefile be read into the
  // same reader next.
  reader.read("SF:/p/g.c\nend_of_record\n" + std::string(100000, '\n'), "long.info");
  EXPECT_NO_THROW(reader.read(tracefile, "t.info"));
  // The same text in a reader of its own has only its 3000 bytes or so to count, about 1.07
  // million bytes of paths allowed against 1.47 million needed, and is refused.
  EXPECT_THROW(vorlan::parse_lcov(tracefile, "t.info"), vorlan::NotationError);
}

// Compares complete readings, errors included, of many texts in one piece and in up to 16. The
// texts are the fixtures, the fuzz corpus, all of these joined, and some made here so that one
// file's records fall into different pieces.
TEST(lcov_test, a_tracefile_read_in_pieces_reads_as_in_one) {
  std::vector<std::pair<std::string, std::string>> texts; // name, text
  for (const fs::path &dir : {FIXTURES, fs::path(HT_SOURCE_DIR) / "fuzz" / "corpus" / "lcov"})
    for (const auto &entry : fs::directory_iterator(dir))
      if (entry.is_regular_file()) texts.emplace_back(entry.path().filename().string(), slurp(entry.path()));
  // A directory iterator gives its files in no set order. Sorting makes the joined text, and so
  // any failure in it, the same from run to run and from machine to machine.
  std::sort(texts.begin(), texts.end());
  std::string all;
  // A text that does not end in a newline gets one, so that its last line and the first line of
  // the next text do not run together into a record that neither holds.
  for (const auto &[name, text] : texts) all += text + (text.ends_with('\n') ? "" : "\n");
  // The same files in records far apart: their lines, functions of both kinds, branches
  // whose blocks come in another order, and summaries, merged across the pieces.
  std::string spread = "TN:first\n";
  // Sixty records over three files. The remainders by which names, lines and counts are chosen
  // have different periods, so that a file's records differ from each other and overlap only in
  // part, and merging has something to sum, to add and to leave alone.
  for (int r = 0; r < 60; ++r) {
    const std::string file = "SF:/src/" + std::string(r % 3 == 0 ? "a.c" : r % 3 == 1 ? "dir/b.c" : "c.c") + "\n";
    spread += (r % 7 == 0 ? "TN:run" + std::to_string(r % 2) + "\n" : "") + file;
    spread += "FN:" + std::to_string(3 + r % 5) + ",f" + std::to_string(r % 4) + "\nFNDA:" + std::to_string(r % 3) +
              ",f" + std::to_string(r % 4) + "\n";
    spread += "FNL:0," + std::to_string(20 + r % 6) + "\nFNA:0," + std::to_string(r % 2) + ",g" + std::to_string(r % 6) + "\n";
    spread += "BRDA:9," + std::to_string((60 - r) % 4) + ",0," + (r % 2 != 0 ? "-" : "1") + "\n";
    spread += "BRDA:9,0," + std::to_string(r % 3) + "," + std::to_string(r % 4) + "\n";
    for (int l = 1; l < 12; ++l) spread += "DA:" + std::to_string(l * (1 + r % 2)) + "," + std::to_string((l + r) % 3) + "\n";
    // Summaries beside details. For a file that has details elsewhere they are ignored, and that
    // has to hold when the two are in different pieces.
    if (r % 5 == 0) spread += "LF:4\nLH:2\n";
    spread += "end_of_record\n";
  }
  texts.emplace_back("all of them", all);
  texts.emplace_back("spread", spread);
  // An error in a later piece, and one only the merged pieces reach: the entries' paths
  // beyond the tracefile's bound, which each piece alone keeps to.
  texts.emplace_back("error late", spread + "SF:/src/a.c\nDA:x\n");
  std::string deep;
  // 700 folders below q, and as many below r. The paths of one half come to 738859 bytes, within
  // the mebibyte that is free; both halves make 1477718, more than the 1082976 allowed for a text
  // of 4300 bytes. So the bound is crossed only once both are counted.
  for (int i = 0; i < 700; ++i) deep += "dd/";
  std::string two_deep;
  for (const std::string top : {"q", "r"})
    two_deep += "SF:/p/" + top + "/" + deep + "f.c\nend_of_record\nSF:/p/" + top + ".c\nend_of_record\n";
  texts.emplace_back("paths beyond the bound", two_deep);
  for (const auto &[name, text] : texts) {
    // The reference. With at most one piece allowed, the size of a piece has no effect.
    const std::string whole = reading_of(text, 1, 1);
    // Pieces of 1 byte ask for as many cuts as the limit of 16 allows, and 4096 leaves the shorter
    // texts in one piece. A record is longer than 1 or 64 bytes, so the reader has to find places
    // to cut that do not split one.
    for (const std::size_t bytes : {std::size_t{1}, std::size_t{64}, std::size_t{4096}})
      EXPECT_EQ(reading_of(text, bytes, 16), whole) << name << ", pieces of " << bytes;
  }
  // These last checks keep the comparison from being empty: two readings that both failed, or both
  // lost something, would also be equal. They show that the made texts give test names, an error
  // and the path bound where they are meant to.
  EXPECT_NE(reading_of(spread, 1, 1).find("test run1"), std::string::npos);
  EXPECT_TRUE(reading_of("SF:/src/a.c\nDA:x\n", 1, 1).starts_with("error "));
  EXPECT_TRUE(reading_of(two_deep, 1, 1).starts_with("error t.info:5:4: paths too long")) << reading_of(two_deep, 1, 1).substr(0, 200);
  // The first half alone reads without an error, which confirms that it is the two halves together
  // that exceed the bound. Both halves have the same length, so the cut falls between two records.
  EXPECT_EQ(reading_of(two_deep.substr(0, two_deep.size() / 2), 1, 1).find("error"), std::string::npos);
}

TEST(lcov_test, path_patterns_are_the_shell_s_with_stars_crossing_folders) {
  // A long run of the same letter for the patterns with many stars. A matcher that tried each way
  // of placing the four letters in "*a*a*a*a*b" would face some 3 * 10^12 of them before it could
  // answer false, so these cases also show that the time stays small.
  const std::string as(3000, 'a');
  // Some of the rules that the cases fix: '?' and '*' match a slash too; '!' and '^' both negate a
  // bracket; a ']' placed first and a '-' placed last stand for themselves; and a bracket that is
  // never closed, or a backslash at the very end, is an ordinary character.
  const struct {
    std::string pattern;
    std::string path;
    bool matches;
  } cases[] = {
      {"*/test/*", "/p/src/test/t.c", true},      {"*/test/*", "/p/lib/a/test/b/u.c", true},
      {"*/test/*", "/p/src/tests/t.c", false},    {"*/test/*", "test/t.c", false},
      {"src/*", "src/a/b.c", true},               {"src/*", "/p/src/a.c", false},
      {"*.c", "/p/a.c", true},                    {"*.c", "/p/a.cc", false},
      {"*", "", true},                            {"", "", true},
      {"", "a", false},                           {"**a**", "bab", true},
      {"/p/?.c", "/p/a.c", true},                 {"/p/?.c", "/p/ab.c", false},
      {"/p/?.c", "/p//.c", true},                 {"/p/[ab].c", "/p/b.c", true},
      {"/p/[ab].c", "/p/c.c", false},             {"/p/[!ab].c", "/p/c.c", true},
      {"/p/[^ab].c", "/p/a.c", false},            {"/p/[a-c]x", "/p/bx", true},
      {"/p/[a-c]x", "/p/dx", false},              {"[]a]", "]", true},
      {"[!]]", "]", false},                       {"[a-]", "-", true},
      {"[[:digit:]]*", "7.c", true},              {"[[:digit:]]*", "a7.c", false},
      {"[[:upper:][:digit:]]", "Q", true},        {"a[", "a[", true},
      {"a[b", "ab", false},                       {"\\*", "*", true},
      {"\\*", "a", false},                        {"[\\]]", "]", true},
      {"a\\", "a\\", true},                       {"*a*a*a*a*b", as, false},
      {"*a*a*a*a*a", as, true},                   {"*/x*y/*", "/p/x1y/q/x2z/r", true},
      {"*/x*y/*", "/p/x1z/q/x2z/r", false},
  };
  // The path is cut to 40 characters in the message, because two of the cases have one of 3000.
  for (const auto &c : cases)
    EXPECT_EQ(vorlan::lcov_path_matches(c.pattern, c.path), c.matches) << c.pattern << " on " << c.path.substr(0, 40);
}

// Builds the expected answer without using the filter: the same generator writes the tracefile
// with all the files and the one with just the files that should be left, and the two readings
// must be the same text.
TEST(lcov_test, a_filter_reads_as_a_tracefile_that_never_held_the_other_files) {
  // Records of five files, some twice and far apart, among test names; what a filter
  // keeps must read as the records of the files kept alone, whole and in pieces.
  const std::vector<std::string> paths = {"/p/src/a.c", "/p/src/b.c", "/p/src/test/t1.c", "/p/lib/test/t2.c",
                                          "/p/lib/x.c"};
  // Writes the 40 records, leaving out those whose file is not in kept. Names and counts depend on
  // r alone and not on how many records were written, so a record that is kept has the same bytes
  // in both tracefiles.
  const auto records = [&](const std::vector<std::string> &kept) {
    std::string text;
    for (int r = 0; r < 40; ++r) {
      const std::string &path = paths[r % paths.size()];
      // The test name is written before the record can be skipped. A TN line belongs to no file,
      // so the names must survive even where the record after them is filtered out.
      if (r % 9 == 0) text += "TN:run" + std::to_string(r) + "\n";
      if (std::find(kept.begin(), kept.end(), path) == kept.end()) continue;
      text += "SF:" + path + "\nFN:3,f" + std::to_string(r % 3) + "\nFNDA:" + std::to_string(r % 2) + ",f" +
              std::to_string(r % 3) + "\nFNL:0,9\nFNA:0,1,g" + std::to_string(r) + "\nBRDA:4,0," +
              std::to_string(r % 4) + "," + (r % 3 == 0 ? "-" : "2") + "\n";
      for (int l = 1; l < 8; ++l) text += "DA:" + std::to_string(l + r % 3) + "," + std::to_string((l + r) % 2) + "\n";
      text += (r % 4 == 0 ? "LF:9\nLH:1\n" : "") + std::string("end_of_record\n");
    }
    return text;
  };
  const std::string all = records(paths);
  const struct {
    // The patterns given to the reader, the files that must remain, and the patterns that match
    // none of the five paths, those of include before those of exclude.
    std::vector<std::string> include, exclude, kept, unmatched;
  } cases[] = {
      {{"/p/src/*"}, {}, {paths[0], paths[1], paths[2]}, {}},
      {{}, {"*/test/*"}, {paths[0], paths[1], paths[4]}, {}},
      {{"/p/src/*", "*x.c"}, {"*/test/*", "*/b.c"}, {paths[0], paths[4]}, {}},
      {{"/p/src/?.c"}, {}, {paths[0], paths[1]}, {}},
      {{"*/[ab].c"}, {"*[!a].c"}, {paths[0]}, {}},
      {{"*.c", "src/*"}, {"*.h", "*/test/*"}, {paths[0], paths[1], paths[4]}, {"src/*", "*.h"}},
      // The common folder moves down to the one folder left.
      {{"*/lib/*"}, {"*/x.c"}, {paths[3]}, {}},
  };
  for (const auto &c : cases) {
    // Reading the tracefile that holds the kept files alone, in one piece and without a filter,
    // gives the text that all the filtered readings are held against.
    const std::string kept = reading_of(records(c.kept), 1, 1);
    for (const std::size_t bytes : {std::size_t{1}, std::size_t{256}, std::size_t{1} << 20})
      EXPECT_EQ(reading_of(all, bytes, 16, c.include, c.exclude), kept)
          << c.include.size() << " " << c.exclude.size() << ", pieces of " << bytes;
    // The last TN stands before record 36, which is one of /p/src/b.c. In the cases that drop that
    // file the name has to be there all the same.
    EXPECT_NE(kept.find("test run36\n"), std::string::npos);
    // The patterns that matched no path, whole and in pieces.
    for (const std::size_t most : {std::size_t{1}, std::size_t{16}}) {
      vorlan::LcovReader reader;
      reader.set_pieces(1, most);
      reader.set_filter(c.include, c.exclude);
      reader.read(all, "t.info");
      // One flag for each pattern, the include patterns first and the exclude patterns after them.
      // Reading in pieces has to join the flags of the pieces, which is why both ways of reading
      // are tried.
      const std::vector<bool> matched = reader.filter_matches();
      // The loop below uses the flag's index to pick a pattern from one list or the other, so a
      // wrong number of flags has to stop the test before it indexes past the end.
      ASSERT_EQ(matched.size(), c.include.size() + c.exclude.size());
      std::vector<std::string> unmatched;
      for (std::size_t i = 0; i < matched.size(); ++i)
        if (!matched[i]) unmatched.push_back(i < c.include.size() ? c.include[i] : c.exclude[i - c.include.size()]);
      EXPECT_EQ(unmatched, c.unmatched);
    }
  }
  // Everything left out: no file, yet a record of a file dropped is still read for its
  // syntax, and the patterns matched by an earlier tracefile stay matched.
  vorlan::LcovReader none;
  // With no include pattern each file is a candidate, so excluding "*" leaves nothing. Reading
  // still succeeds; it is asking for the value that fails, as for a reader that has read nothing.
  none.set_filter({}, {"*"});
  none.read(all, "t.info");
  EXPECT_TRUE(none.file_order().empty());
  EXPECT_THROW(none.value(), vorlan::HostError);
  vorlan::LcovReader later;
  later.set_pieces(1, 16);
  later.set_filter({"*/a.c"}, {"*/b.c"});
  later.read("SF:/q/b.c\nend_of_record\n", "b.info");
  later.read(all, "t.info");
  EXPECT_EQ(later.filter_matches(), std::vector<bool>({true, true}));
  // The broken record is of a file that the filter drops, and it is reported with its place in the
  // whole text: the SF line is one past the lines already there and the DA line two past, hence
  // count + 2.
  EXPECT_EQ(reading_of(all + "SF:/p/lib/x.c\nDA:1\nend_of_record\n", 1, 1, {}, {"*/x.c"}),
            "error t.info:" + std::to_string(std::count(all.begin(), all.end(), '\n') + 2) +
                ":5: expected ',' after the line number in DA:<line>,<count>[,<checksum>]");
  // The entries' budget counts the files kept alone: a tracefile of more short records
  // than it allows reads when most of them are left out.
  std::string many;
  for (int i = 0; i < 20000; ++i) many += "SF:/q/d" + std::to_string(i) + "/f.c\nend_of_record\n";
  EXPECT_TRUE(reading_of(many, 1, 1).starts_with("error t.info:")) << reading_of(many, 1, 1).substr(0, 100);
  EXPECT_EQ(reading_of(many, 1, 1, {"*/d1?/*"}).find("error"), std::string::npos);
}

// The order of the two steps matters: summing first and cutting at 0 afterwards would give 0 here,
// since the negative counts far outweigh the positive ones.
TEST(lcov_test, negative_counts_are_read_as_0_record_by_record_in_pieces_too) {
  // Records of one file, every other one's counts negative: read whole, and in pieces of
  // a record or more each, the negative counts are 0 before they are summed.
  std::string tracefile;
  for (int r = 0; r < 40; ++r) {
    // The twenty records with even r carry -14960 - r and the twenty with odd r carry 1. Reading
    // the negative ones as 0 leaves a sum of 20 for the line, the branch and both functions.
    const std::string n = std::to_string(r % 2 == 0 ? -14960 - r : 1);
    tracefile += "SF:/src/a.c\nFN:1,f\nFNDA:" + n + ",f\nFNL:0,7\nFNA:0," + n + ",g\nBRDA:1,0,0," + n +
                 "\nDA:1," + n + "\nDA:2,-1\nend_of_record\n";
  }
  const std::string whole = reading_of(tracefile, 1, 1);
  EXPECT_NE(whole.find("file /src/a.c\n DA 1 20\n DA 2 0\n BR 1 0,0 20\n FN f 1 20\n FN g 7 20\n"), std::string::npos)
      << whole;
  EXPECT_NE(whole.find("'lines', struct('hit', 1, 'total', 2), 'functions', struct('hit', 2, 'total', 2), "
                       "'branches', struct('hit', 1, 'total', 1)"),
            std::string::npos)
      << whole;
  // Pieces of 1 and of 64 bytes cut between records of different sign. A piece that passed on a
  // negative partial sum would change the result.
  for (const std::size_t bytes : {std::size_t{1}, std::size_t{64}, std::size_t{4096}})
    EXPECT_EQ(reading_of(tracefile, bytes, 16), whole) << "pieces of " << bytes;
}

// The captures of fixtures/lcov/sample: run 1 without arguments, run 2 with two, and
// lcov -a of both. Their totals as lcov --summary (lcov 1.16) reports them.
TEST(lcov_test, captured_tracefiles_give_the_totals_of_lcov_summary) {
  const struct {
    const char *file;
    const char *totals;
  } captures[] = {
      {"sample-run1.info", "lines 21/40 functions 3/6 branches 13/26"},
      {"sample-run2.info", "lines 38/40 functions 6/6 branches 21/26"},
      {"sample-merged.info", "lines 38/40 functions 6/6 branches 23/26"},
  };
  // The merged capture has 23 branches taken and run 2 only 21, so two branches were taken by run
  // 1 alone. All three captures name the same source files, and their entries are therefore the
  // same list.
  for (const auto &c : captures) {
    const vorlan::ArrayPtr value = vorlan::parse_lcov(slurp(FIXTURES / c.file), c.file);
    EXPECT_EQ(totals(value.get()), c.totals) << c.file;
    EXPECT_EQ(entry_list(value.get()),
              "name sample\nf main.c 1\nd stats 1\nf stats/mean.c 2\nf stats/mean.h 2\nd text 1\nf text/words.c 2\n");
  }
  // Per file, as lcov --summary reports each file extracted with lcov -e from run 1.
  const vorlan::ArrayPtr run1 = vorlan::parse_lcov(slurp(FIXTURES / "sample-run1.info"), "run1");
  const vxArray *entries = vorlan::field(run1.get(), 0, "entries");
  const std::map<std::string, std::string> files = {
      {"main.c", "lines 7/9 functions 1/1 branches 3/6"},
      {"stats/mean.c", "lines 4/8 functions 1/2 branches 2/4"},
      {"stats/mean.h", "lines 0/3 functions 0/1 branches 0/2"},
      {"text/words.c", "lines 10/20 functions 1/2 branches 8/14"},
  };
  for (std::size_t i = 0; i < vorlan::numel(entries); ++i) {
    const auto file = files.find(vorlan::text(vorlan::field(entries, i, "path")));
    // The entries hold folders as well. Their paths are not in the map, and they are passed over.
    if (file == files.end()) continue;
    // totals() reads element 0 of a struct, while an entry is element i of a struct array. The
    // entry's three measures are therefore copied into a struct of one element; being copies, they
    // leave the value of run 1 as it is.
    vorlan::ArrayPtr one = vorlan::make_struct({1, 1});
    for (const char *kind : {"lines", "functions", "branches"})
      vorlan::set_field(one.get(), 0, kind, vorlan::copy(vorlan::field(entries, i, kind)));
    EXPECT_EQ(totals(one.get()), file->second) << file->first;
  }
}

// Compares this reader's merge with the one that lcov -a made of the same two captures. Whole
// values are compared, so the counts of each folder and file have to agree and not only the
// totals.
TEST(lcov_test, captured_tracefiles_merged_equal_lcov_s_own_merge_of_them) {
  vorlan::LcovReader reader;
  reader.read(slurp(FIXTURES / "sample-run1.info"), "run1");
  reader.read(slurp(FIXTURES / "sample-run2.info"), "run2");
  EXPECT_EQ(vorlan::to_notation(reader.value().get()),
            vorlan::to_notation(vorlan::parse_lcov(slurp(FIXTURES / "sample-merged.info")).get()));
}

// --- The command ---

class LcovCommand : public ht_test::DocSessionTest {
protected:
  // Runs the command-line program in the test's own folder with the given arguments and standard
  // input, and returns its exit status and both outputs. File names in the arguments are relative
  // to that folder, which is where write() puts files and read() finds them.
  ht_test::Outcome run(const std::vector<std::string> &args, const std::string &input = "") const {
    return run_in_folder(HT_CLI_PATH, args, input);
  }
  // The captures lie in the source tree and not in the folder the command runs in, so they are
  // named by their path from HT_SOURCE_DIR.
  static std::string fixture(const std::string &name) { return (FIXTURES / name).string(); }
};

// The table rows of a page: the lines that open a row, spacer rows left out.
std::vector<std::string> rows_of(const std::string &page) {
  std::vector<std::string> rows;
  std::size_t at = 0;
  // Relies on the page having each row on a line of its own that begins with a blank and "<tr".
  // The newline is part of the search so that a "<tr" inside other text does not count as a row.
  while ((at = page.find("\n <tr", at)) != std::string::npos) {
    const std::size_t end = page.find('\n', at + 1);
    const std::string row = page.substr(at + 1, end - at - 1);
    if (row.find("<td height=2") == std::string::npos) rows.push_back(row);
    // Goes on from the newline that ended this row, not from the character after it, since that
    // same newline opens the match for the next row. At the end of a page without a last newline,
    // at becomes npos and the loop ends.
    at = end;
  }
  return rows;
}

// A row's cell texts, without the markup, joined by '|'.
std::string cells_of(const std::string &row) {
  // Three passes: each tag becomes a bar, the non-breaking spaces go, and a run of bars and blanks
  // shrinks to one bar. Tags within a cell split its text as well, so a ratio cell gives a percent
  // and a count in brackets, as in "|77.7%|(7/9)|", and an empty cell leaves no trace.
  std::string text = std::regex_replace(row, std::regex("<[^>]*>"), "|");
  text = std::regex_replace(text, std::regex("&nbsp;"), "");
  text = std::regex_replace(text, std::regex("\\s*\\|[\\s|]*"), "|");
  return text;
}

// One template rendered over the same tracefile in several ways. The format is taken from the
// .info name, from --data-format, or from the first record on standard input, and the output has
// to be the same bytes each time.
TEST_F(LcovCommand, render_reads_info_files_and_lcov_on_standard_input) {
  write("totals.vl", "{'#name', {'&in_covperratios', '#lines.hit', '#lines.total'}, {'&numel', '#entries'}}");
  const ht_test::Outcome by_name = run({"render", "totals.vl", "--data", fixture("sample-run1.info")});
  EXPECT_EQ(by_name.status, 0) << by_name.err;
  // 21 of 40 lines are 52.5 percent, printed here as 52%. The 6 is the number of entries, folders
  // included.
  EXPECT_EQ(by_name.out, "<table >\n <tr>  <td > sample </td> <td > 52% (21/40) </td> <td > 6 </td> </tr> \n</table>\n");
  const ht_test::Outcome piped =
      run({"render", "totals.vl", "--data", "-", "--data-format", "lcov"}, slurp(FIXTURES / "sample-run1.info"));
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, by_name.out);
  // Told by its first record (after a blank line and a byte-order mark here), without
  // --data-format.
  const ht_test::Outcome told =
      run({"render", "totals.vl", "--data", "-"}, "\xEF\xBB\xBF\n" + slurp(FIXTURES / "sample-run1.info"));
  EXPECT_EQ(told.status, 0) << told.err;
  EXPECT_EQ(told.out, by_name.out);
  // A file of another name, told to be a tracefile.
  write("trace.txt", "SF:/a/b.c\nDA:1,0\nend_of_record\n");
  // A .txt name says nothing about the format, so the option decides. The one file lies in /a,
  // which gives the name a, and its single line was not hit.
  EXPECT_EQ(run({"render", "totals.vl", "--data", "trace.txt", "--data-format", "lcov"}).out,
            "<table >\n <tr>  <td > a </td> <td > 0% (0/1) </td> <td > 1 </td> </tr> \n</table>\n");
}

// Reads the finished page back row by row and compares the text of the cells and the colour of the
// rows separately, so that a failure shows which of the two changed.
TEST_F(LcovCommand, coverage_writes_a_page_with_a_row_per_entry_red_rows_and_its_images) {
  // The fixtures' sources lie outside this test's folder: read from where they are.
  const std::string sources = (FIXTURES / "sample").string();
  const ht_test::Outcome o = run({"coverage", fixture("sample-run1.info"), "--source-root", sources, "--red-below",
                                  "50", "--output", "report/index.html"});
  ASSERT_EQ(o.status, 0) << o.err;
  // The page goes to the file named by --output, so standard output stays empty. An empty standard
  // error means that all the sources were found as well.
  EXPECT_EQ(o.out + o.err, "");
  // The images are written into a folder beside the page, and the folder report, which did not
  // exist, is made by the command.
  for (const char *image : {"blue", "red", "trans"})
    EXPECT_TRUE(fs::is_regular_file(dir_ / "report" / "images" / (std::string(image) + ".gif"))) << image;
  const std::string page = read("report/index.html");
  EXPECT_NE(page.find("<title>Coverage of sample</title>"), std::string::npos);
  const std::vector<std::string> rows = rows_of(page);
  // Red: the rows below 50% of lines; exactly half (mean.c, text/) is not below.
  const std::vector<std::pair<std::string, bool>> expected = {
      {"|sample|Lines|Functions|Branches|", false},
      {"|1.|main.c|77.7%|(7/9)|100.0%|(1/1)|50.0%|(3/6)|", false},
      {"|2.|stats/|36.3%|(4/11)|33.3%|(1/3)|33.3%|(2/6)|", true},
      {"|3.  . . .|mean.c|50.0%|(4/8)|50.0%|(1/2)|50.0%|(2/4)|", false},
      {"|4.  . . .|mean.h|0.0%|(0/3)|0.0%|(0/1)|0.0%|(0/2)|", true},
      {"|5.|text/|50.0%|(10/20)|50.0%|(1/2)|57.1%|(8/14)|", false},
      {"|6.  . . .|words.c|50.0%|(10/20)|50.0%|(1/2)|57.1%|(8/14)|", false},
      {"|Total|52.5%|(21/40)|50.0%|(3/6)|50.0%|(13/26)|", false},
  };
  // The loop below indexes both lists by the same number, so a different count has to end the test
  // first. The whole page is printed, because the rows alone would not show why one is missing.
  ASSERT_EQ(rows.size(), expected.size()) << page;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(cells_of(rows[i]), expected[i].first);
    EXPECT_EQ(rows[i].starts_with(" <tr bgcolor=#FFD0D0>"), expected[i].second) << rows[i];
  }
  // Row groups: before each top-level folder and before the total.
  std::size_t groups = 0;
  // The three groups are the one that begins at stats/, the one that begins at text/ and the one
  // of the total. main.c comes before the first of them.
  for (std::size_t at = page.find("<tbody>"); at != std::string::npos; at = page.find("<tbody>", at + 1)) ++groups;
  EXPECT_EQ(groups, 3u);
  // --red-below moves the line: main.c's 78% is below 80.
  const std::string at80 =
      run({"coverage", fixture("sample-run1.info"), "--source-root", sources, "--red-below", "80", "-o", "p80.html"}).err;
  EXPECT_EQ(at80, "");
  // The first row is the heading and stays plain. All the others are below 80 percent in lines,
  // the total with its 52.5 among them.
  std::vector<bool> red80;
  for (const std::string &row : rows_of(read("p80.html"))) red80.push_back(row.starts_with(" <tr bgcolor"));
  EXPECT_EQ(red80, std::vector<bool>({false, true, true, true, true, true, true, true}));
}

// The total row has to show what lcov's own merge of the two runs shows: 38 of 40 lines, 6 of 6
// functions and 23 of 26 branches, the last printed as 88.4% because percentages are rounded down.
TEST_F(LcovCommand, coverage_merges_its_tracefiles) {
  const ht_test::Outcome o =
      run({"coverage", fixture("sample-run1.info"), fixture("sample-run2.info"), "--title", "Both runs", "-o", "p.html"});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string page = read("p.html");
  EXPECT_NE(page.find("<title>Both runs</title>"), std::string::npos);
  EXPECT_EQ(cells_of(rows_of(page).back()), "|Total|95.0%|(38/40)|100.0%|(6/6)|88.4%|(23/26)|");
  // One of them on standard input.
  ASSERT_EQ(run({"coverage", "-", fixture("sample-run2.info"), "--title", "Both runs", "-o", "stdin.html"},
                slurp(FIXTURES / "sample-run1.info"))
                .status,
            0);
  // The same page, but for the header's name of the tracefile read from standard input.
  std::string from_stdin = read("stdin.html");
  const std::string named = fixture("sample-run1.info");
  // The header names the tracefiles, and one read from '-' appears there as "standard input".
  // Putting the file's path in its place must make the two pages equal byte for byte, so nothing
  // else may depend on where the tracefile came from.
  const std::size_t at = from_stdin.find("standard input");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(from_stdin.replace(at, std::string("standard input").size(), named), page);
}

// Saves the printed template and options and passes them back in. The page must be the same as
// with neither given, which ties the copies built into the program to the files in tools and to
// the way user files are read.
TEST_F(LcovCommand, the_printed_template_and_options_are_those_shipped_and_render_the_same_page) {
  const ht_test::Outcome t = run({"coverage", "--print-template"});
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(t.out, slurp(fs::path(HT_SOURCE_DIR) / "tools" / "coverage.vl"));
  const ht_test::Outcome o = run({"coverage", "--print-options"});
  EXPECT_EQ(o.out, slurp(fs::path(HT_SOURCE_DIR) / "tools" / "coverage-options.vl"));
  write("mine.vl", t.out);
  write("mine-options.vl", o.out);
  ASSERT_EQ(run({"coverage", fixture("sample-run2.info"), "-o", "shipped.html"}).status, 0);
  ASSERT_EQ(run({"coverage", fixture("sample-run2.info"), "--template", "mine.vl", "--options", "mine-options.vl",
                 "-o", "mine.html"})
                .status,
            0);
  EXPECT_EQ(read("mine.html"), read("shipped.html"));
}

// The source's name has all the characters that HTML gives a meaning: angle brackets, an ampersand
// and both kinds of quote. The page is asked for without -o, so it comes on standard output.
TEST_F(LcovCommand, file_names_are_escaped_on_the_page) {
  write("odd.info", "TN:<i>test</i>\nSF:/p/<b>bold & 'quoted\".c\nDA:1,1\nend_of_record\nSF:/p/x.c\nDA:1,0\nend_of_record\n");
  const ht_test::Outcome o = run({"coverage", "odd.info"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("1. &lt;b&gt;bold &amp; &#39;quoted&quot;.c</font>"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("<b>bold"), std::string::npos);
  EXPECT_NE(o.out.find("Tests: &lt;i&gt;test&lt;/i&gt;<br>"), std::string::npos); // the header's texts too
  EXPECT_EQ(o.out.find("<i>"), std::string::npos);
  // Without an output file there is no folder to put the images in. The page is written all the
  // same with status 0, and standard error says how to get the images.
  EXPECT_EQ(o.err, "html-table: the page went to standard output without its images; write them into the page's "
                   "folder (imageDir 'images') with: html-table images FOLDER/images\n");
}

// Errors in the input and in the arguments have the same status, 2. The message is compared whole,
// and standard output must stay empty so that a script never takes half a page for a result.
TEST_F(LcovCommand, bad_tracefiles_and_usage_mistakes_exit_2) {
  write("bad.info", "SF:/a.c\nDA:1\nend_of_record\n");
  write("good.info", "SF:/a.c\nDA:1,1\nend_of_record\n");
  write("empty.info", "TN:\n");
  // Totals beyond the 32 bits of the page's ratio cells: a file's, a folder's (two files
  // of 2^31 - 1 branches each) and all files' (the same at the top).
  write("file.info", "SF:/p/src/big.c\nLF:4294967296\nLH:2147483648\nend_of_record\nSF:/p/a.c\nLF:1\nend_of_record\n");
  // Each file is within the limit of 2147483647 by itself. It is the sum for the folder src,
  // 4294967294, that does not fit, so the check has to look at folders as well as files.
  write("folder.info", "SF:/p/src/a.c\nBRF:2147483647\nend_of_record\nSF:/p/src/b.c\nBRF:2147483647\nend_of_record\n"
                       "SF:/p/c.c\nDA:1,1\nend_of_record\n");
  // One function more than the limit allows, and only in the sum over both files: 2147483647 + 1.
  write("total.info", "SF:/p/a.c\nFNF:2147483647\nFNH:1\nend_of_record\nSF:/p/b.c\nFNF:1\nend_of_record\n");
  // In the first case the good tracefile comes first, and the error of the second still stops the
  // command. In the render case the template is not one either, yet the error reported is that of
  // the data.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"coverage", "good.info", "bad.info"},
       "html-table: bad.info:2:5: expected ',' after the line number in DA:<line>,<count>[,<checksum>]\n"},
      {{"render", "good.info", "--data", "bad.info"},
       "html-table: bad.info:2:5: expected ',' after the line number in DA:<line>,<count>[,<checksum>]\n"},
      {{"coverage", "empty.info"},
       "html-table: empty.info:2:1: expected SF:<source file>: the tracefile names no source file\n"},
      {{"coverage", "missing.info"}, "html-table: missing.info: No such file or directory\n"},
      {{"coverage"}, "html-table: coverage needs a tracefile (TRACEFILE...), or --print-template\n"},
      {{"coverage", "-", "-"}, "html-table: at most one input can be read from standard input ('-')\n"},
      {{"coverage", "good.info", "--max-input", "10"},
       "html-table: good.info: larger than the input limit of 10 bytes (--max-input SIZE changes it)\n"},
      {{"coverage", "file.info"},
       "html-table: the coverage page cannot show the 4294967296 lines of src/big.c: its ratio cells count up to "
       "2147483647\n"},
      {{"coverage", "folder.info"},
       "html-table: the coverage page cannot show the 4294967294 branches of src/: its ratio cells count up to "
       "2147483647\n"},
      {{"coverage", "total.info"},
       "html-table: the coverage page cannot show the 2147483648 functions in all: its ratio cells count up to "
       "2147483647\n"},
  };
  for (const auto &c : cases) {
    const ht_test::Outcome o = run(c.args);
    EXPECT_EQ(o.status, 2) << c.args.back();
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.out, "");
  }
  // "nan" is worth its own case: a check written as two comparisons would find it neither below 0
  // nor above 100.
  for (const char *percent : {"101", "-1", "nan", "50%"}) {
    const ht_test::Outcome o = run({"coverage", "good.info", "--red-below", percent, "-o", "p.html"});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "html-table: --red-below: '" + std::string(percent) +
                         "' is not a percent from 0 to 100\nRun 'html-table --help' for more information.\n");
  }
  // A refused option has to be noticed before anything is written: neither the page nor its folder
  // of images may be there.
  EXPECT_FALSE(fs::exists(dir_ / "p.html"));
  EXPECT_FALSE(fs::exists(dir_ / "images"));
}


// Compares whole sites instead of totals. Page numbers, links and headers must all come out as if
// the files left out had never been in the tracefile.
TEST_F(LcovCommand, include_and_exclude_make_the_site_of_tracefiles_without_the_other_files) {
  // The two runs of the sample in one tracefile, and for each case the same without the
  // records of the files left out (their TN lines kept): the same site, page for page.
  const std::string all = slurp(FIXTURES / "sample-run1.info") + slurp(FIXTURES / "sample-run2.info");
  // Copies the tracefile line by line without the records of the files in gone. A file is
  // recognised by the end of its SF line. TN lines stand outside the records and are kept.
  const auto without = [&](const std::vector<std::string> &gone) {
    std::string kept;
    std::istringstream in(all);
    bool dropping = false;
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("SF:"))
        dropping = std::any_of(gone.begin(), gone.end(), [&](const std::string &g) { return line.ends_with(g); });
      if (!dropping) kept += line + "\n";
      // Comes after the line has been written or left out, so the end_of_record of a dropped
      // record goes with it. Tested earlier, that line would remain alone, which the reader
      // refuses as an end without a record.
      if (line == "end_of_record") dropping = false;
    }
    return kept;
  };
  write("all.info", all);
  const struct {
    std::vector<std::string> filter, gone;
    std::string err;
  } cases[] = {
      {{"--exclude", "*/stats/*"}, {"mean.c", "mean.h"}, ""},
      {{"--include", "*.c"}, {"mean.h"}, ""},
      {{"--include", "*/sample/*", "--exclude", "*/main.c", "--exclude", "*/mean.?"}, {"main.c", "mean.c", "mean.h"}, ""},
      {{"--include", "*/[mw]*.c", "--exclude", "*/test/*"},
       {"mean.h"},
       "html-table: warning: --exclude '*/test/*' matches no source file\n"},
      {{"--include", "sample/*", "--include", "*/text/*"},
       {"mean.c", "mean.h", "main.c"},
       "html-table: warning: --include 'sample/*' matches no source file\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.filter.back());
    write("kept.info", without(c.gone));
    // The date is fixed because the site is made twice, and a date taken from the clock could
    // differ between the two.
    std::vector<std::string> args = {"coverage", "all.info", "--no-source", "--date", "2026-12-25", "-o",
                                     "filtered/index.html"};
    args.insert(args.end(), c.filter.begin(), c.filter.end());
    const ht_test::Outcome o = run(args);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, c.err);
    ASSERT_EQ(run({"coverage", "kept.info", "--no-source", "--date", "2026-12-25", "-o", "kept/index.html"}).status, 0);
    for (const auto &page : fs::recursive_directory_iterator(dir_ / "kept")) {
      if (!page.path().string().ends_with(".html")) continue;
      const fs::path relative = fs::relative(page.path(), dir_ / "kept");
      ASSERT_TRUE(fs::exists(dir_ / "filtered" / relative)) << relative;
      std::string filtered = read("filtered/" + relative.string());
      // The header names the tracefile, the one difference that is expected. Replacing the three
      // letters "all" by "kept" gives the other site's name, and since the result no longer
      // contains "all.info" the loop comes to an end.
      for (std::size_t at; (at = filtered.find("all.info")) != std::string::npos;) filtered.replace(at, 3, "kept");
      EXPECT_EQ(filtered, read("kept/" + relative.string())) << relative;
    }
    std::size_t pages = 0;
    for (const auto &page : fs::recursive_directory_iterator(dir_ / "filtered")) pages += page.path().string().ends_with(".html");
    // The loop above shows that each page of the expected site is there; the number shows that
    // there are no more. It is the summary and a page for each of the four files, less the files
    // left out.
    EXPECT_EQ(pages, 1 + 4 - c.gone.size());
    fs::remove_all(dir_ / "filtered");
    fs::remove_all(dir_ / "kept");
  }
  // No file left: an error, and no site.
  const ht_test::Outcome none = run({"coverage", "all.info", "--exclude", "*", "--include", "*.h", "--exclude", "x",
                                     "-o", "none/index.html"});
  EXPECT_EQ(none.status, 2);
  // A pattern that matches nothing gives a warning even in a run that then fails. The patterns "*"
  // and "*.h" did match, though together they leave no file, so they are not named.
  EXPECT_EQ(none.err, "html-table: warning: --exclude 'x' matches no source file\n"
                      "html-table: --include and --exclude leave no source file of the tracefiles\n");
  EXPECT_FALSE(fs::exists(dir_ / "none"));
}

// The limit itself is a valid count. The numbers here sit exactly on it, while the test of bad
// tracefiles takes the ones just beyond.
TEST_F(LcovCommand, counts_as_large_as_the_ratio_cells_show_and_hit_counts_of_any_size_are_shown_as_they_are) {
  // 2^31 - 1 of everything; a line run 2^40 times, and one not at all.
  write("b.info", "SF:/p/b.c\nDA:1,1099511627776\nDA:2,0\nend_of_record\n");
  // Half of 2147483647 is 1073741823.5, so the hit count is the largest whole number below 50
  // percent.
  write("a.info", "SF:/p/a.c\nLF:2147483647\nLH:1073741823\nFNF:2147483647\nFNH:2147483647\n"
                  "BRF:2147483647\nBRH:0\nend_of_record\n");
  const ht_test::Outcome o = run({"coverage", "a.info", "-o", "a.html"});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::vector<std::string> rows = rows_of(read("a.html"));
  ASSERT_EQ(rows.size(), 3u);
  // Below 50% of lines (by one line in 2^31), and red; the percent is rounded down, so
  // it says so too.
  EXPECT_EQ(cells_of(rows[1]), "|1.|a.c|49.9%|(1073741823/2147483647)|100.0%|(2147483647/2147483647)|"
                               "0.0%|(0/2147483647)|");
  EXPECT_NE(rows[1].find("bgcolor"), std::string::npos) << rows[1];
  const ht_test::Outcome b = run({"coverage", "b.info", "-o", "b.html"});
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(cells_of(rows_of(read("b.html"))[1]), "|1.|b.c|50.0%|(1/2)|NA|NA|");
}

// --- The site: the file pages, the folder pages, the header ---

// What a tracefile's own records say of each file, summed over its records: counts by
// line, branches by line (taken, all), calls by function. Read here line by line, apart
// from the reader.
struct RecordedFile {
  std::map<long, double> lines;
  // For each line, the number of its branches that were taken and the number of all its branches.
  std::map<long, std::pair<int, int>> branches;
  std::map<std::string, double> calls;
};
// A second, much simpler reading of a tracefile to hold the pages against. It expects well-formed
// text, with an SF line before any count, and takes the name after the first comma of FNDA, so a
// name may itself contain commas.
std::map<std::string, RecordedFile> recorded(const std::vector<std::string> &tracefiles) {
  std::map<std::string, RecordedFile> files;
  for (const std::string &tracefile : tracefiles) {
    std::istringstream in(slurp(tracefile));
    // Collects how often each branch was taken before any is counted. Two records with the same
    // line, block and branch are one branch, and their counts are added.
    std::map<std::string, std::map<std::string, double>> branch_taken; // line,block,branch -> taken
    RecordedFile *file = nullptr;
    std::string name;
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("SF:")) {
        name = line.substr(3);
        file = &files[name];
      } else if (line.starts_with("DA:")) {
        const std::size_t comma = line.find(',');
        file->lines[std::stol(line.substr(3, comma - 3))] += std::stod(line.substr(comma + 1));
      } else if (line.starts_with("FNDA:")) {
        const std::size_t comma = line.find(',');
        file->calls[line.substr(comma + 1)] += std::stod(line.substr(5, comma - 5));
      } else if (line.starts_with("BRDA:")) {
        const std::size_t last = line.rfind(',');
        const std::string taken = line.substr(last + 1);
        // The taken count follows the last comma and what precedes it is the key, so the parts of
        // the key need not be told apart here. A '-' adds 0 but still creates the key, and the
        // branch is counted in the total.
        branch_taken[name][line.substr(5, last - 5)] += taken == "-" ? 0 : std::stod(taken);
      }
    }
    for (const auto &[file_name, branches] : branch_taken) {
      RecordedFile &f = files[file_name];
      // Starts the file's branches afresh for this tracefile. With several tracefiles the last
      // one's counts would stand alone, which is why recorded_merged joins the texts and reads
      // them as one.
      f.branches.clear();
      for (const auto &[key, taken] : branches) {
        // The key begins with the line number, so all the branches of a line fall on one pair,
        // whatever their blocks.
        auto &[hit, all] = f.branches[std::stol(key.substr(0, key.find(',')))];
        hit += taken > 0;
        ++all;
      }
    }
  }
  return files;
}
// Branches of several tracefiles must be summed per branch before they are counted:
// the tracefiles are read as one here.
std::map<std::string, RecordedFile> recorded_merged(const std::vector<std::string> &tracefiles,
                                                    const fs::path &scratch) {
  std::string all;
  for (const std::string &t : tracefiles) all += slurp(t);
  // The joined text goes through a file because recorded takes names. The caller chooses the
  // place; the file stays there afterwards.
  ht_test::spit(scratch, all);
  return recorded({scratch.string()});
}

// The rows of a file page's lines table: number -> (hits, branches, red), and its
// functions: name -> calls. A line's branches are read from their marks as "taken/all",
// the form of the field "branches".
struct PageRows {
  std::map<long, std::tuple<std::string, std::string, bool>> lines;
  std::map<std::string, std::string> calls;
};
// Reads a file page back into plain values. Both tables have a heading row whose first cell is
// "Line", and it is the second cell of that row that tells which table the rows after it belong
// to.
PageRows page_rows(const std::string &page) {
  PageRows p;
  bool in_lines = false;
  const auto count = [](const std::string &text, const std::string &what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  for (const std::string &row : rows_of(page)) {
    std::vector<std::string> cells;
    // Each cell as the plug-in writes it: " <td ", its attributes, "> ", the text, " </td>".
    for (std::size_t at = 0; (at = row.find(" <td ", at)) != std::string::npos;) {
      // Takes the text between the end of the opening tag and the closing " </td>". The two
      // characters skipped are the "> " that ends the attributes, so the text keeps any markup of
      // its own.
      const std::size_t from = row.find("> ", at) + 2;
      const std::size_t end = row.find(" </td>", from);
      cells.push_back(row.substr(from, end - from));
      at = end;
    }
    // A row with fewer cells belongs to neither table, and the code below reads up to the fourth
    // cell.
    if (cells.size() < 4) continue;
    if (cells[0] == "<b>Line</b>") {
      in_lines = cells[1] == "<b>Hits</b>";
      continue;
    }
    if (in_lines) {
      // Links are removed together with their text and other tags without it. A line that begins a
      // block not covered has an arrow linked before its number, and what has to remain is just
      // the digits for stol.
      const std::string number = std::regex_replace(cells[0], std::regex("<a [^>]*>[^<]*</a>|<[^>]*>|\\s"), "");
      std::string branches;
      // Each mark of a branch has a title, and the marks of branches taken are <i> elements.
      // Counting both gives "2/3" for two taken of three. A line without branches keeps the empty
      // string.
      if (const std::size_t all = count(cells[2], " title=\""); all > 0)
        branches = std::to_string(count(cells[2], "<i title=\"")) + "/" + std::to_string(all);
      p.lines[std::stol(number)] = {cells[1], branches, row.starts_with(" <tr bgcolor=#FFD0D0>")};
    } else {
      const std::string name = std::regex_replace(cells[3], std::regex("<[^>]*>"), "");
      p.calls[name.substr(name.find_first_not_of(' '))] = std::regex_replace(cells[1], std::regex("<[^>]*>"), "");
    }
  }
  return p;
}

// Every page of a site, every link of each (href and src) resolves to a file, and to an
// anchor in it.
void expect_links_resolve(const fs::path &site) {
  std::size_t pages = 0;
  const std::vector<std::string> dead = ht_test::dead_links(site, &pages);
  EXPECT_TRUE(dead.empty()) << dead.size() << " dead links, the first: " << (dead.empty() ? "" : dead.front());
  // A site without pages has no dead links either, so the number of pages is checked to show that
  // something was looked at.
  EXPECT_GT(pages, 0u);
}

// Holds each file page against the independent reading above, for single runs, lcov's merge, and a
// merge made by the command itself.
TEST_F(LcovCommand, every_file_page_shows_the_counts_branches_calls_and_red_rows_of_its_records) {
  const std::vector<std::vector<std::string>> runs = {
      {fixture("sample-run1.info")}, {fixture("sample-run2.info")}, {fixture("sample-merged.info")},
      {fixture("sample-run1.info"), fixture("sample-run2.info")}};
  for (const std::vector<std::string> &tracefiles : runs) {
    SCOPED_TRACE(tracefiles.back() + (tracefiles.size() > 1 ? " and more" : ""));
    fs::remove_all(dir_ / "site");
    std::vector<std::string> args{"coverage"};
    args.insert(args.end(), tracefiles.begin(), tracefiles.end());
    for (const char *more : {"--source-root", "", "-o", "site/index.html"}) args.push_back(more);
    // The list of options above leaves an empty place after --source-root, third from the end, and
    // the path is put in here.
    args[args.size() - 3] = (FIXTURES / "sample").string();
    const ht_test::Outcome o = run(args);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, ""); // every source is there, and as long as its records
    const std::map<std::string, RecordedFile> expected = recorded_merged(tracefiles, dir_ / "all.info");
    std::size_t checked = 0;
    for (const auto &[sf, file] : expected) {
      const std::string name = sf.substr(sf.rfind('/') + 1);
      // The number at the front of a page's name depends on the order of all the files, so the
      // page is found by the end of its name, "-mean.c.html" for mean.c.
      std::optional<fs::path> page;
      for (const auto &entry : fs::directory_iterator(dir_ / "site" / "files"))
        if (entry.path().filename().string().ends_with("-" + name + ".html")) page = entry.path();
      ASSERT_TRUE(page) << name;
      SCOPED_TRACE(page->string());
      const PageRows rows = page_rows(slurp(*page));
      // A row per line of the source; counts, branches and red rows as recorded.
      const std::string source = slurp(FIXTURES / "sample" / sf.substr(sf.find("/sample/") + 8));
      // The page has a row for each line of the source and not only for the lines with records, so
      // the number of rows is the number of newlines in the file.
      EXPECT_EQ(rows.lines.size(), static_cast<std::size_t>(std::count(source.begin(), source.end(), '\n')));
      for (const auto &[number, row] : rows.lines) {
        const auto &[hits, branches, red] = row;
        const auto count = file.lines.find(number);
        // A line without a record has an empty cell, which is different from a 0. On the next
        // line, only a recorded 0 makes the row red.
        EXPECT_EQ(hits, count == file.lines.end() ? "" : std::to_string(static_cast<long>(count->second))) << number;
        EXPECT_EQ(red, count != file.lines.end() && count->second == 0) << number;
        const auto branch = file.branches.find(number);
        EXPECT_EQ(branches.substr(0, branches.find(' ')),
                  branch == file.branches.end()
                      ? ""
                      : std::to_string(branch->second.first) + "/" + std::to_string(branch->second.second))
            << number;
      }
      // The loop above goes over the rows of the page. This one goes the other way, so that a
      // recorded line for which the page has no row is noticed too.
      for (const auto &[number, count] : file.lines) EXPECT_TRUE(rows.lines.contains(number)) << number;
      std::map<std::string, std::string> calls;
      for (const auto &[function, n] : file.calls) calls[function] = std::to_string(static_cast<long>(n));
      EXPECT_EQ(rows.calls, calls);
      ++checked;
    }
    EXPECT_EQ(checked, 4u);
    expect_links_resolve(dir_ / "site");
  }
}

// The same tracefile is shown with and without demangling, and the function table is compared as a
// whole. Names that are not mangled, or that the demangler cannot read, must pass through
// unchanged.
TEST_F(LcovCommand, cxx_functions_are_named_demangled_and_as_written_with_no_demangle) {
  // A name as the tracefile writes it, and as the function table shows it (escaped).
  const std::vector<std::pair<std::string, std::string>> names = {
      {"main", "main"},
      {"f", "f"}, // not read as a type ("float")
      {"_Z3fooi", "foo(int)"},
      {"_ZN2ns5inner3getIiEET_v", "int ns::inner::get&lt;int&gt;()"},
      {"_ZNSt6vectorIiSaIiEE9push_backERKi", "std::vector&lt;int, std::allocator&lt;int&gt; &gt;::push_back(int const&amp;)"},
      {"_ZltRK1AS1_", "operator&lt;(A const&amp;, A const&amp;)"},
      {"_Zxx", "_Zxx"},          // not a mangled name the demangler reads: kept
      {"foo(int)", "foo(int)"},  // demangled already
  };
  std::string trace = "SF:a.cpp\n";
  // The k-th name is at line k + 1 and was called k times. The counts are all different, so a name
  // shown beside another function's count is noticed; and main, at 0, is the one that was never
  // called.
  for (std::size_t k = 0; k < names.size(); ++k)
    trace += "FN:" + std::to_string(k + 1) + "," + names[k].first + "\nFNDA:" + std::to_string(k) + "," +
             names[k].first + "\n";
  // One past the lines that the links count: the refusal names it demangled too.
  write("t.info", trace + "DA:1,1\nend_of_record\n");
  write("far.info", "SF:a.cpp\nFN:2147483648,_Z3fooi\nend_of_record\n");
  for (const bool demangle : {true, false}) {
    SCOPED_TRACE(demangle ? "demangled" : "--no-demangle");
    std::vector<std::string> args{"coverage", "t.info", "--no-source", "-o", "site/index.html"};
    if (!demangle) args.push_back("--no-demangle");
    fs::remove_all(dir_ / "site");
    const ht_test::Outcome o = run(args);
    ASSERT_EQ(o.status, 0) << o.err;
    std::map<std::string, std::string> expected;
    for (std::size_t k = 0; k < names.size(); ++k)
      expected[demangle ? names[k].second : names[k].first] = std::to_string(k);
    const std::string page = read("site/files/00001-a.cpp.html");
    EXPECT_EQ(page_rows(page).calls, expected);
    // The one function never called (main, of 0 calls) is said to be, in words.
    const std::size_t never = page.find("never called");
    EXPECT_NE(never, std::string::npos);
    EXPECT_EQ(page.find("never called", never + 1), std::string::npos);
    // The words have to be in main's own row: they come before its name, and the first newline
    // after them comes after it.
    const std::size_t main_row = page.find("> main</A>");
    EXPECT_LT(never, main_row);
    EXPECT_GT(page.find('\n', never), main_row); // on main's row
    args[1] = "far.info";
    const ht_test::Outcome far = run(args);
    EXPECT_EQ(far.status, 2);
    EXPECT_NE(far.err.find(demangle ? " of its function foo(int): " : " of its function _Z3fooi: "), std::string::npos)
        << far.err;
  }
}

// The row of line `n` of a file page, as the plug-in writes it.
std::string line_row(const std::string &page, long n) {
  for (const std::string &row : rows_of(page))
    if (row.find("<pre id=refobj" + std::to_string(n) + " ") != std::string::npos) return row;
  return {};
}

// One small source with a line of each kind, read with and without highlighting. Counts, states
// and links have to be the same both ways; only the text of the C source may differ.
TEST_F(LcovCommand, file_pages_tell_each_line_s_state_each_branch_and_the_way_around) {
  fs::create_directories(dir_ / "src" / "deep");
  // Lines: 1 no code, 2 covered, 3 a branch not taken, 4 and 6 not covered with 5 (no
  // code) between them, one block; 8 not covered, a second block; 9 with 13 branches.
  write("src/deep/a.c", "/* head\n   more */ int x;\nif (x) y = \"s\";\nz();\n\nw();\nint q;\nv();\nswitch (x) {}\n");
  write("src/b.py", "if x:  # comment\n    y = 'int'\n");
  std::string trace = "SF:src/deep/a.c\nDA:2,1\nDA:3,4\nDA:4,0\nDA:6,0\nDA:7,2\nDA:8,0\nDA:9,1\n"
                      "BRDA:3,0,0,4\nBRDA:3,0,1,0\nBRDA:3,1,0,-\nBRDA:7,0,0,2\n";
  // Thirteen branches, one more than are shown as single marks, with the first five taken. That
  // gives the folded "5/13".
  for (int b = 0; b < 13; ++b) trace += "BRDA:9,0," + std::to_string(b) + "," + (b < 5 ? "1" : "0") + "\n";
  trace += "end_of_record\nSF:src/b.py\nDA:1,1\nDA:2,0\nend_of_record\n";
  write("t.info", trace);
  for (const bool highlight : {true, false}) {
    SCOPED_TRACE(highlight ? "highlighted" : "--no-highlight");
    fs::remove_all(dir_ / "site");
    std::vector<std::string> args{"coverage", "t.info", "--max-rows", "1", "-o", "site/index.html"};
    if (!highlight) args.push_back("--no-highlight");
    const ht_test::Outcome o = run(args);
    ASSERT_EQ(o.status, 0) << o.err;
    // Finds a page by the end of its name, like the test of the captured files. If there is none
    // the text is empty, and the checks on it fail rather than crash.
    const auto page_of = [&](const std::string &name) {
      for (const auto &entry : fs::directory_iterator(dir_ / "site" / "files"))
        if (entry.path().filename().string().ends_with("-" + name + ".html")) return slurp(entry.path());
      return std::string();
    };
    const std::string a = page_of("a.c");
    // Each line's state as the class of its source; the plug-in's red rows as before.
    const std::vector<std::pair<long, std::string>> states = {{1, "n"}, {2, "c"}, {3, "p"}, {4, "u"}, {5, "n"},
                                                              {6, "u"}, {7, "c"}, {8, "u"}, {9, "p"}};
    for (const auto &[n, state] : states) {
      const std::string row = line_row(a, n);
      EXPECT_NE(row.find("<pre id=refobj" + std::to_string(n) + " class=" + state + ">"), std::string::npos) << row;
      EXPECT_EQ(row.starts_with(" <tr bgcolor=#FFD0D0>"), state == "u") << row;
    }
    // A mark per branch, grouped by block, with its count on hover.
    EXPECT_NE(line_row(a, 3).find("<span class=m><i title=\"0,0: taken 4 times\">+</i><b title=\"0,1: not taken\">"
                                  "\u2717</b> <s title=\"1,0: never evaluated\">-</s></span>"),
              std::string::npos)
        << line_row(a, 3);
    // Past 12 branches: how many were taken, the marks folded.
    EXPECT_NE(line_row(a, 9).find("<span class=m><details><summary>5/13</summary><span><i title=\"0,0: taken 1 time\">+</i>"),
              std::string::npos)
        << line_row(a, 9);
    // The blocks not covered lead to each other; the header leads to the first.
    EXPECT_NE(a.find("<a href=#refobj4>The first line not covered</a> (3 lines in 2 blocks;"), std::string::npos);
    EXPECT_NE(line_row(a, 4).find("<td > <a href=#refobj8 title=\"the next lines not covered\">\u25BC</a> 4 </td>"),
              std::string::npos)
        << line_row(a, 4);
    EXPECT_NE(line_row(a, 8).find("<td > <a href=#refobj4 title=\"the lines not covered before\">\u25B2</a> 8 </td>"),
              std::string::npos)
        << line_row(a, 8);
    EXPECT_EQ(line_row(a, 6).find("#refobj"), std::string::npos); // within the first block
    // The path as links: the summary, the folder's own page (--max-rows 1), the file.
    EXPECT_NE(a.find("<nav class=crumbs><a href=\"../index.html\">Coverage of src</a> \u203A <a href=\"../folders/"),
              std::string::npos);
    EXPECT_NE(a.find("</a> \u203A a.c</nav>"), std::string::npos);
    // C highlighted, across lines too; any other language, and --no-highlight, plain.
    if (highlight) {
      EXPECT_NE(line_row(a, 1).find("class=n><i>/* head</i></pre>"), std::string::npos) << line_row(a, 1);
      EXPECT_NE(line_row(a, 2).find("><i>   more */</i> <b>int</b> x;</pre>"), std::string::npos) << line_row(a, 2);
      EXPECT_NE(line_row(a, 3).find("><b>if</b> (x) y = <em>\"s\"</em>;</pre>"), std::string::npos);
    } else {
      EXPECT_NE(line_row(a, 2).find(">   more */ int x;</pre>"), std::string::npos) << line_row(a, 2);
    }
    const std::string py = page_of("b.py");
    // Python is not highlighted in either run: the quotes and the text stand as they are in the
    // source.
    EXPECT_NE(line_row(py, 2).find(">    y = 'int'</pre>"), std::string::npos) << line_row(py, 2);
    expect_links_resolve(dir_ / "site");
  }
}

// Sources are data and need not be clean text. Markup is escaped, bytes that are not UTF-8 are
// replaced, and a source that is missing or shorter than its records costs a warning, with status
// 0 and the counts still shown.
TEST_F(LcovCommand, sources_are_shown_as_text_and_missing_or_short_ones_are_reported) {
  fs::create_directories(dir_ / "src");
  write("src/odd.c", "int a;\n\tx = \"<b>&amp;\";\n\xff\xfe bad \xe2\x82\n" + std::string(5000, 'y') + "\n");
  write("src/short.c", "one\n");
  write("t.info", "SF:src/odd.c\nDA:1,1\nDA:2,0\nend_of_record\n"
                  "SF:src/short.c\nDA:1,1\nDA:3,0\nDA:9,2\nend_of_record\n"
                  "SF:src/gone.c\nDA:1,0\nend_of_record\n");
  const ht_test::Outcome o = run({"coverage", "t.info", "--jobs", "2", "-o", "site/index.html"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "html-table: warning: gone.c: cannot read its source src/gone.c: No such file or directory; its "
                   "page has the counts and no text\n"
                   "html-table: warning: short.c: line 3 has records, but its source src/short.c has 1 line\n");
  const std::string odd = read("site/files/00002-odd.c.html");
  // The tab is filled up to column 8. The source already contains the text "&amp;", whose
  // ampersand is escaped once more, so the reader of the page sees what the file says.
  EXPECT_NE(odd.find(">        x = <em>\"&lt;b&gt;&amp;amp;\"</em>;</pre>"), std::string::npos) << odd;
  // The bytes ff and fe give a replacement character each, while the unfinished sequence e2 82
  // gives a single one.
  EXPECT_NE(odd.find(">\xEF\xBF\xBD\xEF\xBF\xBD bad \xEF\xBF\xBD</pre>"), std::string::npos);
  EXPECT_NE(odd.find(">" + std::string(5000, 'y') + "</pre>"), std::string::npos);
  // The short source's rows: its one line, then the recorded lines beyond its end
  // without text.
  const PageRows short_rows = page_rows(read("site/files/00003-short.c.html"));
  EXPECT_EQ(short_rows.lines.size(), 3u);
  EXPECT_EQ(std::get<0>(short_rows.lines.at(9)), "2");
  EXPECT_TRUE(std::get<2>(short_rows.lines.at(3)));
  // The missing one: its counts.
  const PageRows gone = page_rows(read("site/files/00001-gone.c.html"));
  ASSERT_EQ(gone.lines.size(), 1u);
  EXPECT_TRUE(std::get<2>(gone.lines.at(1)));
  // --no-source: no warning, no text; the same counts.
  const ht_test::Outcome bare = run({"coverage", "t.info", "--no-source", "-o", "bare/index.html"});
  EXPECT_EQ(bare.status, 0);
  EXPECT_EQ(bare.err, "");
  EXPECT_EQ(read("bare/files/00002-odd.c.html").find("<pre style=\"margin:0\">int"), std::string::npos);
  // Without sources the rows are the recorded lines, here the same three as with the short source.
  EXPECT_EQ(page_rows(read("bare/files/00003-short.c.html")).lines.size(), 3u);
  expect_links_resolve(dir_ / "site");
}

// Paths in a tracefile are free text, and page names are built from them. The number in front
// keeps two files of one name apart, and characters such as a blank, '?', '<' and a backslash
// become '_', so that a page stays within files/ and can be linked to.
TEST_F(LcovCommand, page_names_are_numbered_and_safe_whatever_the_paths) {
  write("t.info", "SF:/p/../../etc/passwd\nDA:1,1\nend_of_record\nSF:/p/a b?<c>.c\nDA:1,1\nend_of_record\n"
                  "SF:/p/q/a b?<c>.c\nDA:1,1\nend_of_record\nSF:/p/..\\x.c\nDA:1,1\nend_of_record\n");
  const ht_test::Outcome o = run({"coverage", "t.info", "--no-source", "-o", "site/index.html"});
  ASSERT_EQ(o.status, 0) << o.err;
  // Collects all the files of the site, hidden ones included, so a page written under another name
  // or in another folder would show up in the list.
  std::vector<std::string> names;
  for (const auto &entry : fs::recursive_directory_iterator(dir_ / "site"))
    if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), dir_ / "site").string());
  std::sort(names.begin(), names.end());
  // The site's files: the pages, the mark that files/ is the command's, the stylesheet
  // and script of the file pages, the images.
  EXPECT_EQ(names, std::vector<std::string>({"files/.html-table-pages", "files/00001-passwd.html", "files/00002-.._x.c.html",
                                             "files/00003-a_b__c_.c.html", "files/00004-a_b__c_.c.html",
                                             "files/coverage.css", "files/coverage.js", "images/blue.gif", "images/red.gif", "images/trans.gif",
                                             "index.html"}));
  expect_links_resolve(dir_ / "site");
}

// Rounding down keeps a page from claiming more than was reached: 999 of 1000 stays 99.9% and 499
// of 1000 stays below 50. A row is red when any of its measures is below the limit, so c.c is red
// for its branches although 95% of its lines were hit.
TEST_F(LcovCommand, percentages_round_down_and_every_measure_has_its_level) {
  // 999 of 1000 lines; 499 of 1000; 95% of lines and 45% of branches.
  std::string t = "SF:/p/a.c\n";
  for (int i = 1; i <= 1000; ++i) t += "DA:" + std::to_string(i) + "," + (i == 1 ? "0" : "1") + "\n";
  t += "end_of_record\nSF:/p/b.c\n";
  for (int i = 1; i <= 1000; ++i) t += "DA:" + std::to_string(i) + "," + (i <= 499 ? "1" : "0") + "\n";
  t += "end_of_record\nSF:/p/c.c\n";
  for (int i = 1; i <= 20; ++i) t += "DA:" + std::to_string(i) + "," + (i <= 19 ? "1" : "0") + "\n";
  for (int i = 1; i <= 20; ++i) t += "BRDA:1,0," + std::to_string(i) + "," + (i <= 9 ? "1" : "0") + "\n";
  t += "end_of_record\n";
  write("t.info", t);
  const ht_test::Outcome o = run({"coverage", "t.info", "--no-source", "-o", "site/index.html"});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::vector<std::string> rows = rows_of(read("site/index.html"));
  ASSERT_EQ(rows.size(), 5u);
  // The total adds the counts and not the percentages: 999 + 499 + 19 = 1517 lines of 2020, which
  // is 75.09 and shown as 75.0%. It is red because of the branches, 9 of 20.
  const std::vector<std::pair<std::string, bool>> expected = {
      {"|1.|a.c|99.9%|(999/1000)|NA|NA|", false},
      {"|2.|b.c|49.9%|(499/1000)|NA|NA|", true},
      {"|3.|c.c|95.0%|(19/20)|NA|45.0%|(9/20)|", true},
      {"|Total|75.0%|(1517/2020)|NA|45.0%|(9/20)|", true},
  };
  // Row 0 of the page is the heading, so the expected rows are compared from i + 1.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(cells_of(rows[i + 1]), expected[i].first);
    EXPECT_EQ(rows[i + 1].starts_with(" <tr bgcolor=#FFD0D0>"), expected[i].second) << rows[i + 1];
  }
  // Each percent in its level's colour: high, low, high and low, medium.
  EXPECT_NE(rows[1].find("<font color=\"#006400\">99.9%"), std::string::npos);
  EXPECT_NE(rows[2].find("<font color=\"#b00000\">49.9%"), std::string::npos);
  EXPECT_NE(rows[3].find("<font color=\"#006400\">95.0%"), std::string::npos);
  EXPECT_NE(rows[3].find("<font color=\"#b00000\">45.0%"), std::string::npos);
  EXPECT_NE(rows[4].find("<font color=\"#a05a00\">75.0%"), std::string::npos);
  // The thresholds move: from 99.9 up is high, below 40 is low.
  ASSERT_EQ(run({"coverage", "t.info", "--red-below", "40", "--green-from", "99.9", "-o", "b.html"}).status, 0);
  const std::string page = read("b.html");
  EXPECT_NE(page.find("low</font> below 40% (red rows)"), std::string::npos);
  EXPECT_NE(page.find("high</font> from 99.9%"), std::string::npos);
  std::vector<bool> red;
  for (const std::string &row : rows_of(page)) red.push_back(row.starts_with(" <tr bgcolor"));
  EXPECT_EQ(red, std::vector<bool>({false, false, false, false, false}));
}

// A gate that is not met gives status 3 after everything has been written, which sets it apart
// from a mistake in the input (2) and a failed render (1).
TEST_F(LcovCommand, gates_compare_the_counts_exactly_and_exit_3_with_the_site_written) {
  // 15 of 16 lines (93.75%), 1 of 2 functions, no branches.
  std::string t = "SF:/p/a.c\nFN:1,f\nFN:9,g\nFNDA:3,f\nFNDA:0,g\n";
  for (int i = 1; i <= 16; ++i) t += "DA:" + std::to_string(i) + "," + (i == 16 ? "0" : "1") + "\n";
  write("t.info", t + "end_of_record\n");
  write("bad.vl", "{'#nosuch'}");
  fs::create_directory(dir_ / "folder");
  // The message shows the percent rounded down, 93.7, beside the counts. The comparison itself is
  // made with the exact ratio 15/16, which is why a limit of 93.75 passes.
  const std::string lines_short = "html-table: lines: 93.7% (15 of 16), below --fail-under-lines ";
  const std::string functions_short = "html-table: functions: 50.0% (1 of 2), below --fail-under-functions 50.1\n";
  const struct {
    std::vector<std::string> gates;
    int status;
    std::string err; // the gates' lines; for status 1 and 2, what it begins with
  } cases[] = {
      {{"--fail-under-lines", "93.75"}, 0, ""},
      {{"--fail-under-lines", "93.8"}, 3, lines_short + "93.8\n"},
      // Exactly: these two are the same double, 93.75, and not the same percent.
      {{"--fail-under-lines", "93.7500000000000000001"}, 3, lines_short + "93.7500000000000000001\n"},
      {{"--fail-under-lines", "93.7499999999999999999"}, 0, ""},
      {{"--fail-under-lines", "093.750"}, 0, ""},
      {{"--fail-under-lines", "0"}, 0, ""},
      {{"--fail-under-functions", "50"}, 0, ""},
      // Nothing to count passes any gate.
      {{"--fail-under-branches", "100"}, 0, ""},
      {{"--fail-under-lines", "100", "--fail-under-functions", "50.1", "--fail-under-branches", "100"}, 3,
       lines_short + "100\n" + functions_short},
      // A report cut short, or an output not written, is nothing to gate.
      {{"--fail-under-lines", "100", "--template", "bad.vl"}, 1, ""},
      {{"--fail-under-lines", "100", "--summary-md", "folder"}, 2, "html-table: folder: Is a directory\n"},
      {{"--fail-under-lines", "100.1"}, 2, "html-table: --fail-under-lines: '100.1' is not a percent from 0 to 100\n"},
      {{"--fail-under-functions", "5%"}, 2, "html-table: --fail-under-functions: '5%' is not a percent from 0 to 100\n"},
  };
  // Each case runs the command on the same tracefile into a fresh site, so that the pages found
  // afterwards are those of this run.
  for (const auto &c : cases) {
    std::string shown;
    for (const std::string &a : c.gates) shown += a + " ";
    SCOPED_TRACE(shown);
    fs::remove_all(dir_ / "site");
    std::vector<std::string> args = {"coverage", "t.info", "--no-source", "-o", "site/index.html"};
    args.insert(args.end(), c.gates.begin(), c.gates.end());
    const ht_test::Outcome o = run(args);
    EXPECT_EQ(o.status, c.status) << o.err;
    // Met or not, the gates come after the site, and both the summary and the page of the file
    // have to be there.
    if (c.status == 0 || c.status == 3) {
      EXPECT_EQ(o.err, c.err);
      EXPECT_TRUE(fs::is_regular_file(dir_ / "site" / "index.html"));
      EXPECT_TRUE(fs::is_regular_file(dir_ / "site" / "files" / "00001-a.c.html"));
    } else {
      EXPECT_TRUE(o.err.starts_with(c.err)) << o.err;
      // When the report itself failed, no line about a gate may appear: the limit of 100 in the
      // first two of these cases is not met, yet it is not what went wrong.
      EXPECT_EQ(o.err.find("below --fail-under"), std::string::npos) << o.err;
    }
  }
}

// The first run names a folder that does not exist and fails with status 2. Once the folder is
// there, the same command succeeds and adds to the file already in it.
TEST_F(LcovCommand, summary_gives_the_totals_as_lcov_does_and_summary_md_adds_a_table_to_its_file) {
  write("t.info", "SF:/p/a.c\nFN:1,f\nFNDA:1,f\nDA:1,1\nDA:2,1\nDA:3,0\nend_of_record\n");
  const ht_test::Outcome o =
      run({"coverage", "t.info", "--title", "Mine | *yours*", "--summary", "--summary-md", "ci/summary.md"});
  EXPECT_EQ(o.status, 2) << o.err; // the file's folder is not made
  EXPECT_TRUE(o.err.ends_with("html-table: ci/summary.md: No such file or directory\n")) << o.err;
  fs::create_directory(dir_ / "ci");
  write("ci/summary.md", "Before\n");
  const ht_test::Outcome s =
      run({"coverage", "t.info", "--title", "Mine | *yours*", "--summary", "--summary-md", "ci/summary.md"});
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_NE(s.out.find("<title>Mine | *yours*</title>"), std::string::npos); // the page on standard output
  // Only the end is compared, because the notice about the missing images comes first when the
  // page goes to standard output.
  EXPECT_TRUE(s.err.ends_with("\nSummary coverage rate:\n"
                              "  lines......: 66.6% (2 of 3 lines)\n"
                              "  functions..: 100.0% (1 of 1 function)\n"
                              "  branches...: no data found\n"))
      << s.err;
  // A bar would end a table cell and an asterisk would start emphasis in Markdown, so both get a
  // backslash in the title. Neither means anything in HTML, and the page's title above has them as
  // they are.
  const std::string table = "### Mine \\| \\*yours\\*\n\n"
                            "| | percent | hit | total |\n|---|--:|--:|--:|\n"
                            "| Lines | 66.6% | 2 | 3 |\n| Functions | 100.0% | 1 | 1 |\n| Branches | NA | 0 | 0 |\n\n";
  EXPECT_EQ(read("ci/summary.md"), "Before\n" + table);
  // Each run adds its table, as each step of a CI job adds to the job's summary.
  ASSERT_EQ(run({"coverage", "t.info", "--title", "Mine | *yours*", "--summary-md", "ci/summary.md"}).status, 0);
  EXPECT_EQ(read("ci/summary.md"), "Before\n" + table + table);
}

// The files are chosen so that the orders differ. They miss 1, 3, 1 and 0 lines; by missed lines
// b.c comes first, and a.c and c.c, which miss one each, follow by name. By percent it is 0, 50
// and 75. The header d.h has no lines and comes last in both.
TEST_F(LcovCommand, sort_orders_the_files_within_each_folder) {
  write("t.info", "SF:/p/a.c\nDA:1,1\nDA:2,0\nend_of_record\nSF:/p/b.c\nDA:1,0\nDA:2,0\nDA:3,0\nend_of_record\n"
                  "SF:/p/c.c\nDA:1,1\nDA:2,1\nDA:3,1\nDA:4,0\nend_of_record\nSF:/p/d.h\nFN:1,f\nend_of_record\n");
  // Runs the command with one order, into a folder named after it, and returns the names of the
  // files as the rows of the summary show them.
  const auto order = [&](const std::string &sort) {
    EXPECT_EQ(run({"coverage", "t.info", "--sort", sort, "--no-source", "-o", sort + "/index.html"}).status, 0);
    std::string names;
    for (const std::string &row : rows_of(read(sort + "/index.html"))) {
      // The match refers to the characters of row rather than holding a copy, so it is used within
      // the same turn of the loop. The heading and the total have no file's link, and their match
      // is empty.
      const std::smatch m = [&] {
        std::smatch found;
        std::regex_search(row, found, std::regex("[a-d]\\.[ch]</a>"));
        return found;
      }();
      if (!m.empty()) names += m.str().substr(0, 3) + " ";
    }
    return names;
  };
  EXPECT_EQ(order("name"), "a.c b.c c.c d.h ");
  EXPECT_EQ(order("missed"), "b.c a.c c.c d.h ");
  EXPECT_EQ(order("percent"), "b.c a.c c.c d.h ");
  expect_links_resolve(dir_ / "missed");
}

// The tree has 15 entries, more than the 4 rows allowed, so the summary shows only the top folders
// and each gets a page of its own. The totals must not suffer: d0 has 1, 2 and 1 of 2 lines hit in
// its files, together 4 of 6.
TEST_F(LcovCommand, large_summaries_give_their_folders_pages_and_keep_every_total) {
  std::string t;
  for (int d = 0; d < 3; ++d)
    for (int f = 0; f < 3; ++f)
      t += "SF:/p/d" + std::to_string(d) + "/s/f" + std::to_string(f) + ".c\nDA:1,1\nDA:2," +
           std::to_string(f % 2) + "\nend_of_record\n";
  write("t.info", t);
  const ht_test::Outcome o = run({"coverage", "t.info", "--no-source", "--max-rows", "4", "-o", "site/index.html"});
  ASSERT_EQ(o.status, 0) << o.err;
  // The summary: the three top folders, each linking to its page, and the total.
  const std::vector<std::string> top = rows_of(read("site/index.html"));
  ASSERT_EQ(top.size(), 5u);
  EXPECT_EQ(cells_of(top[1]), "|1.|d0/|66.6%|(4/6)|NA|NA|");
  EXPECT_NE(top[1].find("href=\"folders/00001-d0.html\""), std::string::npos);
  EXPECT_EQ(cells_of(top[4]), "|Total|66.6%|(12/18)|NA|NA|");
  // A folder's page: 4 entries, shown whole, its totals in its header and total row.
  const std::string d0 = read("site/folders/00001-d0.html");
  const std::vector<std::string> rows = rows_of(d0);
  // The heading, the folder s, its three files and the total. With exactly four entries the page
  // is still within --max-rows and is not divided further.
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(cells_of(rows[1]), "|1.|s/|66.6%|(4/6)|NA|NA|");
  EXPECT_EQ(cells_of(rows[2]), "|2.  . . .|f0.c|50.0%|(1/2)|NA|NA|");
  EXPECT_EQ(cells_of(rows[5]), "|Total|66.6%|(4/6)|NA|NA|");
  EXPECT_NE(d0.find("<td>4 of 6</td>"), std::string::npos);
  EXPECT_NE(d0.find("<img src=\"../images/blue.gif\""), std::string::npos); // a folder down
  EXPECT_NE(d0.find("href=\"../index.html#entry0\">Back to the summary"), std::string::npos);
  // A file's page leads back to its own row on the folder's page, where f0.c is the second entry,
  // and not to the summary, which does not list it.
  EXPECT_NE(read("site/files/00001-f0.c.html").find("href=\"../folders/00001-d0.html#entry2\">"), std::string::npos);
  expect_links_resolve(dir_ / "site");
}

// Each case makes a whole site and follows all its links. The output names contain '#', '?', '%'
// and a blank, which have to be escaped in links while the file on disk keeps the name that was
// given.
TEST_F(LcovCommand, every_link_of_every_page_of_a_site_of_many_levels_resolves) {
  // Folder pages of folder pages, file pages below each, and summaries named with the
  // bytes that a link would read as a fragment, a query, an escape or a space.
  write("three.info", "SF:/p/a/b/c.c\nDA:1,1\nend_of_record\nSF:/p/a/d.c\nDA:1,0\nend_of_record\n"
                      "SF:/p/e.c\nFN:1,e\nFNDA:0,e\nDA:1,0\nend_of_record\n");
  // Two folders with three folders of two files each. A top folder has 9 entries below it, too
  // many for 2 or for 4 rows, so its three folders get pages as well: 2 + 6 = 8.
  std::string tree;
  for (const char *top : {"a", "b"})
    for (const char *mid : {"x", "y", "z"})
      for (const char *file : {"f.c", "g.c"})
        tree += std::string("SF:/p/") + top + "/" + mid + "/" + file + "\nFN:2,f\nFNDA:1,f\nDA:2,1\nDA:3,0\nend_of_record\n";
  write("tree.info", tree);
  const struct {
    std::string tracefile, max_rows, output;
    std::size_t folder_pages;
  } cases[] = {
      {"three.info", "2", "site/index.html", 2},
      {"tree.info", "2", "site/index.html", 8},
      {"tree.info", "4", "site/index.html", 8},
      {"tree.info", "2", "site/cov#1 ?%41.html", 8},
      {"tree.info", "1", "site/%C3%BC \xC3\xBC.html", 8},
      {fixture("sample-run1.info"), "1", "site/index.html", 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.tracefile + " --max-rows " + c.max_rows + " -o " + c.output);
    fs::remove_all(dir_ / "site");
    const ht_test::Outcome o = run({"coverage", c.tracefile, "--source-root", (FIXTURES / "sample").string(),
                                    "--max-rows", c.max_rows, "-o", c.output});
    ASSERT_EQ(o.status, 0) << o.err;
    ASSERT_TRUE(fs::is_regular_file(dir_ / c.output));
    // Counts the folder pages, so that a case meant to have many levels does not pass on a site
    // that was written as one page.
    std::size_t folder_pages = 0;
    for (const auto &page : fs::directory_iterator(dir_ / "site" / "folders"))
      folder_pages += page.path().extension() == ".html";
    EXPECT_EQ(folder_pages, c.folder_pages);
    expect_links_resolve(dir_ / "site");
  }
}

// Each run goes into a folder named by its number of workers and is read into a map from relative
// path to bytes. Equal maps mean the same files with the same contents, whatever order the workers
// finished in. The date is fixed because it is printed on the pages.
TEST_F(LcovCommand, the_site_is_the_same_for_any_number_of_workers) {
  const auto site = [&](const std::string &jobs) {
    EXPECT_EQ(run({"coverage", fixture("sample-run1.info"), "--source-root", (FIXTURES / "sample").string(),
                   "--date", "today", "--jobs", jobs, "-o", jobs + "/index.html"})
                  .status,
              0);
    std::map<std::string, std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(dir_ / jobs))
      if (entry.is_regular_file()) files[fs::relative(entry.path(), dir_ / jobs).string()] = slurp(entry.path());
    return files;
  };
  const auto one = site("1");
  EXPECT_EQ(one.size(), 11u); // 4 pages, files/'s mark, stylesheet and script, 3 images, the summary
  EXPECT_EQ(site("3"), one);
  EXPECT_EQ(site("16"), one);
}

// Covers the user's own templates for file pages from printing the shipped ones to a template that
// fails, and what a failed run leaves behind.
TEST_F(LcovCommand, file_templates_of_your_own_and_their_failures) {
  const ht_test::Outcome t = run({"coverage", "--print-file-template"});
  EXPECT_EQ(t.out, slurp(fs::path(HT_SOURCE_DIR) / "tools" / "coverage-file.vl"));
  const ht_test::Outcome o = run({"coverage", "--print-file-options"});
  EXPECT_EQ(o.out, slurp(fs::path(HT_SOURCE_DIR) / "tools" / "coverage-file-options.vl"));
  write("mine.vl", "{'#path', {'&numel', '#rows'}}");
  write("mine-options.vl", "struct('textSize', 0)");
  ASSERT_EQ(run({"coverage", fixture("sample-run1.info"), "--no-source", "--file-template", "mine.vl",
                 "--file-options", "mine-options.vl", "-o", "site/index.html"})
                .status,
            0);
  // The template writes the path and the number of rows. Without sources there is a row for each
  // recorded line, and mean.c has 8 of them.
  EXPECT_NE(read("site/files/00002-mean.c.html").find("<td > stats/mean.c </td> <td > 8 </td>"), std::string::npos)
      << read("site/files/00002-mean.c.html");
  write("bad.vl", "{'#nosuch'}");
  // A single worker makes main.c, the first file, the one whose failure is reported. With more of
  // them it could be another file that fails first.
  const ht_test::Outcome bad =
      run({"coverage", fixture("sample-run1.info"), "--no-source", "--jobs", "1", "--file-template", "bad.vl", "-o",
           "bad/index.html"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("Could not find field 'nosuch'"), std::string::npos) << bad.err;
  EXPECT_NE(bad.err.find("html-table: the page of main.c failed\n"), std::string::npos) << bad.err;
  EXPECT_FALSE(fs::exists(dir_ / "bad" / "index.html"));
  // The file pages are replaced as one: a failed run leaves the old ones, a later run
  // leaves none of the files no longer read, and no folder of new pages stays behind.
  write("site/files/00099-gone.c.html", "gone");
  // Remembers the page made with the user's template. It has to survive the failed run unchanged
  // and be replaced by the successful one after it.
  const std::string mean = read("site/files/00002-mean.c.html");
  EXPECT_EQ(run({"coverage", fixture("sample-run1.info"), "--no-source", "--file-template", "bad.vl", "-o",
                 "site/index.html"})
                .status,
            1);
  EXPECT_EQ(read("site/files/00002-mean.c.html"), mean);
  ASSERT_EQ(run({"coverage", fixture("sample-run1.info"), "--no-source", "-o", "site/index.html"}).status, 0);
  EXPECT_FALSE(fs::exists(dir_ / "site" / "files" / "00099-gone.c.html"));
  EXPECT_NE(read("site/files/00002-mean.c.html"), mean);
  // Nothing of the run's own left beside the site: its new folders, the old ones it replaced.
  for (const auto &entry : fs::directory_iterator(dir_ / "site"))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
  // Mistakes in the options: exit 2.
  for (const auto &[args, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--red-below", "60", "--green-from", "50"}, "html-table: --green-from 50 is below --red-below 60\n"},
           {{"--source-prefix", "nothing"}, "html-table: --source-prefix 'nothing' is not OLD=NEW\n"}}) {
    std::vector<std::string> all{"coverage", fixture("sample-run1.info")};
    all.insert(all.end(), args.begin(), args.end());
    const ht_test::Outcome e = run(all);
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(e.err, message);
  }
}

// A page of more rows than a call renders at once (4,096) is rendered in slices of rows
// with the shipped template, and in one call with any other: the two give the same bytes.
TEST_F(LcovCommand, a_file_page_rendered_in_slices_of_rows_is_the_page_of_one_call) {
  // A source of 9,000 lines (tabs, markup and a byte that is not UTF-8 in them).
  std::string source;
  // The number of letters at the end varies from 0 to 4, so neighbouring lines differ in length,
  // and each line has a tab, markup and a bad byte to be treated alike in both ways of rendering.
  for (int i = 1; i <= 9000; ++i)
    source += "\tline " + std::to_string(i) + " <b>&amp; \xff " + std::string(i % 5, 'x') + "\n";
  write("src/a.c", source);
  std::string trace;
  const auto record = [&](const std::string &sf, int functions, bool at_lines, int lines) {
    trace += "SF:" + sf + "\n";
    for (int f = 0; f < functions; ++f) {
      const std::string name = "fn" + std::to_string(f) + "<T>";
      trace += "FN:" + std::to_string(at_lines ? 2 * f + 1 : 0) + "," + name + "\nFNDA:" + std::to_string(f % 3) + "," +
               name + "\n";
    }
    // Runs of red rows across the slices' ends, and branches on every seventh line.
    for (int l = 1; l <= lines; ++l) {
      // Lines whose number leaves 0, 1 or 2 when divided by 4096 were not hit, so a run of red
      // rows goes across each place where a slice may end.
      trace += "DA:" + std::to_string(l) + "," + std::to_string(l % 4096 < 3 || l % 5 == 0 ? 0 : l) + "\n";
      if (l % 7 == 0) trace += "BRDA:" + std::to_string(l) + ",0,0,1\nBRDA:" + std::to_string(l) + ",0,1,-\n";
    }
    trace += "end_of_record\n";
  };
  record("src/a.c", 5000, true, 8000);      // functions, and the lines of the source
  record("src/fns.c", 9000, false, 0);      // functions alone, on no line: no line rows
  record("src/lines.c", 0, false, 12289);   // lines alone: three slices and a row
  record("src/even.c", 4096, true, 0);      // a slice of functions and one of lines, exactly
  record("src/small.c", 3, true, 5);        // in one call either way
  write("t.info", trace);
  // The shipped template with an element after it that writes nothing: not the shipped
  // one, so its pages are rendered in one call each.
  std::string whole = slurp(fs::path(HT_SOURCE_DIR) / "tools" / "coverage-file.vl");
  // The last "}}" closes the template. The new element goes before the outer brace, which makes
  // the text differ from the shipped template without changing what it writes.
  const std::size_t end = whole.rfind("}}");
  ASSERT_NE(end, std::string::npos);
  whole.replace(end, 2, "}, '&in_endred'}");
  write("whole.vl", whole);
  write("plain.vl", "struct('table', 'border=0', 'useRowGroups', 0, 'cols', struct('width', {0, 15}))");
  // Makes the site in a folder of the given name and returns its file pages by name. The date is
  // fixed so that the two ways of rendering can be compared byte for byte.
  const auto pages = [&](const std::string &site, std::vector<std::string> more) {
    std::vector<std::string> args{"coverage", "t.info", "--date", "today", "-o", site + "/index.html"};
    args.insert(args.end(), more.begin(), more.end());
    const ht_test::Outcome o = run(args);
    EXPECT_EQ(o.status, 0) << o.err;
    std::map<std::string, std::string> files;
    for (const auto &entry : fs::directory_iterator(dir_ / site / "files"))
      if (entry.path().extension() == ".html") files[entry.path().filename()] = slurp(entry.path());
    return files;
  };
  for (const std::vector<std::string> &options :
       {std::vector<std::string>{}, std::vector<std::string>{"--file-options", "plain.vl"}}) {
    SCOPED_TRACE(options.empty() ? "shipped options" : "plain.vl");
    fs::remove_all(dir_ / "sliced");
    fs::remove_all(dir_ / "whole");
    const std::map<std::string, std::string> sliced = pages("sliced", options);
    std::vector<std::string> in_one = options;
    in_one.insert(in_one.end(), {"--file-template", "whole.vl", "--jobs", "1"});
    const std::map<std::string, std::string> one_call = pages("whole", in_one);
    ASSERT_EQ(sliced.size(), 5u);
    ASSERT_EQ(one_call.size(), sliced.size());
    for (const auto &[name, page] : one_call) {
      SCOPED_TRACE(name);
      // Not a difference of megabytes printed: the first byte that differs.
      const std::string &other = sliced.at(name);
      // The form with four iterators stops at the end of the shorter page, so pages of different
      // length are compared safely. They are equal only if both iterators have reached the end.
      const auto [a, b] = std::mismatch(page.begin(), page.end(), other.begin(), other.end());
      EXPECT_TRUE(a == page.end() && b == other.end())
          << "at byte " << (a - page.begin()) << ": " << page.substr(static_cast<std::size_t>(a - page.begin()), 200)
          << "\nsliced: " << other.substr(static_cast<std::size_t>(b - other.begin()), 200);
    }
    // The counts below belong to the shipped options; plain.vl switches the row groups off and
    // sets widths of its own.
    if (options.empty()) {
      // What the slices' ends must keep: widths in the first row alone, one separator of
      // the row groups, every red row.
      const std::string &a = sliced.at("00001-a.c.html");
      const auto count = [&](const std::string &what) {
        std::size_t n = 0;
        for (std::size_t at = a.find(what); at != std::string::npos; at = a.find(what, at + 1)) ++n;
        return n;
      };
      std::size_t zeros = 0;
      for (int l = 1; l <= 8000; ++l) zeros += l % 4096 < 3 || l % 5 == 0;
      EXPECT_EQ(count(" width=\""), 0u); // the stylesheet lays the columns out
      EXPECT_EQ(count("<td height=2 colspan=4>"), 1u);
      EXPECT_EQ(count(" <tr bgcolor=#FFD0D0> "), zeros);
      EXPECT_EQ(count("<A HREF=#refobj"), 5000u);
    }
  }
}

// --- The examples of docs/coverage.md ---
//
// Its sessions run as support/doc_sessions.h runs them, in order in one folder;
// ```value FILE... blocks hold the value, in the value notation, that the tracefiles
// (written by the sessions before) read as, merged.

// The words of a list of file names; '...' quotes.
std::vector<std::string> words_of(const std::string &command) {
  std::vector<std::string> words;
  std::string word;
  // The flag any tells a word that is empty from no word at all: '' gives an empty word, while
  // several blanks in a row give none. Quotes are dropped and may stand in the middle of a word;
  // between them a blank is an ordinary character.
  bool quoted = false, any = false;
  for (char c : command) {
    if (c == '\'') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) words.push_back(word);
  return words;
}

TEST_F(LcovCommand, the_examples_of_docs_coverage_md_run_as_shown) {
  const std::vector<ht_test::DocBlock> blocks = ht_test::doc_blocks(fs::path(HT_SOURCE_DIR) / "docs" / "coverage.md");
  // If the blocks were no longer recognised, the loop would have nothing to do and the test would
  // pass, so a least number of them is asked for.
  ASSERT_GE(blocks.size(), 3u);
  // Declared outside the loop: the same variable is handed to each session block in turn.
  int status = 0;
  for (const ht_test::DocBlock &block : blocks) {
    const std::string where = "docs/coverage.md:" + std::to_string(block.line);
    SCOPED_TRACE(where);
    if (block.kind == "value") {
      std::string notation;
      for (const std::string &l : block.lines) notation += l + "\n";
      vorlan::LcovReader reader;
      // The files were written by the sessions before this block, so the blocks must run in the
      // order of the document. Several names are read into one reader and merged.
      for (const std::string &file : words_of(block.argument)) reader.read(read(file), file);
      // The documented value is parsed and printed again before it is compared, so the document
      // may break its lines and indent as it likes.
      EXPECT_EQ(vorlan::to_notation(reader.value().get()),
                vorlan::to_notation(vorlan::parse_notation(notation, where).get()));
    } else if (block.kind == "session") {
      run_block(block, HT_CLI_PATH, status);
    }
  }
}

} // namespace
