#include "coverage_diff.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

#include "files.h"

namespace ht_cli {

namespace {

constexpr std::string_view CODES[CATEGORY_COUNT] = {"UNC", "LBC", "UIC", "UBC", "GBC", "GIC",
                                                    "GNC", "CBC", "EUB", "ECB", "DUB", "DCB"};
constexpr std::string_view MEANINGS[CATEGORY_COUNT] = {
    "uncovered new code",       "lost baseline coverage",     "uncovered included code",
    "uncovered baseline code",  "gained baseline coverage",   "gained included coverage",
    "gained new coverage",      "covered baseline code",      "excluded uncovered baseline",
    "excluded covered baseline", "deleted uncovered baseline", "deleted covered baseline"};

} // namespace

std::string_view category_code(Category c) { return CODES[static_cast<std::size_t>(c)]; }
std::string_view category_meaning(Category c) { return MEANINGS[static_cast<std::size_t>(c)]; }

bool category_of_code(std::string_view code, Category &out) {
  for (std::size_t i = 0; i < CATEGORY_COUNT; ++i)
    if (CODES[i] == code) {
      out = static_cast<Category>(i);
      return true;
    }
  return false;
}

void CategoryCounts::add(const CategoryCounts &other) {
  for (std::size_t k = 0; k < 3; ++k)
    for (std::size_t c = 0; c < CATEGORY_COUNT; ++c) n[k][c] += other.n[k][c];
}

bool CategoryCounts::any() const {
  for (const auto &kind : n)
    for (const std::uint64_t c : kind)
      if (c != 0) return true;
  return false;
}

std::uint64_t DiffFile::old_of(std::uint64_t n) const {
  if (std::binary_search(added.begin(), added.end(), n)) return 0;
  // n is the k-th line not added; the k-th line not deleted is k + j, where j is the
  // number of deleted lines below it: the first j with deleted[j] > k + j (deleted[j] - j
  // never decreases, as the lines ascend).
  const std::uint64_t k = n - static_cast<std::uint64_t>(std::lower_bound(added.begin(), added.end(), n) - added.begin());
  std::size_t lo = 0, hi = deleted.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (deleted[mid] - mid <= k) lo = mid + 1;
    else hi = mid;
  }
  return k + lo;
}

std::uint64_t DiffFile::new_of(std::uint64_t m) const {
  if (std::binary_search(deleted.begin(), deleted.end(), m)) return 0;
  const std::uint64_t k = m - static_cast<std::uint64_t>(std::lower_bound(deleted.begin(), deleted.end(), m) - deleted.begin());
  std::size_t lo = 0, hi = added.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (added[mid] - mid <= k) lo = mid + 1;
    else hi = mid;
  }
  return k + lo;
}

// --- The diff ---
//
// A parser of our own: the command needs no more of a diff than the paths of each file
// and the numbers of the lines its hunks delete and add, and its errors must say the
// line of the diff they are on. The one library in Debian that reads patches, libgit2's,
// reads them into whole patch objects with their texts, reports a malformed hunk
// without its line, and would bring in a git implementation for forty lines of parsing.

namespace {

struct DiffReader {
  std::string_view text;
  const std::string &name;
  std::vector<std::string> &warnings;
  std::size_t at = 0, line = 0; // the next line's offset, and the number of the last read

  bool next(std::string_view &out) {
    if (at >= text.size()) return false;
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    out = text.substr(at, end - at);
    if (out.ends_with('\r')) out.remove_suffix(1);
    at = end + 1;
    ++line;
    return true;
  }
  // The next line, without taking it.
  bool peek(std::string_view &out) const {
    DiffReader copy = *this;
    return copy.next(out);
  }
  [[noreturn]] void fail(std::size_t where, const std::string &what) const {
    throw CommandError(name + ":" + std::to_string(where) + ": " + what);
  }
};

// A path as git writes it after "--- ", "+++ ", "rename from ": in double quotes with C
// escapes when it holds unusual bytes; a plain one ends at a tab (diff -u writes the
// date after it). Empty for /dev/null.
std::string diff_path(std::string_view text) {
  std::string path;
  if (text.starts_with('"')) {
    for (std::size_t i = 1; i < text.size() && text[i] != '"'; ++i) {
      char c = text[i];
      if (c == '\\' && i + 1 < text.size()) {
        const char e = text[++i];
        if (e >= '0' && e <= '7') {
          int v = 0;
          for (int d = 0; d < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7'; ++d, ++i) v = v * 8 + (text[i] - '0');
          --i;
          c = static_cast<char>(v);
        } else {
          c = e == 'n' ? '\n' : e == 't' ? '\t' : e == 'a' ? '\a' : e == 'b' ? '\b' : e == 'f' ? '\f'
            : e == 'r' ? '\r' : e == 'v' ? '\v' : e;
        }
      }
      path += c;
    }
  } else {
    path = text.substr(0, text.find('\t'));
  }
  if (path == "/dev/null") return {};
  return path;
}

// "-12,3" or "+7": the start and count of a hunk's range; the count is 1 when left out.
bool hunk_range(std::string_view text, char sign, std::uint64_t &start, std::uint64_t &count) {
  if (text.empty() || text[0] != sign) return false;
  text.remove_prefix(1);
  const auto number = [](std::string_view t, std::uint64_t &v) {
    // At most 2^48 lines: the sums of starts and counts stay far inside 64 bits.
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), v);
    return error == std::errc() && end == t.data() + t.size() && !t.empty() && v < (std::uint64_t{1} << 48);
  };
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) {
    count = 1;
    return number(text, start);
  }
  return number(text.substr(0, comma), start) && number(text.substr(comma + 1), count);
}

} // namespace

Diff parse_diff(std::string_view text, const std::string &name, std::vector<std::string> &warnings) {
  Diff diff;
  diff.name = name;
  DiffReader r{text, name, warnings};
  DiffFile *file = nullptr;        // the section being read
  bool git = false, binary = false; // of that section: begun by "diff --git", and binary
  bool has_paths = false;           // its --- and +++ lines read
  bool added_file = false, deleted_file = false;
  std::string rename_from, rename_to, git_line_path;
  std::uint64_t old_end = 0, new_end = 0; // where the last hunk of the section ended
  const auto finish = [&] {
    if (file == nullptr) return;
    if (!has_paths) {
      // A section without --- and +++: a rename, a mode change or an empty file, whose
      // paths are those of its headers.
      file->old_path = added_file ? std::string() : !rename_from.empty() ? rename_from : git_line_path;
      file->new_path = deleted_file ? std::string() : !rename_to.empty() ? rename_to : git_line_path;
    }
    if (binary) {
      warnings.push_back("html-table: warning: " + name + ":" + std::to_string(file->line) +
                         ": the binary file " + printable(file->new_path.empty() ? file->old_path : file->new_path) +
                         " is skipped");
      diff.files.pop_back();
    }
    file = nullptr;
  };
  // git's prefixes, a/ and b/, which --no-prefix leaves out: removed where both paths
  // have them (or one is /dev/null).
  const auto strip_prefixes = [&] {
    if (!git) return;
    std::string &o = file->old_path, &n = file->new_path;
    const bool a = o.empty() || o.starts_with("a/"), b = n.empty() || n.starts_with("b/");
    if (!a || !b || (o.empty() && n.empty())) return;
    if (!o.empty()) o.erase(0, 2);
    if (!n.empty()) n.erase(0, 2);
  };
  std::string_view l;
  while (r.next(l)) {
    if (l.starts_with("diff --git ")) {
      finish();
      diff.files.emplace_back();
      file = &diff.files.back();
      file->line = r.line;
      git = true;
      binary = false;
      has_paths = false;
      added_file = deleted_file = false;
      rename_from.clear();
      rename_to.clear();
      old_end = new_end = 0;
      // "diff --git a/P b/P": P, when both halves name the same file (as for an added
      // empty file or a mode change, which have no --- and +++ lines).
      const std::string_view both = l.substr(11);
      git_line_path.clear();
      if (both.size() % 2 == 1) {
        const std::size_t half = both.size() / 2;
        const std::string_view a = both.substr(0, half), b = both.substr(half + 1);
        if (both[half] == ' ' && a == b)
          git_line_path = a;
        else if (both[half] == ' ' && a.starts_with("a/") && b.starts_with("b/") && a.substr(2) == b.substr(2))
          git_line_path = a.substr(2);
      }
      continue;
    }
    if (l.starts_with("--- ")) {
      std::string_view plus;
      if (!r.peek(plus) || !plus.starts_with("+++ ")) continue; // not a file's header ("-- " signatures and the like)
      if (file == nullptr || has_paths) {
        // A section of a diff that is not git's ("diff -u", "svn diff"): its --- line
        // begins it.
        finish();
        diff.files.emplace_back();
        file = &diff.files.back();
        file->line = r.line;
        git = false;
        binary = false;
        rename_from.clear();
        rename_to.clear();
        git_line_path.clear();
        old_end = new_end = 0;
      }
      r.next(plus);
      file->old_path = diff_path(l.substr(4));
      file->new_path = diff_path(plus.substr(4));
      strip_prefixes();
      has_paths = true;
      continue;
    }
    if (file != nullptr && !has_paths) {
      if (l.starts_with("rename from ")) rename_from = diff_path(l.substr(12));
      else if (l.starts_with("rename to ")) rename_to = diff_path(l.substr(10));
      else if (l.starts_with("copy from ")) rename_from = diff_path(l.substr(10));
      else if (l.starts_with("copy to ")) rename_to = diff_path(l.substr(8));
      else if (l.starts_with("new file mode")) added_file = true;
      else if (l.starts_with("deleted file mode")) deleted_file = true;
      else if (l.starts_with("Binary files ") || l == "GIT binary patch") binary = true;
      continue;
    }
    if (l.starts_with("Binary files ")) {
      // diff -r's line for a binary file, outside any section.
      warnings.push_back("html-table: warning: " + name + ":" + std::to_string(r.line) + ": " + printable(l) +
                         ": skipped");
      continue;
    }
    if (!l.starts_with("@@")) continue; // a preamble, a commit message, a signature
    const std::size_t header = r.line;
    if (file == nullptr || !has_paths)
      r.fail(header, "a hunk outside a file's section (no --- and +++ lines before it)");
    // "@@ -OLD[,N] +NEW[,M] @@ text"
    const std::string_view shape = "a hunk header is '@@ -OLD[,COUNT] +NEW[,COUNT] @@'";
    const std::size_t close = l.find(" @@", 2);
    if (!l.starts_with("@@ ") || close == std::string_view::npos) r.fail(header, std::string(shape));
    const std::string_view ranges = l.substr(3, close - 3);
    const std::size_t space = ranges.find(' ');
    std::uint64_t old_start = 0, old_count = 0, new_start = 0, new_count = 0;
    if (space == std::string_view::npos || !hunk_range(ranges.substr(0, space), '-', old_start, old_count) ||
        !hunk_range(ranges.substr(space + 1), '+', new_start, new_count))
      r.fail(header, std::string(shape) + ", not '" + std::string(l.substr(0, close + 3)) + "'");
    // A range of no lines starts at the line before it (0 at the top of a file).
    if ((old_start == 0 && old_count != 0) || (new_start == 0 && new_count != 0))
      r.fail(header, "a hunk's range starts at line 0 and holds lines");
    const std::uint64_t old_first = old_count == 0 ? old_start + 1 : old_start;
    const std::uint64_t new_first = new_count == 0 ? new_start + 1 : new_start;
    if (old_first <= old_end || new_first <= new_end)
      r.fail(header, "the hunk overlaps the one before it, or comes before it");
    if (old_first - old_end != new_first - new_end)
      r.fail(header, "the hunk starts " + std::to_string(old_first - old_end - 1) + " lines after the one before in "
                     "the old file and " + std::to_string(new_first - new_end - 1) + " in the new one");
    std::uint64_t o = old_first, n = new_first;
    const std::uint64_t old_stop = old_first + old_count, new_stop = new_first + new_count;
    while (o < old_stop || n < new_stop) {
      std::string_view h;
      const bool more = r.next(h);
      const char kind = !more ? 'E' : h.empty() ? ' ' : h[0];
      if (kind == ' ' && o < old_stop && n < new_stop) {
        ++o, ++n;
      } else if (kind == '-' && o < old_stop) {
        file->deleted.push_back(o++);
        file->deleted_at.push_back(n);
      } else if (kind == '+' && n < new_stop) {
        file->added.push_back(n++);
      } else if (kind == '\\' && more) {
        // "\ No newline at end of file"
      } else {
        r.fail(r.line,
               "the hunk of line " + std::to_string(header) + " (-" + std::to_string(old_start) + "," +
                   std::to_string(old_count) + " +" + std::to_string(new_start) + "," + std::to_string(new_count) +
                   ") " + (more ? "has a line that is not one of its own after " : "ends at the end of the diff after ") +
                   std::to_string(o - old_first) + " of its old and " + std::to_string(n - new_first) +
                   " of its new lines");
      }
    }
    old_end = old_stop - 1;
    new_end = new_stop - 1;
    // A line of a hunk right after it: the counts say fewer lines than it has. ("-- "
    // ends a mail's patch; "--- " begins the next file's section.)
    std::string_view after;
    if (r.peek(after) && !after.empty() && (after[0] == '+' || after[0] == '-' || after[0] == ' ') && after != "-- " &&
        !after.starts_with("--- "))
      r.fail(r.line + 1, "the hunk of line " + std::to_string(header) + " (-" + std::to_string(old_start) + "," +
                             std::to_string(old_count) + " +" + std::to_string(new_start) + "," +
                             std::to_string(new_count) + ") has more lines than its counts say");
  }
  finish();
  return diff;
}

// --- Paths ---

std::size_t common_tail(std::string_view a, std::string_view b) {
  std::size_t shared = 0;
  while (!a.empty() && !b.empty()) {
    const std::size_t sa = a.rfind('/'), sb = b.rfind('/');
    const std::string_view ca = sa == std::string_view::npos ? a : a.substr(sa + 1);
    const std::string_view cb = sb == std::string_view::npos ? b : b.substr(sb + 1);
    if (ca != cb) break;
    if (!ca.empty() && ca != ".") ++shared;
    a = sa == std::string_view::npos ? std::string_view() : a.substr(0, sa);
    b = sb == std::string_view::npos ? std::string_view() : b.substr(0, sb);
  }
  return shared;
}

namespace {

std::string_view last_component(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string normalised(std::string_view path) { return std::filesystem::path(path).lexically_normal().string(); }

} // namespace

SourceIndex::SourceIndex(const std::vector<std::string_view> &sources, std::string root)
    : sources_(sources), root_(std::move(root)) {
  for (std::size_t i = 0; i < sources.size(); ++i)
    by_key_.emplace(root_.empty() ? std::string(last_component(sources[i])) : normalised(sources[i]), i);
}

std::size_t SourceIndex::match(std::string_view path, std::size_t &matches) const {
  matches = 0;
  const std::string key = root_.empty() ? std::string(last_component(path))
                                        : (std::filesystem::path(root_) / path).lexically_normal().string();
  const auto [from, to] = by_key_.equal_range(key);
  std::size_t best = sources_.size(), best_tail = 0;
  for (auto it = from; it != to; ++it) {
    const std::size_t tail = root_.empty() ? common_tail(path, sources_[it->second]) : 1;
    if (tail == 0 || tail < best_tail) continue;
    if (tail > best_tail) {
      best_tail = tail;
      best = it->second;
      matches = 1;
    } else {
      ++matches;
    }
  }
  return matches == 1 ? best : sources_.size();
}

std::size_t match_source(std::string_view path, const std::vector<std::string_view> &sources, const std::string &root,
                         std::size_t &matches) {
  return SourceIndex(sources, root).match(path, matches);
}

// --- The categories ---

namespace {

// The category of a thing that was `before` ('+', '#', '0', '1') and is `now` ('0', '1',
// '#', '-'); false for one that is no code either time.
bool category_of(char before, char now, Category &c) {
  if (now == '0' || now == '1') {
    const bool hit = now == '1';
    switch (before) {
    case '+': c = hit ? Category::GNC : Category::UNC; return true;
    case '#': c = hit ? Category::GIC : Category::UIC; return true;
    case '0': c = hit ? Category::GBC : Category::UBC; return true;
    default: c = hit ? Category::CBC : Category::LBC; return true;
    }
  }
  if (before != '0' && before != '1') return false;
  if (now == '-') c = before == '1' ? Category::DCB : Category::DUB;
  else c = before == '1' ? Category::ECB : Category::EUB;
  return true;
}

} // namespace

CategoryCounts classify_file(const vorlan::LcovFile *baseline, const vorlan::LcovFile *current, const DiffFile *diff,
                             bool baseline_given, std::vector<Category> *line_categories,
                             std::vector<Category> *branch_categories) {
  CategoryCounts counts;
  const auto old_of = [&](std::uint64_t n) { return diff != nullptr ? diff->old_of(n) : n; };
  const auto new_of = [&](std::uint64_t m) { return diff != nullptr ? diff->new_of(m) : m; };
  const bool before_known = baseline_given && baseline != nullptr;
  // A baseline file without current records: deleted where the diff deletes it, else
  // no code now.
  const bool gone = diff != nullptr && diff->new_path.empty();
  static const vorlan::LcovFile NONE{};
  const vorlan::LcovFile &base = baseline != nullptr ? *baseline : NONE;
  const vorlan::LcovFile &cur = current != nullptr ? *current : NONE;
  Category c{};
  // Every record list is in the order of its lines: each thing is found by a search.
  const auto first_at = [](const auto &list, std::uint64_t n) {
    return std::lower_bound(list.begin(), list.end(), n, [](const auto &x, std::uint64_t v) { return x.line < v; });
  };
  const auto line_at = [&](const vorlan::LcovFile &f, std::uint64_t n) -> const vorlan::LcovFile::Line * {
    const auto it = first_at(f.lines, n);
    return it != f.lines.end() && it->line == n ? &*it : nullptr;
  };
  const auto branch_at = [&](const vorlan::LcovFile &f, std::uint64_t n,
                             std::string_view id) -> const vorlan::LcovFile::Branch * {
    for (auto it = first_at(f.branches, n); it != f.branches.end() && it->line == n; ++it)
      if (it->id == id) return &*it;
    return nullptr;
  };
  // The state before of current line n: '+' added, else its old line's.
  const auto line_before = [&](std::uint64_t n) {
    const std::uint64_t m = old_of(n);
    if (m == 0) return '+';
    if (!before_known) return '#';
    const auto *l = line_at(base, m);
    return l == nullptr ? '#' : l->count > 0 ? '1' : '0';
  };
  // The current lines that a line which stayed became code at, or stopped being code at
  // (where the baseline's line is now): for the functions' bodies, in order.
  std::vector<std::uint64_t> code_changed;

  // Lines.
  if (line_categories != nullptr) line_categories->clear();
  for (const auto &l : cur.lines) {
    const char before = line_before(l.line);
    if (before == '#' && before_known) code_changed.push_back(l.line);
    category_of(before, l.count > 0 ? '1' : '0', c);
    counts.count(0, c);
    if (line_categories != nullptr) line_categories->push_back(c);
  }
  std::vector<std::uint64_t> stopped;
  if (before_known)
    for (const auto &l : base.lines) {
      const std::uint64_t n = current != nullptr ? new_of(l.line) : 0;
      const bool deleted = current == nullptr ? gone : n == 0;
      if (!deleted && n != 0 && line_at(cur, n) != nullptr) continue;
      if (!deleted && n != 0) stopped.push_back(n);
      category_of(l.count > 0 ? '1' : '0', deleted ? '-' : '#', c);
      counts.count(0, c);
    }
  code_changed.insert(code_changed.end(), stopped.begin(), stopped.end());
  std::sort(code_changed.begin(), code_changed.end());

  // Branches, by line and id.
  if (branch_categories != nullptr) branch_categories->clear();
  for (const auto &b : cur.branches) {
    const std::uint64_t m = old_of(b.line);
    char before = '+';
    if (m != 0) {
      const auto *was = before_known ? branch_at(base, m, b.id) : nullptr;
      before = was == nullptr ? '#' : was->taken > 0 ? '1' : '0';
    }
    category_of(before, b.taken > 0 ? '1' : '0', c);
    counts.count(1, c);
    if (branch_categories != nullptr) branch_categories->push_back(c);
  }
  if (before_known)
    for (const auto &b : base.branches) {
      const std::uint64_t n = current != nullptr ? new_of(b.line) : 0;
      const bool deleted = current == nullptr ? gone : n == 0;
      if (!deleted && n != 0 && branch_at(cur, n, b.id) != nullptr) continue;
      category_of(b.taken > 0 ? '1' : '0', deleted ? '-' : '#', c);
      counts.count(1, c);
    }

  // Functions, by start line (and name, where several start on one line; by name alone
  // where no record says where they start).
  std::map<std::string_view, std::size_t> base_unplaced;
  if (before_known)
    for (std::size_t i = 0; i < base.functions.size(); ++i)
      if (base.functions[i].line == 0) base_unplaced.emplace(base.functions[i].name, i);
  std::vector<bool> matched(base.functions.size(), false); // the baseline's, by index
  // Whether a line of the body [s, e) was added, deleted (between two of its lines:
  // before line p, s < p < e), or became or stopped being code.
  const auto within = [](const std::vector<std::uint64_t> &list, std::uint64_t from, std::uint64_t to) {
    const auto it = std::lower_bound(list.begin(), list.end(), from);
    return it != list.end() && *it < to;
  };
  const auto body_changed = [&](std::uint64_t s, std::uint64_t e) {
    if (diff != nullptr && (within(diff->added, s, e) || within(diff->deleted_at, s + 1, e))) return true;
    return within(code_changed, s, e);
  };
  std::uint64_t body_of = 0, next_start = 0; // the start line whose body body_new tells of
  bool body_new = false;
  for (std::size_t k = 0; k < cur.functions.size(); ++k) {
    const auto &f = cur.functions[k];
    char before = '#';
    std::size_t was = SIZE_MAX;
    if (f.line == 0) {
      if (const auto it = base_unplaced.find(f.name); it != base_unplaced.end() && !matched[it->second]) was = it->second;
    } else if (const std::uint64_t m = old_of(f.line); m == 0) {
      before = '+';
    } else if (before_known) {
      const auto from = first_at(base.functions, m);
      for (auto it = from; it != base.functions.end() && it->line == m && was == SIZE_MAX; ++it)
        if (it->name == f.name && !matched[static_cast<std::size_t>(it - base.functions.begin())])
          was = static_cast<std::size_t>(it - base.functions.begin());
      for (auto it = from; it != base.functions.end() && it->line == m && was == SIZE_MAX; ++it)
        if (!matched[static_cast<std::size_t>(it - base.functions.begin())])
          was = static_cast<std::size_t>(it - base.functions.begin());
    }
    if (was != SIZE_MAX) {
      matched[was] = true;
      before = base.functions[was].calls > 0 ? '1' : '0';
    }
    if (f.line != 0 && before != '+') {
      // Once for each start line: the functions that start on one share its body, which
      // ends before the next start line.
      if (f.line != body_of) {
        if (next_start <= f.line) {
          std::size_t j = k + 1;
          while (j < cur.functions.size() && cur.functions[j].line <= f.line) ++j;
          next_start = j < cur.functions.size() ? cur.functions[j].line : UINT64_MAX;
        }
        body_of = f.line;
        body_new = body_changed(f.line, next_start);
      }
      if (body_new) before = '+';
    }
    category_of(before, f.calls > 0 ? '1' : '0', c);
    counts.count(2, c);
  }
  if (before_known)
    for (std::size_t i = 0; i < base.functions.size(); ++i) {
      if (matched[i]) continue;
      const auto &f = base.functions[i];
      const bool deleted = current == nullptr ? gone : (f.line != 0 && new_of(f.line) == 0);
      category_of(f.calls > 0 ? '1' : '0', deleted ? '-' : '#', c);
      counts.count(2, c);
    }
  return counts;
}

// --- The site's counts ---

namespace {

// The length of the folder that all `paths` lie in, with its '/': of "/p/a/x.c" and
// "/p/b/y.c", 3 ("/p/"). 0 for none, and for a single path its folder's.
std::size_t common_folder_length(const std::vector<std::string_view> &paths) {
  if (paths.empty()) return 0;
  std::size_t common = paths[0].size();
  for (const std::string_view p : paths) {
    std::size_t k = 0;
    const std::size_t most = std::min(common, p.size());
    while (k < most && p[k] == paths[0][k]) ++k;
    common = k;
  }
  // Back to the end of a whole folder: after its '/'.
  const std::size_t slash = paths[0].substr(0, common).rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

// Runs work(i) for each i below n on as many threads as the machine has cores (at most
// 16), each taking the next 64 as it comes free: the records of 20,000 files are read
// out of the readers, and their categories counted, in a fraction of the time of one
// thread. The readers' file() only reads what they hold, and each i writes its own
// element.
template <class Work> void for_each_index(std::size_t n, Work work) {
  const std::size_t threads = std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()), 16, n / 64 + 1});
  std::atomic<std::size_t> next{0};
  std::exception_ptr failed;
  std::mutex failing;
  const auto run = [&] {
    try {
      for (std::size_t from = next.fetch_add(64); from < n; from = next.fetch_add(64))
        for (std::size_t i = from; i < std::min(n, from + 64); ++i) work(i);
    } catch (...) {
      const std::lock_guard<std::mutex> lock(failing);
      if (!failed) failed = std::current_exception();
      next = n;
    }
  };
  std::vector<std::thread> pool;
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      pool.emplace_back(run);
    } catch (const std::system_error &) {
      break; // the threads that started, and this one, do the work
    }
  }
  run();
  for (std::thread &t : pool) t.join();
  if (failed) std::rethrow_exception(failed);
}

} // namespace

Differential make_differential(const vorlan::LcovReader &current, const vxArray *value,
                               const vorlan::LcovReader *baseline, const Diff *diff, const std::string &diff_root,
                               std::vector<std::string> &warnings) {
  Differential d;
  const std::vector<std::size_t> cur_order = current.file_order();
  const std::vector<std::size_t> base_order = baseline != nullptr ? baseline->file_order() : std::vector<std::size_t>();
  // The paths first, to pair the files; each file's records are then taken out of the
  // readers, counted and let go, a file at a time on each thread.
  std::vector<std::string_view> cur_sources, base_sources;
  for (const std::size_t number : cur_order) cur_sources.push_back(current.source(number));
  for (const std::size_t number : base_order) base_sources.push_back(baseline->source(number));
  const std::size_t files = cur_order.size(), base_files = base_order.size();

  const std::size_t none = SIZE_MAX;
  std::vector<std::size_t> pair(files, none);            // the baseline file of each current one
  std::vector<const DiffFile *> section(files, nullptr); // its section of the diff
  std::vector<bool> used(base_files, false);
  std::vector<std::pair<std::size_t, const DiffFile *>> gone; // baseline files without current records
  const auto where = [&](const DiffFile &f) { return diff->name + ":" + std::to_string(f.line) + ": "; };
  const SourceIndex cur_index(cur_sources, diff_root), base_index(base_sources, diff_root);
  const auto match = [&](const DiffFile &f, const std::string &path, const SourceIndex &sources, const char *side,
                         const char *of) {
    std::size_t matches = 0;
    const std::size_t at = sources.match(path, matches);
    if (matches == 1) return at;
    warnings.push_back("html-table: warning: " + where(f) + side + " '" + printable(path) + "' matches " +
                       (matches == 0 ? std::string("no source file") : std::to_string(matches) + " source files") +
                       " of the " + of + (matches == 0 ? "" : ": it is left out"));
    return none;
  };
  if (diff != nullptr) {
    for (const DiffFile &f : diff->files) {
      const std::size_t c = f.new_path.empty() ? none : match(f, f.new_path, cur_index, "+++", "current tracefiles");
      std::size_t b = f.old_path.empty() || baseline == nullptr
                                ? none
                                : match(f, f.old_path, base_index, "---", "baseline");
      if (c != none && section[c] != nullptr) continue; // a file the diff names twice: its first section
      if (b != none && used[b]) b = none;                // a copy's source, paired already
      if (c != none) {
        section[c] = &f;
        pair[c] = b;
      } else if (b != none) {
        gone.emplace_back(b, &f);
      }
      if (b != none) used[b] = true;
    }
  }
  // The files that the diff leaves alone: each paired with the baseline's file whose path
  // shares the longest tail of components with its own (the whole path, where the two
  // lie in one folder), when no other shares as much. The tails of the baseline's paths
  // are their suffixes, each a view of the path: as many as the paths have components.
  if (baseline != nullptr) {
    // First the paths below each side's common folder, the same where the two runs are
    // of one tree in two places: one look-up each. The tails then for those left.
    std::unordered_map<std::string_view, std::size_t> by_relative;
    const std::size_t base_common = common_folder_length(base_sources);
    const std::size_t cur_common = common_folder_length(cur_sources);
    for (std::size_t j = 0; j < base_files; ++j)
      if (!used[j]) by_relative.emplace(base_sources[j].substr(base_common), j);
    std::vector<std::size_t> left;
    for (std::size_t k = 0; k < files; ++k) {
      if (section[k] != nullptr) continue;
      const auto it = by_relative.find(cur_sources[k].substr(cur_common));
      if (it != by_relative.end() && !used[it->second]) {
        pair[k] = it->second;
        used[it->second] = true;
      } else {
        left.push_back(k);
      }
    }
    std::unordered_multimap<std::string_view, std::size_t> by_tail;
    const auto tails = [](std::string_view path, auto each) {
      // Longest first: the whole path, then each suffix after a '/'.
      each(path);
      for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1))
        if (slash + 1 < path.size()) each(path.substr(slash + 1));
    };
    if (!left.empty())
      for (std::size_t j = 0; j < base_files; ++j)
        if (!used[j]) tails(base_sources[j], [&](std::string_view tail) { by_tail.emplace(tail, j); });
    for (const std::size_t k : left) {
      bool decided = false;
      tails(cur_sources[k], [&](std::string_view tail) {
        if (decided) return;
        const auto [from, to] = by_tail.equal_range(tail);
        std::size_t found = none, count = 0;
        for (auto it = from; it != to && count < 2; ++it)
          if (!used[it->second]) found = it->second, ++count;
        if (count == 0) return;
        decided = true; // the longest tail that some file shares: one file, or none
        if (count == 1) {
          pair[k] = found;
          used[found] = true;
        }
      });
    }
    for (std::size_t j = 0; j < base_files; ++j)
      if (!used[j]) gone.emplace_back(j, nullptr);
  }

  const bool baseline_given = baseline != nullptr;
  std::vector<CategoryCounts> file_counts(files);
  d.lines.resize(files);
  d.branches.resize(files);
  std::vector<CategoryCounts> gone_counts(gone.size());
  for_each_index(files + gone.size(), [&](std::size_t i) {
    if (i < files) {
      const vorlan::LcovFile now = current.file(cur_order[i]);
      const vorlan::LcovFile before = pair[i] == none ? vorlan::LcovFile{} : baseline->file(base_order[pair[i]]);
      file_counts[i] = classify_file(pair[i] == none ? nullptr : &before, &now, section[i], baseline_given, &d.lines[i],
                                     &d.branches[i]);
    } else {
      const vorlan::LcovFile before = baseline->file(base_order[gone[i - files].first]);
      gone_counts[i - files] = classify_file(&before, nullptr, gone[i - files].second, true);
    }
  });
  for (const CategoryCounts &counts : file_counts) d.total.add(counts);
  for (const CategoryCounts &counts : gone_counts) d.total.add(counts);

  // The entries: depth first, a folder before its contents; its counts are its files'.
  const vxArray *entries = vorlan::field(value, 0, "entries");
  const std::size_t n = entries == nullptr ? 0 : vorlan::numel(entries);
  d.entries.assign(n, {});
  d.changed.assign(n, false);
  std::vector<std::size_t> open; // the folders above the entry
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double depth = vorlan::element(vorlan::field(entries, i, "depth"), 0);
    while (!open.empty() && vorlan::element(vorlan::field(entries, open.back(), "depth"), 0) >= depth) open.pop_back();
    if (vorlan::element(vorlan::field(entries, i, "isFile"), 0) != 0) {
      if (k < files) {
        d.entries[i] = file_counts[k];
        d.changed[i] = section[k] != nullptr;
        for (const std::size_t folder : open) {
          d.entries[folder].add(file_counts[k]);
          if (section[k] != nullptr) d.changed[folder] = true;
        }
      }
      ++k;
    } else {
      open.push_back(i);
    }
  }
  return d;
}

std::string categories_text(const CategoryCounts &counts) {
  static constexpr const char *KINDS[] = {"lines", "branches", "functions"};
  static constexpr std::size_t BY_KIND[] = {0, 1, 2};
  std::string text;
  for (const std::size_t kind : BY_KIND) {
    std::string part;
    for (std::size_t c = 0; c < CATEGORY_COUNT; ++c) {
      const std::uint64_t n = counts.n[kind][c];
      if (n == 0) continue;
      part += part.empty() ? " " : ", ";
      part += std::string(CODES[c]) + " " + std::to_string(n);
    }
    if (part.empty()) continue;
    if (!text.empty()) text += "; ";
    text += KINDS[kind] + part;
  }
  return text;
}

} // namespace ht_cli
