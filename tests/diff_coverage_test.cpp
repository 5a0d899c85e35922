// Changed-line coverage: the unified diffs read (tools/coverage_diff.h, called directly),
// and html-table coverage with --baseline and --diff, run as a child process, its counts
// recounted here from tables of cases that say each line's history.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/command_run.h"
#include "tools/coverage_diff.h"
#include "tools/files.h"

namespace {

namespace fs = std::filesystem;

// A diff's files as "OLD -> NEW: -deleted +added", for comparing.
std::string shape_of(const ht_cli::Diff &diff) {
  std::string text;
  for (const auto &f : diff.files) {
    text += (f.old_path.empty() ? "(none)" : f.old_path) + " -> " + (f.new_path.empty() ? "(none)" : f.new_path) + ":";
    for (const auto d : f.deleted) text += " -" + std::to_string(d);
    for (const auto a : f.added) text += " +" + std::to_string(a);
    text += "\n";
  }
  return text;
}

std::string parsed(const std::string &diff, std::vector<std::string> *warnings = nullptr) {
  std::vector<std::string> w;
  try {
    const std::string shape = shape_of(ht_cli::parse_diff(diff, "c.diff", w));
    if (warnings != nullptr) *warnings = w;
    return shape;
  } catch (const ht_cli::CommandError &e) {
    return std::string("error ") + e.what();
  }
}

TEST(diff_coverage_test, diffs_as_git_and_diff_u_write_them_give_each_file_s_lines_deleted_and_added) {
  const struct {
    const char *name, *diff, *shape;
  } cases[] = {
      {"git's prefixes removed, several hunks",
       "diff --git a/src/x.c b/src/x.c\nindex 1..2 100644\n--- a/src/x.c\n+++ b/src/x.c\n"
       "@@ -1,2 +1,2 @@\n-a\n+A\n b\n@@ -10,3 +10,4 @@ int f()\n c\n+d\n e\n f\n",
       "src/x.c -> src/x.c: -1 +1 +11\n"},
      {"--no-prefix keeps the paths whole",
       "diff --git a/x.c a/x.c\n--- a/x.c\n+++ a/x.c\n@@ -1 +1 @@\n-a\n+b\n", "a/x.c -> a/x.c: -1 +1\n"},
      {"a file added and one deleted",
       "diff --git a/n.c b/n.c\nnew file mode 100644\n--- /dev/null\n+++ b/n.c\n@@ -0,0 +1,2 @@\n+a\n+b\n"
       "diff --git a/o.c b/o.c\ndeleted file mode 100644\n--- a/o.c\n+++ /dev/null\n@@ -1 +0,0 @@\n-a\n",
       "(none) -> n.c: +1 +2\no.c -> (none): -1\n"},
      {"a rename without changes, and one with",
       "diff --git a/p.c b/q.c\nsimilarity index 100%\nrename from p.c\nrename to q.c\n"
       "diff --git a/r.c b/s.c\nsimilarity index 80%\nrename from r.c\nrename to s.c\n--- a/r.c\n+++ b/s.c\n"
       "@@ -3,0 +4 @@\n+x\n",
       "p.c -> q.c:\nr.c -> s.c: +4\n"},
      {"an empty file added", "diff --git a/e.c b/e.c\nnew file mode 100644\nindex 0..1\n", "(none) -> e.c:\n"},
      {"hunks at the first and the last line, the last without its line end",
       "--- x.c\t2027-01-01\n+++ x.c\t2027-01-02\n@@ -1,2 +1,1 @@\n-a\n b\n@@ -9,2 +8,2 @@\n y\n-z\n\\ No newline at end of file\n+Z\n",
       "x.c -> x.c: -1 -10 +9\n"},
      {"a quoted path", "diff --git \"a/t\\tb.c\" \"b/t\\tb.c\"\n--- \"a/t\\tb.c\"\n+++ \"b/t\\303\\251.c\"\n@@ -1 +1 @@\n-a\n+b\n",
       "t\tb.c -> t\xc3\xa9.c: -1 +1\n"},
      {"a commit message and a signature around the sections",
       "From 1 Mon\nSubject: [PATCH] x\n\n---\n x.c | 2 +-\n\ndiff --git a/x.c b/x.c\n--- a/x.c\n+++ b/x.c\n"
       "@@ -1 +1 @@\n-a\n+b\n-- \n2.39.2\n",
       "x.c -> x.c: -1 +1\n"},
      {"an empty line in a hunk is a line of context", "--- x.c\n+++ x.c\n@@ -1,3 +1,3 @@\n a\n\n-c\n+C\n",
       "x.c -> x.c: -3 +3\n"},
  };
  for (const auto &c : cases) EXPECT_EQ(parsed(c.diff), c.shape) << c.name;
}

TEST(diff_coverage_test, malformed_hunks_are_errors_at_their_line) {
  const std::string head = "diff --git a/x.c b/x.c\n--- a/x.c\n+++ b/x.c\n";
  const struct {
    std::string diff, error;
  } cases[] = {
      {head + "@@ -1 +1\n-a\n+b\n", "c.diff:4: a hunk header is '@@ -OLD[,COUNT] +NEW[,COUNT] @@'"},
      {head + "@@ -x,1 +1 @@\n", "c.diff:4: a hunk header is '@@ -OLD[,COUNT] +NEW[,COUNT] @@', not '@@ -x,1 +1 @@'"},
      {head + "@@ -1,99999999999999999999 +1 @@\n", "c.diff:4: a hunk header is"},
      {head + "@@ -0,1 +1 @@\n-a\n+b\n", "c.diff:4: a hunk's range starts at line 0 and holds lines"},
      {head + "@@ -1,2 +1,2 @@\n-a\n+b\n", "c.diff:6: the hunk of line 4 (-1,2 +1,2) ends at the end of the diff after 1 of its old and 1 of its new lines"},
      {head + "@@ -1,2 +1,2 @@\n-a\n+b\n+c\n", "c.diff:7: the hunk of line 4 (-1,2 +1,2) ends at the end of the diff after 1 of its old and 2 of its new lines"},
      {head + "@@ -1,1 +1,1 @@\n-a\n+b\n+c\n@@ -3 +4 @@\n-d\n+e\n", "c.diff:7: the hunk of line 4 (-1,1 +1,1) has more lines than its counts say"},
      {head + "@@ -1,2 +1,2 @@\n-a\n+b\nxyz\n", "c.diff:7: the hunk of line 4 (-1,2 +1,2) has a line that is not one of its own"},
      {head + "@@ -5 +5 @@\n-a\n+b\n@@ -3 +3 @@\n-c\n+d\n", "c.diff:7: the hunk overlaps the one before it, or comes before it"},
      {head + "@@ -5 +5 @@\n-a\n+b\n@@ -9 +12 @@\n-c\n+d\n", "c.diff:7: the hunk starts 3 lines after the one before in the old file and 6 in the new one"},
      {"@@ -1 +1 @@\n-a\n+b\n", "c.diff:1: a hunk outside a file's section"},
  };
  for (const auto &c : cases) EXPECT_TRUE(parsed(c.diff).starts_with("error " + c.error)) << c.diff << parsed(c.diff);
}

TEST(diff_coverage_test, a_binary_section_is_skipped_with_one_warning) {
  std::vector<std::string> warnings;
  EXPECT_EQ(parsed("diff --git a/i.png b/i.png\nindex 1..2 100644\nBinary files a/i.png and b/i.png differ\n"
                   "diff --git a/j.png b/j.png\nGIT binary patch\nliteral 5\nMcmZ?wbhEHbb\n\nliteral 0\nHcmV?d00001\n\n"
                   "diff --git a/x.c b/x.c\n--- a/x.c\n+++ b/x.c\n@@ -1 +1 @@\n-a\n+b\n",
                   &warnings),
            "x.c -> x.c: -1 +1\n");
  EXPECT_EQ(warnings, (std::vector<std::string>{"html-table: warning: c.diff:1: the binary file i.png is skipped",
                                                "html-table: warning: c.diff:4: the binary file j.png is skipped"}));
}

TEST(diff_coverage_test, unchanged_lines_move_by_the_lines_added_and_deleted_above_them) {
  ht_cli::DiffFile f;
  // Old 1..10, deleted 3 and 4, added new 2 and 7: new 1 is old 1, new 3 old 2, new 4 old 5.
  f.deleted = {3, 4};
  f.added = {2, 7};
  const std::map<std::uint64_t, std::uint64_t> old_of = {{1, 1}, {2, 0}, {3, 2}, {4, 5}, {5, 6}, {6, 7}, {7, 0}, {8, 8}, {20, 20}};
  for (const auto &[n, m] : old_of) {
    EXPECT_EQ(f.old_of(n), m) << n;
    if (m != 0) {
      EXPECT_EQ(f.new_of(m), n) << m;
    }
  }
  EXPECT_EQ(f.new_of(3), 0u);
  EXPECT_EQ(f.new_of(4), 0u);
}

TEST(diff_coverage_test, paths_match_by_their_longest_common_tail_or_under_diff_root) {
  const std::vector<std::string_view> sources = {"/w/p/src/util.c", "/w/p/lib/util.c", "/w/p/src/main.c", "/w/q/main.c"};
  const struct {
    const char *path, *root;
    std::size_t index, matches;
  } cases[] = {
      {"src/util.c", "", 0, 1},   {"b/lib/util.c", "", 1, 1}, {"util.c", "", 4, 2},
      {"p/src/main.c", "", 2, 1}, {"main.c", "", 4, 2},       {"none.c", "", 4, 0},
      {"main.c", "/w/q", 3, 1},   {"src/main.c", "/w/p/.", 2, 1}, {"util.c", "/w/p", 4, 0},
  };
  for (const auto &c : cases) {
    std::size_t matches = 9;
    EXPECT_EQ(ht_cli::match_source(c.path, sources, c.root, matches), c.index) << c.path << " " << c.root;
    EXPECT_EQ(matches, c.matches) << c.path << " " << c.root;
  }
}

// --- The command ---

class DiffCoverage : public ht_test::CommandTest {
protected:
  ht_test::Outcome run(std::vector<std::string> args) const {
    args.insert(args.begin(), "coverage");
    return run_in_folder(HT_CLI_PATH, args);
  }
};

// One line's history in a case: '=' unchanged, '-' deleted, '+' added; what it was
// before and is now: '#' no code, '0' not covered, '1' covered ('.' for the side where
// the line is not).
struct Step {
  char op, before, now;
};

// The categories of a case's lines, recounted from its table alone: the table says each
// line's history, so no diff needs to be read to know them.
std::string recount(const std::vector<Step> &steps) {
  static const std::map<std::string, std::string> CATEGORY = {
      {"+0", "UNC"}, {"10", "LBC"}, {"#0", "UIC"}, {"00", "UBC"}, {"01", "GBC"}, {"#1", "GIC"},
      {"+1", "GNC"}, {"11", "CBC"}, {"0#", "EUB"}, {"1#", "ECB"}, {"0-", "DUB"}, {"1-", "DCB"}};
  static const char *ORDER[] = {"UNC", "LBC", "UIC", "UBC", "GBC", "GIC", "GNC", "CBC", "EUB", "ECB", "DUB", "DCB"};
  std::map<std::string, int> n;
  for (const Step &s : steps) {
    const std::string key = s.op == '+' ? std::string("+") + s.now
                            : s.op == '-' ? std::string(1, s.before) + "-"
                                          : std::string(1, s.before) + s.now;
    if (const auto it = CATEGORY.find(key); it != CATEGORY.end()) ++n[it->second];
  }
  std::string text;
  for (const char *c : ORDER)
    if (n[c] > 0) text += std::string(text.empty() ? "lines " : ", ") + c + " " + std::to_string(n[c]);
  return text.empty() ? "none" : text;
}

// The baseline, the current tracefile and a unified diff of a case: its lines as
// sources of unique texts, each with a count where it is code, and hunks of one line of
// context around each change, as git writes them.
struct CaseFiles {
  std::string baseline, current, diff;
};

CaseFiles case_files(const std::vector<Step> &steps, const std::string &old_sf, const std::string &new_sf) {
  CaseFiles f;
  f.baseline = "SF:" + old_sf + "\n";
  f.current = "SF:" + new_sf + "\n";
  std::uint64_t o = 0, n = 0;
  struct Row {
    char op;
    std::uint64_t o, n;
  };
  std::vector<Row> rows;
  for (const Step &s : steps) {
    if (s.op != '+') ++o;
    if (s.op != '-') ++n;
    rows.push_back({s.op == '=' ? ' ' : s.op, o, n});
    if (s.op != '+' && s.before != '#') f.baseline += "DA:" + std::to_string(o) + "," + (s.before == '1' ? "3" : "0") + "\n";
    if (s.op != '-' && s.now != '#') f.current += "DA:" + std::to_string(n) + "," + (s.now == '1' ? "2" : "0") + "\n";
  }
  f.baseline += "end_of_record\n";
  f.current += "end_of_record\n";
  f.diff = "diff --git a/" + old_sf.substr(1) + " b/" + new_sf.substr(1) + "\n--- a/" + old_sf.substr(1) + "\n+++ b/" +
           new_sf.substr(1) + "\n";
  // Hunks: the changed rows, with a row of context on each side; hunks that touch merge.
  std::vector<bool> shown(rows.size(), false);
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].op != ' ')
      for (std::size_t k = i == 0 ? 0 : i - 1; k <= i + 1 && k < rows.size(); ++k) shown[k] = true;
  for (std::size_t i = 0; i < rows.size();) {
    if (!shown[i]) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < rows.size() && shown[end]) ++end;
    std::uint64_t olds = 0, news = 0;
    std::string body;
    for (std::size_t k = i; k < end; ++k) {
      olds += rows[k].op != '+';
      news += rows[k].op != '-';
      body += std::string(1, rows[k].op) + "line " + std::to_string(k) + "\n";
    }
    // A range of no lines starts at the line before it.
    const std::uint64_t old_start = olds == 0 ? rows[i].o - (rows[i].op == '+' ? 0 : 1) : rows[i].o + (rows[i].op == '+');
    const std::uint64_t new_start = news == 0 ? rows[i].n - (rows[i].op == '-' ? 0 : 1) : rows[i].n + (rows[i].op == '-');
    f.diff += "@@ -" + std::to_string(old_start) + "," + std::to_string(olds) + " +" + std::to_string(new_start) + "," +
              std::to_string(news) + " @@\n" + body;
    i = end;
  }
  return f;
}

std::string categories_line(const std::string &err) {
  std::smatch m;
  return std::regex_search(err, m, std::regex("categories\\.: ([^\n]*)\n")) ? m[1].str() : "(none found in: " + err + ")";
}

TEST_F(DiffCoverage, each_line_s_category_is_the_one_its_history_gives_as_recounted_from_the_table) {
  const struct {
    const char *name;
    std::vector<Step> steps;
  } cases[] = {
      {"every pair of before and now on unchanged lines",
       {{'=', '1', '1'}, {'=', '1', '0'}, {'=', '0', '1'}, {'=', '0', '0'}, {'=', '#', '0'}, {'=', '#', '1'},
        {'=', '0', '#'}, {'=', '1', '#'}, {'=', '#', '#'}}},
      {"lines added and deleted, a changed line counting as both",
       {{'=', '1', '1'}, {'-', '1', '.'}, {'+', '.', '1'}, {'=', '0', '0'}, {'-', '0', '.'}, {'+', '.', '0'},
        {'+', '.', '#'}, {'-', '#', '.'}, {'=', '1', '1'}}},
      {"hunks at the first and the last line",
       {{'-', '1', '.'}, {'+', '.', '0'}, {'=', '1', '1'}, {'=', '0', '1'}, {'=', '1', '0'}, {'+', '.', '1'}}},
      {"unchanged lines moved down and up by the hunks above them",
       {{'+', '.', '1'}, {'+', '.', '1'}, {'=', '1', '0'}, {'=', '0', '0'}, {'=', '#', '#'}, {'=', '1', '1'},
        {'-', '0', '.'}, {'-', '1', '.'}, {'-', '1', '.'}, {'=', '0', '1'}, {'=', '#', '#'}, {'=', '#', '#'},
        {'=', '1', '1'}, {'+', '.', '0'}, {'=', '0', '#'}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const CaseFiles f = case_files(c.steps, "/old/src/a.c", "/new/src/a.c");
    write("base.info", f.baseline);
    write("cur.info", f.current);
    write("c.diff", f.diff);
    const ht_test::Outcome o = run({"cur.info", "--baseline", "base.info", "--diff", "c.diff", "--summary"});
    ASSERT_EQ(o.status, 0) << o.err << f.diff;
    EXPECT_EQ(categories_line(o.err), recount(c.steps)) << f.diff;
  }
}

// A baseline and a current run of three files: a.c changed (a line changed, one added,
// one deleted), n.c added, o.c deleted; with branches and functions.
class ChangedSite : public DiffCoverage {
protected:
  void SetUp() override {
    DiffCoverage::SetUp();
    write("base.info", "SF:/b/p/src/a.c\nFN:1,f\nFN:7,g\nFN:11,k\nFNDA:1,f\nFNDA:0,g\nFNDA:1,k\n"
                       "DA:1,1\nDA:2,1\nDA:3,1\nDA:4,0\nDA:7,0\nDA:8,0\nDA:11,1\nBRDA:2,0,0,1\nBRDA:2,0,1,0\n"
                       "BRDA:3,0,0,1\nend_of_record\nSF:/b/p/src/o.c\nFN:1,h\nFNDA:1,h\nDA:1,1\nend_of_record\n");
    write("cur.info", "SF:/c/p/src/a.c\nFN:1,f\nFN:7,g\nFN:12,k\nFNDA:1,f\nFNDA:1,g\nFNDA:0,k\n"
                      "DA:1,1\nDA:2,1\nDA:3,0\nDA:4,1\nDA:7,1\nDA:8,1\nDA:9,0\nDA:12,0\nBRDA:2,0,0,0\nBRDA:2,0,1,1\n"
                      "BRDA:3,0,0,0\nend_of_record\nSF:/c/p/src/n.c\nFN:1,n\nFNDA:0,n\nDA:1,0\nend_of_record\n");
    write("c.diff", "diff --git a/src/a.c b/src/a.c\n--- a/src/a.c\n+++ b/src/a.c\n@@ -1,9 +1,10 @@\n f(x) {\n"
                    "-  if (x)\n+  if (x > 1)\n     return 1;\n   return 0;\n }\n \n g() {\n-  return 2;\n+  y = 2;\n"
                    "+  return y;\n }\n"
                    "diff --git a/src/n.c b/src/n.c\nnew file mode 100644\n--- /dev/null\n+++ b/src/n.c\n@@ -0,0 +1 @@\n+n\n"
                    "diff --git a/src/o.c b/src/o.c\ndeleted file mode 100644\n--- a/src/o.c\n+++ /dev/null\n"
                    "@@ -1 +0,0 @@\n-h\n"
                    "diff --git a/README b/README\n--- a/README\n+++ b/README\n@@ -1 +1 @@\n-a\n+b\n");
  }
  ht_test::Outcome site(std::vector<std::string> more = {}) const {
    std::vector<std::string> args = {"cur.info", "--baseline", "base.info", "--diff", "c.diff", "--no-source",
                                     "--baseline-date", "2027-01-01", "--date", "2027-01-03", "-o", "site/index.html",
                                     "--summary"};
    args.insert(args.end(), more.begin(), more.end());
    return run(args);
  }
};

TEST_F(ChangedSite, lines_branches_and_functions_each_get_their_category) {
  const ht_test::Outcome o = site();
  ASSERT_EQ(o.status, 0) << o.err;
  // a.c: 1 CBC, 2 GNC (changed), 3 LBC, 4 GBC, 7 GBC, 8 GNC, 9 UNC, 12 LBC (moved from 11);
  // old 2 DCB, old 8 DUB; n.c 1 UNC; o.c 1 DCB. The branches of line 2 are new, those of
  // the old line 2 deleted; line 3's lost its coverage. f and g have lines added in
  // their bodies: new code; k moved and was called before, not now; h is deleted.
  EXPECT_EQ(o.err, "html-table: warning: c.diff:29: +++ 'README' matches no source file of the current tracefiles\n"
                   "html-table: warning: c.diff:29: --- 'README' matches no source file of the baseline\n"
                   "Summary coverage rate:\n"
                   "  lines......: 55.5% (5 of 9 lines)\n"
                   "  functions..: 50.0% (2 of 4 functions)\n"
                   "  branches...: 33.3% (1 of 3 branches)\n"
                   "  changed....: 50.0% (2 of 4 new lines)\n"
                   "  categories.: lines UNC 2, LBC 2, GBC 2, GNC 2, CBC 1, DUB 1, DCB 2; branches UNC 1, LBC 1, GNC 1, "
                   "DUB 1, DCB 1; functions UNC 1, LBC 1, GNC 2, DCB 1\n");
}

TEST_F(ChangedSite, pages_show_the_categories_the_changed_lines_coverage_and_the_way_to_each_unc_and_lbc_line) {
  ASSERT_EQ(site().status, 0);
  const std::string summary = ht_test::slurp(dir_ / "site" / "index.html");
  EXPECT_NE(summary.find("Tracefile: cur.info<br>\nBaseline: base.info<br>\nDiff: c.diff<br>\n"), std::string::npos);
  EXPECT_NE(summary.find("<br>\nDate: 2027-01-03, the baseline's: 2027-01-01</p>"), std::string::npos);
  EXPECT_NE(summary.find("<b>Changed lines</b>"), std::string::npos);
  // a.c's row: 2 of 3 new lines run; n.c's: 0 of 1. The deleted o.c counts in the total only.
  EXPECT_NE(summary.find("(2/3)</font> </td> <td  align=left>  <font size=\"2\"> lines UNC 1, LBC 2, GBC 2, GNC 2, "
                         "CBC 1, DUB 1, DCB 1;"),
            std::string::npos);
  EXPECT_NE(summary.find("> lines UNC 1; functions UNC 1<"), std::string::npos);
  const std::string page = ht_test::slurp(dir_ / "site" / "files" / "00001-a.c.html");
  // Each counted line's code, with its meaning; each UNC and LBC line leads to the next.
  EXPECT_NE(page.find("> 1 <span class=\"k kCBC\" title=\"covered baseline code\">CBC</span> <"), std::string::npos);
  EXPECT_NE(page.find("3 <span class=\"k kLBC\" title=\"lost baseline coverage\"><a href=#refobj12 title=\"the next "
                      "LBC line: 12\">LBC</a></span>"),
            std::string::npos);
  EXPECT_NE(page.find("12 <span class=\"k kLBC\" title=\"lost baseline coverage; the last LBC line\">LBC</span>"),
            std::string::npos);
  EXPECT_NE(page.find("9 <span class=\"k kUNC\" title=\"uncovered new code; the last UNC line\">UNC</span>"),
            std::string::npos);
  EXPECT_NE(page.find("<a href=#refobj9>The first UNC line</a>. <a href=#refobj3>The first LBC line</a> (its code "
                      "leads to the next)."),
            std::string::npos);
  // Each branch's mark names its own category: line 2's are new, line 3's lost its run.
  EXPECT_NE(page.find("<b title=\"0,0: not taken; UNC, uncovered new code\">\u2717</b>"
                      "<i title=\"0,1: taken 1 time; GNC, gained new coverage\">+</i>"),
            std::string::npos);
  EXPECT_NE(page.find("<b title=\"0,0: not taken; LBC, lost baseline coverage\">"), std::string::npos);
  // Deleted lines are counted on the summary only.
  EXPECT_EQ(page.find("DCB</span>"), std::string::npos);
  EXPECT_EQ(page.find("kDUB"), std::string::npos);
  // The changed files on a page of their own, named by their paths, the most uncovered
  // new lines first (a tie: the most lines that lost their coverage first).
  EXPECT_NE(summary.find("Changed files: 2, <a href=\"folders/00000-changed.html\">on a page of their own</a>"),
            std::string::npos);
  const std::string view = ht_test::slurp(dir_ / "site" / "folders" / "00000-changed.html");
  const std::size_t a = view.find("href=\"../files/00001-a.c.html\">a.c</a>");
  const std::size_t n = view.find("href=\"../files/00002-n.c.html\">n.c</a>");
  EXPECT_NE(a, std::string::npos);
  EXPECT_NE(n, std::string::npos);
  EXPECT_LT(a, n);
  EXPECT_NE(view.find("<h1>Changed files</h1>"), std::string::npos);
  // Without a diff nothing changed: no such page.
  fs::remove_all(dir_ / "site");
  ASSERT_EQ(run({"cur.info", "--baseline", "base.info", "--no-source", "-o", "site/index.html"}).status, 0);
  EXPECT_FALSE(fs::exists(dir_ / "site" / "folders"));
}

TEST_F(ChangedSite, the_changed_files_view_puts_the_files_with_more_uncovered_new_code_first) {
  // n.c gains a second new line not run: two UNC lines to a.c's one.
  write("cur.info", "SF:/c/p/src/a.c\nDA:1,1\nDA:2,0\nend_of_record\nSF:/c/p/src/n.c\nDA:1,0\nDA:2,0\nend_of_record\n");
  write("c.diff", "--- a/src/a.c\n+++ b/src/a.c\n@@ -2 +2 @@\n-x\n+y\n--- /dev/null\n+++ b/src/n.c\n@@ -0,0 +1,2 @@\n+n\n+m\n");
  ASSERT_EQ(run({"cur.info", "--diff", "c.diff", "--no-source", "-o", "site/index.html"}).status, 0);
  const std::string view = ht_test::slurp(dir_ / "site" / "folders" / "00000-changed.html");
  EXPECT_LT(view.find(">n.c</a>"), view.find(">a.c</a>"));
  EXPECT_NE(view.find(">n.c</a>"), std::string::npos);
}

TEST_F(ChangedSite, summary_md_gains_the_changed_lines_row) {
  ASSERT_EQ(site({"--title", "p", "--summary-md", "s.md"}).status, 0);
  EXPECT_EQ(read("s.md"), "### p\n\n| | percent | hit | total |\n|---|--:|--:|--:|\n| Lines | 55.5% | 5 | 9 |\n"
                          "| Functions | 50.0% | 2 | 4 |\n| Branches | 33.3% | 1 | 3 |\n| Changed lines | 50.0% | 2 | 4 |\n\n");
}

TEST_F(ChangedSite, the_gates_of_changed_lines_and_categories_exit_3_with_one_line_each) {
  const struct {
    std::vector<std::string> gates;
    int status;
    std::string err;
  } cases[] = {
      {{"--fail-under-changed-lines", "50"}, 0, ""},
      {{"--fail-under-changed-lines", "50.01"}, 3,
       "html-table: changed lines: 50.0% (2 of 4), below --fail-under-changed-lines 50.01\n"},
      {{"--fail-on-categories", "UIC,EUB"}, 0, ""},
      {{"--fail-on-categories", "UNC,LBC,UIC"}, 3,
       "html-table: categories UNC (2 lines, 1 branch, 1 function), LBC (2 lines, 1 branch, 1 function), above 0 with "
       "--fail-on-categories UNC,LBC,UIC\n"},
      {{"--fail-on-categories", "DCB", "--fail-under-changed-lines", "100", "--fail-under-lines", "60"}, 3,
       "html-table: lines: 55.5% (5 of 9), below --fail-under-lines 60\n"
       "html-table: changed lines: 50.0% (2 of 4), below --fail-under-changed-lines 100\n"
       "html-table: categories DCB (2 lines, 1 branch, 1 function), above 0 with --fail-on-categories DCB\n"},
      {{"--fail-on-categories", "UNC,XYZ"}, 2,
       "html-table: --fail-on-categories: 'XYZ' is not a category (UNC, LBC, UIC, UBC, GBC, GIC, GNC, CBC, EUB, ECB, "
       "DUB, DCB)\n"},
      {{"--fail-on-categories", "unc"}, 2, "html-table: --fail-on-categories: 'unc' is not a category"},
      {{"--fail-under-changed-lines", "101"}, 2, "html-table: --fail-under-changed-lines: '101' is not a percent"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.gates[0] + " " + c.gates[1]);
    fs::remove_all(dir_ / "site");
    const ht_test::Outcome o = site(c.gates);
    EXPECT_EQ(o.status, c.status) << o.err;
    const std::size_t summary = o.err.find("  categories.: ");
    const std::string gates = summary == std::string::npos ? o.err : o.err.substr(o.err.find('\n', summary) + 1);
    if (c.status == 2) {
      EXPECT_TRUE(o.err.starts_with(c.err)) << o.err;
      EXPECT_FALSE(fs::exists(dir_ / "site"));
    } else {
      EXPECT_EQ(gates, c.err);
      EXPECT_TRUE(fs::is_regular_file(dir_ / "site" / "index.html"));
    }
  }
  // A change without new lines passes; a gate without a baseline or a diff is a mistake.
  write("same.diff", "");
  EXPECT_EQ(run({"cur.info", "--diff", "same.diff", "--fail-under-changed-lines", "100", "-o", "s2/index.html", "--no-source"}).status, 0);
  const ht_test::Outcome alone = run({"cur.info", "--fail-on-categories", "UNC"});
  EXPECT_EQ(alone.status, 2);
  EXPECT_EQ(alone.err, "html-table: --fail-on-categories needs a --baseline or a --diff to tell what changed\n");
}

TEST_F(ChangedSite, without_a_baseline_no_line_was_code_and_without_a_diff_none_changed) {
  ht_test::Outcome o = run({"cur.info", "--diff", "c.diff", "--summary", "-o", "-"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(categories_line(o.err), "lines UNC 2, UIC 2, GIC 3, GNC 2; branches UNC 1, UIC 1, GNC 1; functions UNC 1, UIC 1, GNC 2");
  o = run({"cur.info", "--baseline", "base.info", "--summary", "-o", "-"});
  ASSERT_EQ(o.status, 0) << o.err;
  // a.c unchanged, line for line: lines 9 and 12 were no code (and so g's and k's bodies
  // changed whether they are code: new code); old 11 is no code now; n.c has no baseline
  // (its lines were no code); o.c is no longer measured.
  EXPECT_EQ(categories_line(o.err), "lines LBC 1, UIC 3, GBC 3, CBC 2, ECB 2; branches LBC 2, GBC 1; "
                                    "functions UNC 1, UIC 1, GNC 1, CBC 1, ECB 2");
}

TEST_F(ChangedSite, bad_diffs_exit_2_and_write_nothing_and_paths_match_under_diff_root) {
  write("bad.diff", "--- a/src/a.c\n+++ b/src/a.c\n@@ -1,2 +1,2 @@\n-x\n+y\n");
  ht_test::Outcome o = run({"cur.info", "--baseline", "base.info", "--diff", "bad.diff", "-o", "site/index.html"});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "html-table: bad.diff:5: the hunk of line 3 (-1,2 +1,2) ends at the end of the diff after 1 of its old "
                   "and 1 of its new lines\n");
  EXPECT_FALSE(fs::exists(dir_ / "site"));
  for (const auto &[args, error] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"cur.info", "--diff-root", "/c"}, "html-table: --diff-root needs a --diff\n"},
           {{"cur.info", "--diff", "c.diff", "--baseline-date", "x"}, "html-table: --baseline-date needs a --baseline\n"},
           {{"-", "--diff", "-"}, "html-table: at most one input can be read from standard input ('-')\n"}}) {
    o = run(args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, error);
  }
  o = run({"cur.info", "--diff", "missing.diff"});
  EXPECT_EQ(o.status, 2);
  EXPECT_TRUE(o.err.starts_with("html-table: missing.diff: ")) << o.err;
  // Two sources of one name: ambiguous by the tail alone, one with --diff-root.
  write("two.info", "SF:/c/p/src/a.c\nDA:1,1\nend_of_record\nSF:/c/p/lib/src/a.c\nDA:1,0\nend_of_record\n");
  write("one.diff", "--- src/a.c\n+++ src/a.c\n@@ -1 +1 @@\n-x\n+y\n");
  o = run({"two.info", "--diff", "one.diff", "--summary", "-o", "-"});
  EXPECT_NE(o.err.find("html-table: warning: one.diff:1: +++ 'src/a.c' matches 2 source files of the current tracefiles: "
                       "it is left out\n"),
            std::string::npos)
      << o.err;
  EXPECT_EQ(categories_line(o.err), "lines UIC 1, GIC 1");
  o = run({"two.info", "--diff", "one.diff", "--diff-root", "/c/p/lib", "--summary", "-o", "-"});
  EXPECT_EQ(o.err.find("warning"), std::string::npos) << o.err;
  EXPECT_EQ(categories_line(o.err), "lines UNC 1, GIC 1");
}

// A real change: the sample program (fixtures/lcov/sample) and a second version of it,
// fixtures/lcov/sample-v2.diff as `git diff` wrote it (a function added, a block made a
// line, a loop rewritten, a case added; the header's inline function no longer used),
// each built with gcc 12 --coverage, run with "Hello wide world" again, and captured
// with lcov 1.16 --rc lcov_branch_coverage=1 (sample-v1.info, sample-v2.info; their SF
// paths put in two folders). The categories of its lines are recounted here from the
// tracefiles and the diff alone: each hunk walked line by line, the lines between hunks
// moved by the hunks' offsets, as a reader of the diff would count them by hand.
struct Recount {
  std::map<std::string, std::map<std::uint64_t, bool>> lines; // by the path below sample/: line, covered
};

Recount tracefile_lines(const std::string &text, const std::regex &root) {
  Recount r;
  std::string file;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    std::smatch m;
    if (line.starts_with("SF:") && std::regex_search(line, m, root))
      file = line.substr(static_cast<std::size_t>(m.position(0) + m.length(0)));
    if (!line.starts_with("DA:")) continue;
    const std::size_t comma = line.find(',');
    const std::uint64_t n = std::stoull(line.substr(3, comma - 3));
    const bool hit = std::stoll(line.substr(comma + 1)) > 0;
    r.lines[file][n] = r.lines[file][n] || hit;
  }
  return r;
}

// The real changes: the sample program's, and one of this project's own commits
// (1d9b48c, the file pages' states, marks and highlighting, against a394bc2 before it):
// both commits built with --coverage by gcc 12, the coverage site's tests of lcov_test
// run (ctest -R LcovCommand), captured with lcov 1.16 and extracted to the four sources
// that the commit changed and those tests run (own-*.info), and `git diff a394bc2
// 1d9b48c` of them (own-1d9b48c.diff).
struct RealChange {
  const char *baseline, *current, *diff, *root;
};

class RealChanges : public DiffCoverage, public ::testing::WithParamInterface<RealChange> {};

TEST_P(RealChanges, line_categories_equal_a_recount_from_the_tracefiles_and_diff) {
  const RealChange &change = GetParam();
  const fs::path fixtures = fs::path(HT_SOURCE_DIR) / "tests" / "fixtures" / "lcov";
  const std::regex root(change.root);
  const Recount before = tracefile_lines(ht_test::slurp(fixtures / change.baseline), root);
  const Recount now = tracefile_lines(ht_test::slurp(fixtures / change.current), root);
  const std::string diff = ht_test::slurp(fixtures / change.diff);
  ASSERT_FALSE(before.lines.empty());
  ASSERT_FALSE(now.lines.empty());
  // Per file of the diff: old line -> new line for the lines it keeps inside its hunks,
  // the lines deleted and added, and the offset (new - old) after each hunk.
  struct Change {
    std::map<std::uint64_t, std::uint64_t> kept;
    std::vector<std::uint64_t> deleted, added;
    std::vector<std::pair<std::uint64_t, long long>> after; // old line the hunk ends at, offset
  };
  std::map<std::string, Change> changes;
  std::string file;
  std::uint64_t o = 0, n = 0;
  std::size_t at = 0;
  while (at < diff.size()) {
    const std::size_t end = diff.find('\n', at);
    const std::string line = diff.substr(at, end - at);
    at = end + 1;
    if (line.starts_with("+++ b/")) {
      file = line.substr(6);
    } else if (line.starts_with("@@ -")) {
      std::smatch m;
      ASSERT_TRUE(std::regex_search(line, m, std::regex("^@@ -(\\d+)(,\\d+)? \\+(\\d+)")));
      o = std::stoull(m[1].str());
      n = std::stoull(m[3].str());
    } else if (line.starts_with(" ")) {
      changes[file].kept[o++] = n++;
    } else if (line.starts_with("-") && !line.starts_with("---")) {
      changes[file].deleted.push_back(o++);
    } else if (line.starts_with("+") && !line.starts_with("+++")) {
      changes[file].added.push_back(n++);
    }
    if (!file.empty() && (line.starts_with(" ") || line.starts_with("-") || line.starts_with("+")) &&
        !line.starts_with("---") && !line.starts_with("+++"))
      changes[file].after.emplace_back(o, static_cast<long long>(n) - static_cast<long long>(o));
  }
  // The new line of old line m: kept in a hunk, deleted (0), or moved by the offset of
  // the last hunk line above it.
  const auto new_line = [&](const std::string &f, std::uint64_t m) -> std::uint64_t {
    const auto c = changes.find(f);
    if (c == changes.end()) return m;
    if (c->second.kept.count(m)) return c->second.kept.at(m);
    if (std::find(c->second.deleted.begin(), c->second.deleted.end(), m) != c->second.deleted.end()) return 0;
    long long offset = 0;
    for (const auto &[ends, off] : c->second.after)
      if (ends <= m) offset = off;
    return static_cast<std::uint64_t>(static_cast<long long>(m) + offset);
  };
  std::map<std::string, int> counts;
  std::map<std::pair<std::string, std::uint64_t>, bool> was; // the current lines' baseline, by new line
  for (const auto &[f, lines] : before.lines)
    for (const auto &[m, hit] : lines) {
      const std::uint64_t to = new_line(f, m);
      const bool code_now = now.lines.count(f) != 0 && to != 0 && now.lines.at(f).count(to) != 0;
      if (to == 0) ++counts[hit ? "DCB" : "DUB"];
      else if (!code_now) ++counts[hit ? "ECB" : "EUB"];
      else was[{f, to}] = hit;
    }
  for (const auto &[f, lines] : now.lines)
    for (const auto &[k, hit] : lines) {
      const auto c = changes.find(f);
      const bool added = c != changes.end() && std::find(c->second.added.begin(), c->second.added.end(), k) != c->second.added.end();
      const auto b = was.find({f, k});
      const char *cat = added ? (hit ? "GNC" : "UNC")
                        : b == was.end() ? (hit ? "GIC" : "UIC")
                        : b->second ? (hit ? "CBC" : "LBC")
                                    : (hit ? "GBC" : "UBC");
      ++counts[cat];
    }
  std::string expected;
  for (const char *c : {"UNC", "LBC", "UIC", "UBC", "GBC", "GIC", "GNC", "CBC", "EUB", "ECB", "DUB", "DCB"})
    if (counts[c] > 0) expected += std::string(expected.empty() ? "lines " : ", ") + c + " " + std::to_string(counts[c]);
  const ht_test::Outcome o2 = run({(fixtures / change.current).string(), "--baseline", (fixtures / change.baseline).string(),
                                   "--diff", (fixtures / change.diff).string(), "--summary", "-o", "site/index.html",
                                   "--no-source"});
  ASSERT_EQ(o2.status, 0) << o2.err;
  const std::string shown = categories_line(o2.err);
  EXPECT_EQ(shown.substr(0, shown.find(';')), expected);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RealChanges,
                         ::testing::Values(RealChange{"sample-v1.info", "sample-v2.info", "sample-v2.diff", "/sample/"},
                                           RealChange{"own-a394bc2.info", "own-1d9b48c.info", "own-1d9b48c.diff",
                                                      "/html_table-[0-9a-f]+/"}),
                         [](const auto &info) { return info.index == 0 ? std::string("sample") : std::string("own_commit"); });

TEST_F(DiffCoverage, a_header_no_longer_compiled_is_a_warning_of_the_diff_s_path) {
  // The sample's header's inline function is not compiled in its second version: the
  // header has no records now, which the diff's +++ path says with a warning.
  const fs::path fixtures = fs::path(HT_SOURCE_DIR) / "tests" / "fixtures" / "lcov";
  const ht_test::Outcome o = run({(fixtures / "sample-v2.info").string(), "--baseline", (fixtures / "sample-v1.info").string(),
                                  "--diff", (fixtures / "sample-v2.diff").string(), "-o", "-"});
  EXPECT_NE(o.err.find("+++ 'stats/mean.h' matches no source file of the current tracefiles"), std::string::npos) << o.err;
}

} // namespace
