// Differential coverage: a baseline's tracefiles, the current ones and the unified diff
// between their sources, and the category of each line, branch and function that
// follows from whether it changed and whether it was covered before and now.
#ifndef HT_TOOLS_COVERAGE_DIFF_H
#define HT_TOOLS_COVERAGE_DIFF_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "readers/lcov.h"
#include "vorlan/array.h"

namespace ht_cli {

/// The categories, in the order the pages list them. Before → now: '+' added, '-'
/// deleted, '#' not code, 0 not covered, 1 covered.
enum class Category : std::uint8_t {
  UNC, // uncovered new code: + → 0
  LBC, // lost baseline coverage: 1 → 0
  UIC, // uncovered included code: # → 0
  UBC, // uncovered baseline code: 0 → 0
  GBC, // gained baseline coverage: 0 → 1
  GIC, // gained included coverage: # → 1
  GNC, // gained new coverage: + → 1
  CBC, // covered baseline code: 1 → 1
  EUB, // excluded uncovered baseline: 0 → #
  ECB, // excluded covered baseline: 1 → #
  DUB, // deleted uncovered baseline: 0 → -
  DCB, // deleted covered baseline: 1 → -
};
constexpr std::size_t CATEGORY_COUNT = 12;

/// The code of a category ("UNC") and its meaning ("uncovered new code").
std::string_view category_code(Category c);
std::string_view category_meaning(Category c);
/// The category of a code as written ("UNC"); false for any other text.
bool category_of_code(std::string_view code, Category &out);

/// The counts of each category, of lines, branches and functions (in that order).
struct CategoryCounts {
  std::array<std::array<std::uint64_t, CATEGORY_COUNT>, 3> n{};
  void add(const CategoryCounts &other);
  std::uint64_t of(std::size_t kind, Category c) const { return n[kind][static_cast<std::size_t>(c)]; }
  void count(std::size_t kind, Category c) { ++n[kind][static_cast<std::size_t>(c)]; }
  bool any() const;
};

/// One file's section of a unified diff: its old and new paths (git's a/ and b/
/// prefixes removed; empty for /dev/null, a file added or deleted), and the lines the
/// hunks delete from the old file and add to the new, in order.
struct DiffFile {
  std::string old_path, new_path;
  std::size_t line = 0;               // of the diff, where its section starts
  std::vector<std::uint64_t> deleted; // old lines, ascending
  std::vector<std::uint64_t> added;   // new lines, ascending
  /// For each deleted line: the new line before which it stood (the lines before it and
  /// after it in the new file are at - 1 and at), nondecreasing.
  std::vector<std::uint64_t> deleted_at;

  /// The old line that new line `n` was, or 0 when it was added: the k-th line that no
  /// hunk adds is the k-th that no hunk deletes.
  std::uint64_t old_of(std::uint64_t n) const;
  /// The new line that old line `m` became, or 0 when it was deleted.
  std::uint64_t new_of(std::uint64_t m) const;
};

struct Diff {
  std::string name; // as named on the command line
  std::vector<DiffFile> files;
};

/// Reads a unified diff as `git diff` writes it (with or without --no-prefix, renames,
/// files added and deleted, quoted paths) or as `diff -u` does. Sections of binary
/// files are skipped, one warning each in `warnings`. Throws CommandError
/// "NAME:LINE: ..." for a malformed hunk header, a hunk whose lines do not match its
/// counts, and hunks out of order.
Diff parse_diff(std::string_view text, const std::string &name, std::vector<std::string> &warnings);

/// How many trailing path components `a` and `b` share ("x/src/f.c" and "/p/src/f.c": 2).
std::size_t common_tail(std::string_view a, std::string_view b);

/// The index among `sources` of the one that `path` names: with `root` (--diff-root),
/// the source whose path, normalised, is root/path; else the one sharing the longest
/// tail of components with it, at least the file's name. `matches` receives how many
/// share it (0: none; 2 or more: ambiguous, and the result is `sources.size()`).
std::size_t match_source(std::string_view path, const std::vector<std::string_view> &sources,
                         const std::string &root, std::size_t &matches);

/// The same, for many paths against the same sources: the sources indexed once by their
/// file names (or, with a root, by their normalised paths), so that each path is
/// compared with those of its own name alone.
class SourceIndex {
public:
  SourceIndex(const std::vector<std::string_view> &sources, std::string root);
  std::size_t match(std::string_view path, std::size_t &matches) const;

private:
  const std::vector<std::string_view> &sources_;
  std::string root_;
  std::unordered_multimap<std::string, std::size_t> by_key_;
};

/// The categories of one file: its baseline (or none), its current records (or none),
/// and its section of the diff (or none: unchanged). `baseline_given`: without a
/// baseline no line was code before. The category of each current line with a count
/// goes in `lines` (by line, as `current` has them), and that of each current branch in
/// `branches` (in the order of current's), when given.
CategoryCounts classify_file(const vorlan::LcovFile *baseline, const vorlan::LcovFile *current, const DiffFile *diff,
                             bool baseline_given, std::vector<Category> *lines = nullptr,
                             std::vector<Category> *branches = nullptr);

/// What a baseline and a diff make of the current tracefiles: the categories' counts of
/// each entry of the current value (a folder's the sums of its files') and in all, and
/// the category of each line record of each current file.
struct Differential {
  std::vector<std::string> baseline_names; // the baseline's tracefiles, as named
  std::string diff_name;                   // the diff, as named; empty without one
  std::string baseline_date;               // as the header shows it
  std::vector<CategoryCounts> entries;     // by entry of the current value
  /// Every file's, with those of the baseline's files that have no current records (the
  /// files deleted, or no longer measured), which no row shows.
  CategoryCounts total;
  /// By file (the k-th file entry): the category of each of its line records, in order.
  std::vector<std::vector<Category>> lines;
  /// By file: the category of each of its branches, in the order of its records.
  std::vector<std::vector<Category>> branches;
  std::vector<bool> changed;               // by entry: a file that the diff changes
};

/// Pairs the current files with the baseline's (through the diff's paths, and for the
/// files it leaves alone, by their paths) and counts their categories. `baseline` may be
/// null (no line was code before), and so may `diff` (the sources are unchanged). The
/// warnings of paths of the diff that match no source file, or several, go to
/// `warnings`, one each.
Differential make_differential(const vorlan::LcovReader &current, const vxArray *value,
                               const vorlan::LcovReader *baseline, const Diff *diff, const std::string &diff_root,
                               std::vector<std::string> &warnings);

/// "lines UNC 1, GNC 4; branches GNC 2; functions GNC 1": the counts of the categories
/// that occur, by measure; empty when none does.
std::string categories_text(const CategoryCounts &counts);

} // namespace ht_cli

#endif
