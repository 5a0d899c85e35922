// Coverage tracefiles read as host arrays: records merged per source file, the files
// arranged in the folders under their common folder.
#include "readers/lcov.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorlan/errors.h"

namespace vorlan {

namespace {

enum Kind : std::size_t { kLines, kFunctions, kBranches };
constexpr std::size_t kKinds = 3;
constexpr const char *kKindFields[kKinds] = {"lines", "functions", "branches"};

struct Counts {
  double hit = 0;
  double total = 0;
};

// The counts of one kind of one file, by key: added as the records come, then sorted,
// with the counts of equal keys summed. Sorted again whenever the keys added since the
// last time outnumber those kept, so that keys repeated, within a record or across
// records, take about twice the distinct keys at most.
template <class Key> class Tally {
public:
  void add(Key key, double count) {
    items_.emplace_back(std::move(key), count);
    if (items_.size() > 2 * compacted_ + 4096) compact();
  }
  void compact() {
    if (items_.size() == compacted_) return;
    std::sort(items_.begin(), items_.end(),
              [](const Item &a, const Item &b) { return a.first < b.first; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (kept > 0 && items_[kept - 1].first == items_[i].first)
        items_[kept - 1].second += items_[i].second;
      else if (kept++ != i)
        items_[kept - 1] = std::move(items_[i]);
    }
    items_.resize(kept);
    // Given back only when most of it is free: the copy takes memory of its own.
    if (kept < items_.capacity() / 2) items_.shrink_to_fit();
    compacted_ = kept;
  }
  // After compact(): the distinct keys, and those whose summed count is above 0.
  void count_into(Counts &c) const {
    c.total += static_cast<double>(items_.size());
    for (const Item &item : items_)
      if (item.second > 0) c.hit += 1;
  }
  using Item = std::pair<Key, double>;
  // After compact(): the keys in order, each with its summed count.
  const std::vector<Item> &items() const { return items_; }
  // Adds the items of another tally, to be compacted with these.
  void absorb(const Tally &other) {
    for (const Item &item : other.items_) add(item.first, item.second);
  }
  // Changes every key by `change`; their order is made again by the next compact()
  // unless `keeps_order` says that the change keeps it.
  template <class Change> void change_keys(Change change, bool keeps_order) {
    for (Item &item : items_) item.first = change(item.first);
    if (!keeps_order) compacted_ = 0;
  }

private:
  std::vector<Item> items_;
  std::size_t compacted_ = 0;
};

// Distinct texts, each kept once in one buffer and numbered in the order they came: the
// texts' bytes and some 12 more each, where a hash map of strings takes 60 and more.
class NameTable {
public:
  // The number of the text, and whether it is new.
  std::pair<std::uint32_t, bool> intern(std::string_view text) {
    if ((size() + 1) * 4 > slots_.size() * 3) grow();
    std::size_t at = std::hash<std::string_view>()(text) & (slots_.size() - 1);
    for (; slots_[at] != 0; at = (at + 1) & (slots_.size() - 1))
      if (at_index(slots_[at] - 1) == text) return {slots_[at] - 1, false};
    // Offsets and numbers are 32 bits: 4 GiB of distinct names would need more than
    // 4 GiB of tracefiles, and more memory than that to hold them.
    if (text.size() > std::numeric_limits<std::uint32_t>::max() - bytes_.size()) throw std::bad_alloc();
    const auto number = static_cast<std::uint32_t>(size());
    bytes_.append(text);
    ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
    slots_[at] = number + 1;
    return {number, true};
  }
  std::size_t size() const { return ends_.size(); }
  std::string_view at_index(std::size_t i) const {
    const std::size_t start = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(bytes_).substr(start, ends_[i] - start);
  }

private:
  void grow() {
    std::vector<std::uint32_t> slots(slots_.empty() ? 16 : 2 * slots_.size(), 0);
    for (std::size_t i = 0; i < size(); ++i) {
      std::size_t at = std::hash<std::string_view>()(at_index(i)) & (slots.size() - 1);
      while (slots[at] != 0) at = (at + 1) & (slots.size() - 1);
      slots[at] = static_cast<std::uint32_t>(i + 1);
    }
    slots_ = std::move(slots);
  }

  std::string bytes_;
  std::vector<std::uint32_t> ends_;    // text i ends at bytes_[ends_[i]], and starts where i - 1 ends
  std::vector<std::uint32_t> slots_;    // number + 1 of a text, 0 for none; 2^k of them
};

// A branch: its line, and its block and branch as written (interned).
struct BranchKey {
  std::uint64_t line;
  std::uint32_t id;
  bool operator==(const BranchKey &) const = default;
  bool operator<(const BranchKey &o) const { return line != o.line ? line < o.line : id < o.id; }
};

// The functions of FN and FNDA records, by name, numbered as the names are: their summed
// calls, and the start lines of those that an FN record names.
struct NamedFunctions {
  NameTable names;
  std::vector<double> calls;
  std::vector<bool> started;
  std::vector<std::pair<std::uint32_t, std::uint64_t>> starts; // number, line of its first FN

  std::uint32_t number_of(std::string_view name) {
    const auto [number, added] = names.intern(name);
    if (added) {
      calls.push_back(0);
      started.push_back(false);
    }
    return number;
  }
};

struct FileData {
  std::string source; // the path as its first SF wrote it
  Tally<std::uint64_t> lines;
  std::unique_ptr<NamedFunctions> named; // made for the first FN or FNDA: most files of
                                         // many have none
  Tally<std::uint64_t> located_functions; // FNL, FNA: by start line
  // The first name of each FNL function of a record (start line, number of the name),
  // added once per record and function: for the file's page.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> located_names;
  Tally<BranchKey> branches;
  bool detailed[kKinds] = {};
  bool summarized[kKinds] = {};
  Counts summary[kKinds]; // the largest of the summaries of records without details

  void compact() {
    lines.compact();
    located_functions.compact();
    branches.compact();
  }
  NamedFunctions &named_functions() {
    if (!named) named = std::make_unique<NamedFunctions>();
    return *named;
  }
  void count_functions(Counts &c) const;
  Counts counts(Kind kind) const {
    Counts c;
    if (!detailed[kind]) return summarized[kind] ? summary[kind] : c;
    switch (kind) {
    case kLines: lines.count_into(c); break;
    case kFunctions: count_functions(c); break;
    case kBranches: branches.count_into(c); break;
    }
    return c;
  }
};

// Functions by name (FN, FNDA) and by start line (FNL, FNA): a function that records of
// both kinds describe (lcov 1 and lcov 2 tracefiles of one file merged) is one, hit when
// either has it called.
void FileData::count_functions(Counts &c) const {
  std::unordered_map<std::uint64_t, bool> named_at; // start line -> called
  if (named) {
    for (const double calls : named->calls) {
      c.total += 1;
      if (calls > 0) c.hit += 1;
    }
    if (located_functions.items().empty()) return;
    for (const auto &[number, start] : named->starts)
      named_at[start] = named_at[start] || named->calls[number] > 0;
  }
  for (const auto &[line, count] : located_functions.items()) {
    const auto same = named_at.find(line);
    if (same == named_at.end()) {
      c.total += 1;
      if (count > 0) c.hit += 1;
    } else if (count > 0 && !same->second) {
      c.hit += 1;
      same->second = true;
    }
  }
}

// The folders of the source files, from the top: the first folder of an absolute path
// is "/".
struct Folder {
  std::map<std::string, std::unique_ptr<Folder>, std::less<>> folders;
  std::map<std::string, std::size_t, std::less<>> files; // name -> index in files
  std::size_t depth = 0;  // 0 for the top
  std::size_t prefix = 0; // the bytes of a path in it before the name: "/usr/" for /usr
};

// A record's summary of one kind (LF and LH, FNF and FNH, BRF and BRH), as read.
struct Summary {
  std::optional<double> found;
  std::optional<double> hit;
};

// The record being read: from SF to end_of_record.
struct Record {
  std::size_t file = 0;
  std::size_t first_line = 0; // of its SF
  std::string path;           // as the SF names it, shown for messages
  bool dropped = false;       // its file is not kept (LcovReader::set_filter): read into a scratch file
  bool detailed[kKinds] = {};
  Summary summary[kKinds];
  std::unordered_map<std::uint64_t, std::uint64_t> function_lines; // FNL index -> start line
  std::unordered_map<std::uint64_t, bool> function_named;           // FNL index -> an FNA named it
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A path from the tracefile, for a message: control characters as \xHH, and at most
// 200 bytes of it.
std::string shown(std::string_view path) {
  constexpr std::size_t kMost = 200;
  std::string text;
  for (std::size_t i = 0; i < path.size() && i < kMost; ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    if (c < 0x20 || c == 0x7f) {
      static constexpr char HEX[] = "0123456789abcdef";
      text += "\\x";
      text += HEX[c >> 4];
      text += HEX[c & 15];
    } else {
      text += path[i];
    }
  }
  if (path.size() > kMost) text += "...";
  return text;
}

// The steps of a source file's path: "/" first for an absolute one, then its folders and
// its name, without "." steps and with ".." steps taken back where the path allows.
std::vector<std::string_view> path_steps(std::string_view path) {
  std::vector<std::string_view> steps;
  const bool absolute = path.starts_with('/');
  if (absolute) steps.emplace_back("/");
  const std::size_t top = steps.size();
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view step = path.substr(at, end - at);
    at = end + 1;
    if (step.empty() || step == ".") continue;
    if (step == "..") {
      if (steps.size() > top && steps.back() != "..") {
        steps.pop_back();
        continue;
      }
      if (absolute) continue; // above the root is the root
    }
    steps.push_back(step);
  }
  return steps;
}

// Shell patterns for the filter of source files. Written here rather than taken from
// fnmatch(3): fnmatch tries each '*' at every place after it, again for each place of
// the '*' before it, so that its time grows as the path's length to the power of the
// pattern's stars, and the paths come from the tracefiles, which may hold one of
// megabytes. '*' matching '/' too, a later mismatch only ever needs the last '*' moved on
// by one byte: at most the path's length times the pattern's.

// The byte set of a bracket expression that starts at p[at] ('['): whether it holds `c`,
// and where it ends (just after its ']'); none when no ']' closes it, and the '[' is then
// a byte as it is, as in the shell.
std::optional<std::pair<bool, std::size_t>> bracket(std::string_view p, std::size_t at, unsigned char c) {
  static constexpr std::pair<std::string_view, int (*)(int)> CLASSES[] = {
      {"alnum", isalnum}, {"alpha", isalpha}, {"blank", isblank}, {"cntrl", iscntrl},
      {"digit", isdigit}, {"graph", isgraph}, {"lower", islower}, {"print", isprint},
      {"punct", ispunct}, {"space", isspace}, {"upper", isupper}, {"xdigit", isxdigit}};
  std::size_t i = at + 1;
  const bool negated = i < p.size() && (p[i] == '!' || p[i] == '^');
  if (negated) ++i;
  bool in = false;
  for (bool first = true; i < p.size(); first = false) {
    if (p[i] == ']' && !first) return std::pair{in != negated, i + 1};
    if (p.substr(i).starts_with("[:")) {
      const std::size_t end = p.find(":]", i + 2);
      if (end != std::string_view::npos) {
        const std::string_view name = p.substr(i + 2, end - i - 2);
        for (const auto &[class_name, test] : CLASSES)
          if (class_name == name && test(c) != 0) in = true;
        i = end + 2;
        continue;
      }
    }
    if (p[i] == '\\' && i + 1 < p.size()) ++i;
    const auto low = static_cast<unsigned char>(p[i++]);
    unsigned char high = low;
    if (i + 1 < p.size() && p[i] == '-' && p[i + 1] != ']') {
      i += 1;
      if (p[i] == '\\' && i + 1 < p.size()) ++i;
      high = static_cast<unsigned char>(p[i++]);
    }
    if (low <= c && c <= high) in = true;
  }
  return std::nullopt;
}

// Whether the pattern's element at p[at] (not '*') matches the byte c; `next` is set to
// where the next element starts.
bool element_matches(std::string_view p, std::size_t at, unsigned char c, std::size_t &next) {
  if (p[at] == '?') {
    next = at + 1;
    return true;
  }
  if (p[at] == '[') {
    if (const auto set = bracket(p, at, c)) {
      next = set->second;
      return set->first;
    }
  }
  if (p[at] == '\\' && at + 1 < p.size()) ++at;
  next = at + 1;
  return static_cast<unsigned char>(p[at]) == c;
}

} // namespace

bool lcov_path_matches(std::string_view pattern, std::string_view path) {
  std::size_t p = 0, s = 0;
  std::size_t star = std::string_view::npos, star_at = 0; // after the last '*', and where it stopped
  while (s < path.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = ++p;
      star_at = s;
      continue;
    }
    std::size_t next = 0;
    if (p < pattern.size() && element_matches(pattern, p, static_cast<unsigned char>(path[s]), next)) {
      p = next;
      ++s;
    } else if (star != std::string_view::npos) {
      p = star;
      s = ++star_at;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

namespace detail {

// The patterns of LcovReader::set_filter.
struct LcovFilter {
  std::vector<std::string> include;
  std::vector<std::string> exclude;

  // Whether the file of the path is kept; marks in `matched` (by pattern, include's
  // first) each pattern that matches it, all of them tried, for the warnings of those
  // that match nothing.
  bool keeps(std::string_view path, std::vector<char> &matched) const {
    matched.resize(include.size() + exclude.size(), 0);
    bool included = include.empty(), excluded = false;
    for (std::size_t i = 0; i < include.size(); ++i)
      if (lcov_path_matches(include[i], path)) {
        included = true;
        matched[i] = 1;
      }
    for (std::size_t i = 0; i < exclude.size(); ++i)
      if (lcov_path_matches(exclude[i], path)) {
        excluded = true;
        matched[include.size() + i] = 1;
      }
    return included && !excluded;
  }
};


struct LcovState {
  Folder top;
  std::size_t nodes = 0;      // folders and files in `top`
  std::vector<FileData> files;
  NameTable branch_ids;
  NameTable function_names; // of FNA records
  NameTable test_names;     // of TN records, in the order read
  std::size_t read_bytes = 0; // of the tracefiles read
  std::size_t path_bytes = 0; // of the paths of all folders and files, from the top
  std::vector<char> matched;  // by pattern of the filter: some SF matched it
  // The folders from the top down to the common folder, each with the bytes of the
  // paths of the folders down to it: the entries are what lies below the last.
  struct Link {
    const Folder *folder;
    std::size_t path_bytes;
  };
  std::vector<Link> chain{{&top, 0}};

  // Counts a folder or file just added to `parent`: its path's bytes, and the common
  // folder, which a second folder or file in a folder of the chain moves up to it.
  void added(const Folder &parent, std::size_t name_size, const Folder *folder) {
    const std::size_t length = parent.prefix + name_size;
    path_bytes += length;
    if (parent.depth >= chain.size() || chain[parent.depth].folder != &parent) return;
    if (parent.depth + 1 < chain.size())
      chain.resize(parent.depth + 1);
    else if (folder != nullptr && parent.files.empty() && parent.folders.size() == 1)
      chain.push_back({folder, chain.back().path_bytes + length});
  }
  // The bytes of the entries' paths, which start below the common folder.
  std::size_t entry_path_bytes() const {
    const Link &common = chain.back();
    return path_bytes - common.path_bytes - (nodes - (chain.size() - 1)) * common.folder->prefix;
  }
  // The file of a path's steps (path_steps), added with the folders down to it when new;
  // `count` is called for each folder or file added, before it is.
  template <class Count> std::pair<std::size_t, bool> file_at(const std::vector<std::string_view> &steps, Count count) {
    Folder *folder = &top;
    bool made = false;
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
      auto at = folder->folders.find(steps[i]);
      if (at == folder->folders.end()) {
        count();
        auto sub = std::make_unique<Folder>();
        sub->depth = folder->depth + 1;
        sub->prefix = folder->depth == 0 && steps[i] == "/" ? 1 : folder->prefix + steps[i].size() + 1;
        at = folder->folders.emplace(std::string(steps[i]), std::move(sub)).first;
        added(*folder, steps[i].size(), at->second.get());
        made = true;
      }
      folder = at->second.get();
    }
    auto file = folder->files.find(steps.back());
    if (file == folder->files.end()) {
      count();
      files.emplace_back();
      file = folder->files.emplace(std::string(steps.back()), files.size() - 1).first;
      added(*folder, steps.back().size(), nullptr);
      made = true;
    }
    return {file->second, made};
  }
  std::size_t path_budget() const {
    if (read_bytes > (std::numeric_limits<std::size_t>::max() - kLcovPathBytesExtra) / kLcovPathBytesPerByte)
      return std::numeric_limits<std::size_t>::max();
    return kLcovPathBytesPerByte * read_bytes + kLcovPathBytesExtra;
  }
  std::size_t entry_budget() const { return read_bytes / kLcovBytesPerEntry + kLcovEntriesExtra; }
};

} // namespace detail

namespace {

// The records that the reader knows, by their keys; Other for the records of later
// versions, which it skips.
enum class Key { TN, SF, FN, FNDA, FNF, FNH, FNL, FNA, BRDA, BRF, BRH, DA, LF, LH, Other };

Key key_of(std::string_view key) {
  // The most frequent first: a line of DA, BRDA or FNDA is told after a compare or three.
  static constexpr std::pair<std::string_view, Key> KEYS[] = {
      {"DA", Key::DA},   {"BRDA", Key::BRDA}, {"FNDA", Key::FNDA}, {"FN", Key::FN},   {"FNL", Key::FNL},
      {"FNA", Key::FNA}, {"SF", Key::SF},     {"TN", Key::TN},     {"LF", Key::LF},   {"LH", Key::LH},
      {"FNF", Key::FNF}, {"FNH", Key::FNH},   {"BRF", Key::BRF},   {"BRH", Key::BRH}};
  for (const auto &[name, k] : KEYS)
    if (name == key) return k;
  return Key::Other;
}

// Reads one tracefile into the reader's state, line by line.
class TracefileParser {
public:
  // `whole`: the text is a whole tracefile, not a piece of one after its first
  // (read_in_pieces), which neither starts with a byte order mark nor need name a file.
  // `filter`: the files kept, or null for all.
  TracefileParser(detail::LcovState &state, std::string_view text, std::string_view source, bool whole = true,
                  const detail::LcovFilter *filter = nullptr)
      : state_(state), text_(text), source_(source), whole_(whole), filter_(filter) {}

  void run() {
    if (whole_ && text_.starts_with("\xEF\xBB\xBF")) text_.remove_prefix(3);
    std::size_t at = 0;
    while (at < text_.size()) {
      std::size_t end = text_.find('\n', at);
      if (end == std::string_view::npos) end = text_.size();
      ++line_number_;
      std::string_view line = text_.substr(at, end - at);
      at = end + 1;
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
      line_ = line;
      if (!line.empty()) read_line();
    }
    ++line_number_;
    line_ = {};
    if (record_)
      fail(1, "expected end_of_record: the record of SF:" + record_->path + " from line " +
                  std::to_string(record_->first_line) + " is not closed");
    if (whole_ && !any_file_) fail(1, "expected SF:<source file>: the tracefile names no source file");
  }

private:
  [[noreturn]] void fail(std::size_t column, const std::string &message) const {
    throw NotationError(std::string(source_), line_number_, column, message);
  }
  // The column of a position in the current line.
  std::size_t column_of(std::string_view rest) const {
    return static_cast<std::size_t>(rest.data() - line_.data()) + 1;
  }

  void read_line() {
    if (line_ == "end_of_record") return end_record();
    const std::size_t colon = line_.find(':');
    const std::string_view key = colon == std::string_view::npos ? std::string_view() : line_.substr(0, colon);
    if (key.empty() || !std::all_of(key.begin(), key.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
      fail(1, "expected a record such as SF:, DA: or end_of_record");
    std::string_view rest = line_.substr(colon + 1);
    const Key k = key_of(key);
    if (k == Key::TN) {
      if (record_) fail(1, open_record_message("TN:"));
      if (!rest.empty()) state_.test_names.intern(rest);
      return;
    }
    if (k == Key::SF) return start_record(rest);
    if (k == Key::Other) return; // a later record
    if (!record_) fail(1, "expected SF:<source file> before " + std::string(key) + ":");
    Record &r = *record_;
    FileData &file = r.dropped ? dropped_ : state_.files[r.file];
    if (k == Key::DA) {
      form_ = "DA:<line>,<count>[,<checksum>]";
      const std::uint64_t line = number(rest, "a line number");
      comma(rest, "after the line number");
      const double count = execution_count(rest, "an execution count");
      if (!rest.empty() && rest.front() != ',')
        fail(column_of(rest), "expected ',' or the end of the line after the count in " + std::string(form_));
      file.lines.add(line, count);
      r.detailed[kLines] = true;
    } else if (k == Key::FN) {
      form_ = "FN:<line>[,<end line>],<name>";
      const std::uint64_t start = number(rest, "a line number");
      comma(rest, "after the line number");
      // lcov 2 may write the function's last line too.
      std::size_t digits = 0;
      while (digits < rest.size() && is_digit(rest[digits])) ++digits;
      if (digits > 0 && digits < rest.size() && rest[digits] == ',') rest.remove_prefix(digits + 1);
      NamedFunctions &functions = file.named_functions();
      const std::uint32_t function = functions.number_of(name(rest));
      if (!functions.started[function]) {
        functions.started[function] = true;
        functions.starts.emplace_back(function, start);
      }
      r.detailed[kFunctions] = true;
    } else if (k == Key::FNDA) {
      form_ = "FNDA:<count>,<name>";
      const double count = execution_count(rest, "a call count");
      comma(rest, "after the count");
      NamedFunctions &functions = file.named_functions();
      functions.calls[functions.number_of(name(rest))] += count;
      r.detailed[kFunctions] = true;
    } else if (k == Key::FNL) {
      form_ = "FNL:<index>,<line>[,<end line>]";
      const std::uint64_t index = number(rest, "a function index");
      comma(rest, "after the index");
      const std::uint64_t line = number(rest, "a line number");
      if (!rest.empty()) {
        comma(rest, "after the line number");
        number(rest, "an end line number");
      }
      end_of_line(rest);
      if (const auto [known, added] = r.function_lines.try_emplace(index, line); !added && known->second != line)
        fail(5, "FNL:" + std::to_string(index) + " again, at another line");
      file.located_functions.add(line, 0);
      r.detailed[kFunctions] = true;
    } else if (k == Key::FNA) {
      form_ = "FNA:<index>,<count>,<name>";
      const std::uint64_t index = number(rest, "a function index");
      comma(rest, "after the index");
      const double count = execution_count(rest, "a call count");
      comma(rest, "after the count");
      const std::string_view alias = name(rest);
      const auto known = r.function_lines.find(index);
      if (known == r.function_lines.end())
        fail(5, "FNA:" + std::to_string(index) + " names no function: expected FNL:" + std::to_string(index) +
                    ",<line> before it");
      file.located_functions.add(known->second, count);
      if (bool &named = r.function_named[index]; !named && !r.dropped) {
        named = true;
        file.located_names.emplace_back(known->second, state_.function_names.intern(alias).first);
      }
      r.detailed[kFunctions] = true;
    } else if (k == Key::BRDA) {
      form_ = "BRDA:<line>,<block>,<branch>,<taken>";
      const std::uint64_t line = number(rest, "a line number");
      comma(rest, "after the line number");
      // The taken count is after the last comma; lcov 2 may write an expression as the
      // branch, commas and all.
      const std::size_t last = rest.rfind(',');
      const std::size_t first = rest.find(',');
      if (first == 0 || rest.empty()) fail(column_of(rest), "expected a block number in " + std::string(form_));
      if (first == std::string_view::npos || first == last)
        fail(column_of(rest.substr(rest.size())), "expected ',' and the taken count in " + std::string(form_));
      if (first + 1 == last) fail(column_of(rest.substr(last)), "expected a branch number in " + std::string(form_));
      const std::string_view branch = rest.substr(0, last);
      std::string_view taken = rest.substr(last + 1);
      // '-' (the branch's block never ran) as -0: it sums to -0 while every record says
      // so, and to a count, +0 included, once one counted it.
      double count = -0.0;
      if (taken != "-") {
        count = execution_count(taken, "a taken count or '-'");
        end_of_line(taken);
      }
      // A dropped record's branches are read for their syntax alone: their names need no number.
      file.branches.add(BranchKey{line, r.dropped ? 0 : state_.branch_ids.intern(branch).first}, count);
      r.detailed[kBranches] = true;
    } else {
      // LF, LH, FNF, FNH, BRF, BRH
      const Kind kind = key == "LF" || key == "LH" ? kLines : key.starts_with("FN") ? kFunctions : kBranches;
      const bool found = key.back() == 'F';
      static constexpr std::string_view FORMS[kKinds][2] = {
          {"LH:<number>", "LF:<number>"}, {"FNH:<number>", "FNF:<number>"}, {"BRH:<number>", "BRF:<number>"}};
      form_ = FORMS[kind][found];
      const double n = static_cast<double>(number(rest, found ? "a number of records found" : "a number of records hit"));
      end_of_line(rest);
      (found ? r.summary[kind].found : r.summary[kind].hit) = n;
    }
  }

  std::string open_record_message(const std::string &what) const {
    return "expected end_of_record before " + what + " (the record of SF:" + record_->path + " from line " +
           std::to_string(record_->first_line) + " is open)";
  }

  void start_record(std::string_view path) {
    if (record_) fail(1, open_record_message("SF:"));
    if (path.find('\0') != std::string_view::npos) fail(4, "a source file name with a NUL byte");
    // A name that ends in a folder ("src/", "src/..") names no file.
    const std::string_view last = path.substr(path.rfind('/') + 1);
    const std::vector<std::string_view> steps = path_steps(path);
    if (last.empty() || last == "." || last == ".." || steps.empty())
      fail(4, "expected the name of a source file after SF:");
    any_file_ = true;
    // A file not kept leaves its records unread but for their syntax, so that a tracefile
    // is read the same, right or wrong, whatever the filter.
    if (filter_ != nullptr && !filter_->keeps(path, state_.matched)) {
      record_.emplace();
      record_->dropped = true;
      record_->first_line = line_number_;
      record_->path = shown(path);
      return;
    }
    if (steps.size() - 1 - (steps.front() == "/") > kLcovMaxDepth)
      fail(4, "a source file path deeper than " + std::to_string(kLcovMaxDepth) + " folders");
    const auto [index, added] = state_.file_at(steps, [this] { count_node(); });
    if (added) state_.files[index].source = std::string(path);
    // Deep folders make long paths, one for each folder and file below them, and each
    // level indents a page's row: bounded by what the tracefiles hold.
    if (added && state_.entry_path_bytes() > state_.path_budget())
      fail(4, "paths too long for the tracefile: the entries' paths come to " +
                  std::to_string(state_.entry_path_bytes()) + " bytes, more than " +
                  std::to_string(kLcovPathBytesPerByte) + " for each byte read and 1 MiB (" +
                  std::to_string(state_.path_budget()) + ")");
    record_.emplace();
    record_->file = index;
    record_->first_line = line_number_;
    record_->path = shown(path);
  }

  void count_node() {
    if (state_.nodes >= kLcovMaxEntries)
      fail(4, "more than " + std::to_string(kLcovMaxEntries) + " source files and folders");
    // Each entry takes 2 to 5 KB until the site is written (its arrays, its row, its
    // share of the page), however short its name: short records, each down folders of
    // its own, would take hundreds of times their bytes. A real record names its file in
    // full and counts its lines, some kilobytes for each file and folder.
    if (state_.nodes >= state_.entry_budget())
      fail(4, "too many source files and folders for the tracefile: more than one for each " +
                  std::to_string(kLcovBytesPerEntry) + " bytes read and " + std::to_string(kLcovEntriesExtra) + " (" +
                  std::to_string(state_.entry_budget()) + ")");
    ++state_.nodes;
  }

  void end_record() {
    if (!record_) fail(1, "end_of_record without a record: expected SF:<source file> before it");
    Record &r = *record_;
    FileData &file = r.dropped ? dropped_ : state_.files[r.file];
    static constexpr const char *SUMMARIES[kKinds][2] = {{"LF", "LH"}, {"FNF", "FNH"}, {"BRF", "BRH"}};
    for (std::size_t k = 0; k < kKinds; ++k) {
      if (r.detailed[k]) {
        file.detailed[k] = true;
        continue;
      }
      const Summary &s = r.summary[k];
      if (!s.found && !s.hit) continue;
      const std::string found = SUMMARIES[k][0], hit = SUMMARIES[k][1];
      if (!s.found) fail(1, "expected " + found + ": with " + hit + ": in the record of SF:" + r.path);
      const double h = s.hit.value_or(0);
      if (h > *s.found)
        fail(1, hit + ":" + std::to_string(static_cast<std::uint64_t>(h)) + " is more than " + found + ":" +
                    std::to_string(static_cast<std::uint64_t>(*s.found)) + " in the record of SF:" + r.path);
      file.summarized[k] = true;
      file.summary[k].total = std::max(file.summary[k].total, *s.found);
      file.summary[k].hit = std::max(file.summary[k].hit, h);
    }
    if (r.dropped) dropped_ = FileData();
    record_.reset();
  }

  // Field readers: each takes what it reads off the front of `rest`.
  std::uint64_t number(std::string_view &rest, const char *what) {
    std::uint64_t n = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
    if (end == rest.data() || error == std::errc::invalid_argument)
      fail(column_of(rest), std::string("expected ") + what + " in " + std::string(form_));
    if (error == std::errc::result_out_of_range) fail(column_of(rest), std::string(what) + " too large in " + std::string(form_));
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    return n;
  }

  // A count: whole, possibly beyond 64 bits, and possibly negative, as gcov writes some
  // on runs of many threads. A negative count is read as 0, as lcov reads it: each
  // record's by itself, before the records of a line, function or branch are summed
  // (in one piece or in several: the pieces sum what their records read).
  double execution_count(std::string_view &rest, const char *what) {
    std::size_t n = rest.starts_with('-') ? 1 : 0;
    const std::size_t digits_from = n;
    while (n < rest.size() && is_digit(rest[n])) ++n;
    if (n == digits_from) fail(column_of(rest), std::string("expected ") + what + " in " + std::string(form_));
    double count = 0;
    if (n - digits_from <= 15) {
      // Below 2^53, so exact as a double: summed as an integer, which is much quicker than
      // reading a double, and the same value.
      std::uint64_t whole = 0;
      for (std::size_t i = digits_from; i < n; ++i) whole = whole * 10 + static_cast<std::uint64_t>(rest[i] - '0');
      count = digits_from == 1 ? -static_cast<double>(whole) : static_cast<double>(whole);
    } else {
      const auto [end, error] = std::from_chars(rest.data(), rest.data() + n, count);
      if (error != std::errc() || end != rest.data() + n)
        fail(column_of(rest), "a count too large in " + std::string(form_));
    }
    rest.remove_prefix(n);
    return count > 0 ? count : 0; // -0 too
  }

  void comma(std::string_view &rest, const char *where) {
    if (!rest.starts_with(',')) fail(column_of(rest), std::string("expected ',' ") + where + " in " + std::string(form_));
    rest.remove_prefix(1);
  }

  void end_of_line(std::string_view rest) {
    if (!rest.empty()) fail(column_of(rest), "expected the end of the line in " + std::string(form_));
  }

  std::string_view name(std::string_view &rest) {
    if (rest.empty()) fail(column_of(rest), "expected a function name in " + std::string(form_));
    const std::string_view n = rest;
    rest = rest.substr(rest.size());
    return n;
  }

  detail::LcovState &state_;
  std::string_view text_;
  std::string_view source_;
  std::string_view line_;
  std::size_t line_number_ = 0;
  std::string_view form_; // the form of the record being read, for messages
  std::optional<Record> record_;
  bool any_file_ = false;
  bool whole_ = true;
  const detail::LcovFilter *filter_ = nullptr;
  FileData dropped_; // the records of a file not kept, read and then dropped
};

ArrayPtr counts_value(const Counts &c) {
  static const std::vector<std::string> FIELDS = {"hit", "total"};
  std::vector<ArrayPtr> values;
  values.reserve(2);
  values.push_back(make_scalar(c.hit));
  values.push_back(make_scalar(c.total));
  return make_struct_of({1, 1}, FIELDS, std::move(values));
}

const std::vector<std::string> ENTRY_FIELDS = {"name", "path", "depth", "isFile", "lines", "functions", "branches"};
enum EntryField : std::size_t { kName, kPath, kDepth, kIsFile, kCounts };

// The entries of the value, written into its structure array in order: one path being
// built, each entry's copied from it.
struct EntryWriter {
  const detail::LcovState &state;
  std::vector<ArrayPtr> &cells; // of the entries, ENTRY_FIELDS.size() each
  std::size_t next = 0;
  std::string path;

  ArrayPtr &cell(std::size_t at, std::size_t k) { return cells[at * ENTRY_FIELDS.size() + k]; }

  // The entries of the folder's contents; adds their counts to `sums`.
  void write(const Folder &folder, std::size_t depth, Counts sums[kKinds]) {
    auto sub = folder.folders.begin();
    auto file = folder.files.begin();
    while (sub != folder.folders.end() || file != folder.files.end()) {
      // Siblings in name order; a file before a folder of the same name.
      const bool is_file = file != folder.files.end() && (sub == folder.folders.end() || file->first <= sub->first);
      const std::string &name = is_file ? file->first : sub->first;
      const std::size_t at = next++;
      const std::size_t parent_size = path.size();
      if (!path.empty() && path != "/") path += '/';
      path += name;
      cell(at, kName) = make_string(name);
      cell(at, kPath) = make_string(path);
      cell(at, kDepth) = make_scalar(static_cast<double>(depth));
      cell(at, kIsFile) = make_logical(is_file);
      Counts counts[kKinds];
      if (is_file) {
        for (std::size_t k = 0; k < kKinds; ++k) counts[k] = state.files[file->second].counts(static_cast<Kind>(k));
        ++file;
      } else {
        write(*sub->second, depth + 1, counts);
        ++sub;
      }
      path.resize(parent_size);
      for (std::size_t k = 0; k < kKinds; ++k) {
        cell(at, kCounts + k) = counts_value(counts[k]);
        sums[k].hit += counts[k].hit;
        sums[k].total += counts[k].total;
      }
    }
  }
};

} // namespace

namespace {

// A large tracefile is read in pieces, each on a thread of its own, cut just after an
// end_of_record line, where no record is open; the pieces' states are then merged in
// order into what one reading would have made. Pieces of at least this many bytes.
constexpr std::size_t kPieceBytes = std::size_t{1} << 19;

} // namespace

LcovReader::LcovReader()
    : state_(std::make_unique<detail::LcovState>()), piece_bytes_(kPieceBytes),
      most_pieces_(std::max(1u, std::thread::hardware_concurrency())) {}
LcovReader::~LcovReader() = default;

namespace {


// Where the pieces start: 0, then just after an end_of_record line near each k/n of the
// text.
std::vector<std::size_t> piece_starts(std::string_view text, std::size_t pieces) {
  std::vector<std::size_t> starts{0};
  constexpr std::string_view END = "end_of_record";
  for (std::size_t k = 1; k < pieces; ++k) {
    std::size_t at = std::max(starts.back(), text.size() / pieces * k);
    for (;;) {
      at = text.find(END, at);
      if (at == std::string_view::npos) return starts;
      std::size_t after = at + END.size();
      while (after < text.size() && (text[after] == ' ' || text[after] == '\t' || text[after] == '\r')) ++after;
      if (at > 0 && text[at - 1] == '\n' && after < text.size() && text[after] == '\n') {
        if (after + 1 < text.size()) starts.push_back(after + 1);
        break;
      }
      at += 1;
    }
  }
  return starts;
}

// The numbers in `into` of the texts of `from`, each added when new.
std::vector<std::uint32_t> merged_names(NameTable &into, const NameTable &from) {
  std::vector<std::uint32_t> numbers(from.size());
  for (std::size_t i = 0; i < from.size(); ++i) numbers[i] = into.intern(from.at_index(i)).first;
  return numbers;
}

// Adds the file `from` of a later piece to the file `into`, as reading on would have.
void merge_file(FileData &into, FileData &&from) {
  into.lines.absorb(from.lines);
  if (from.named) {
    if (!into.named) {
      into.named = std::move(from.named);
    } else {
      NamedFunctions &to = *into.named;
      const NamedFunctions &more = *from.named;
      for (std::size_t i = 0; i < more.names.size(); ++i) {
        const std::uint32_t n = to.number_of(more.names.at_index(i));
        to.calls[n] += more.calls[i];
      }
      for (const auto &[number, line] : more.starts) {
        const std::uint32_t n = to.number_of(more.names.at_index(number));
        if (!to.started[n]) {
          to.started[n] = true;
          to.starts.emplace_back(n, line);
        }
      }
    }
  }
  into.located_functions.absorb(from.located_functions);
  into.located_names.insert(into.located_names.end(), from.located_names.begin(), from.located_names.end());
  into.branches.absorb(from.branches);
  for (std::size_t k = 0; k < kKinds; ++k) {
    into.detailed[k] = into.detailed[k] || from.detailed[k];
    into.summarized[k] = into.summarized[k] || from.summarized[k];
    into.summary[k].total = std::max(into.summary[k].total, from.summary[k].total);
    into.summary[k].hit = std::max(into.summary[k].hit, from.summary[k].hit);
  }
}

// Thrown when the pieces' merge reaches a limit: the tracefile is then read again in
// one piece, which says where.
struct ReadAgain {};

// Marks in `into` the patterns that `from` marks as matched.
void merge_matched(std::vector<char> &into, const std::vector<char> &from) {
  if (into.size() < from.size()) into.resize(from.size(), 0);
  for (std::size_t i = 0; i < from.size(); ++i) into[i] = static_cast<char>(into[i] | from[i]);
}

// Merges the state of a piece into the state of the pieces before it.
void merge_piece(detail::LcovState &into, detail::LcovState &&piece) {
  merged_names(into.test_names, piece.test_names);
  merge_matched(into.matched, piece.matched);
  const std::vector<std::uint32_t> branch_ids = merged_names(into.branch_ids, piece.branch_ids);
  // Renumbered in the same order, the branches keep theirs.
  const bool branches_in_order = std::is_sorted(branch_ids.begin(), branch_ids.end());
  const std::vector<std::uint32_t> function_names = merged_names(into.function_names, piece.function_names);
  for (FileData &file : piece.files) {
    file.branches.change_keys([&](BranchKey key) { return BranchKey{key.line, branch_ids[key.id]}; },
                              branches_in_order);
    for (auto &[line, name] : file.located_names) name = function_names[name];
    const auto [index, added] = into.file_at(path_steps(file.source), [&into] {
      if (into.nodes >= kLcovMaxEntries || into.nodes >= into.entry_budget()) throw ReadAgain();
      ++into.nodes;
    });
    if (added && into.entry_path_bytes() > into.path_budget()) throw ReadAgain();
    if (added)
      into.files[index] = std::move(file);
    else
      merge_file(into.files[index], std::move(file));
  }
}

} // namespace

void LcovReader::set_pieces(std::size_t bytes, std::size_t most) {
  piece_bytes_ = std::max<std::size_t>(bytes, 1);
  most_pieces_ = std::max<std::size_t>(most, 1);
}

void LcovReader::read(std::string_view text, std::string_view source) {
  state_->read_bytes += text.size();
  const std::size_t total = state_->read_bytes;
  const std::size_t pieces = std::min(most_pieces_, text.size() / piece_bytes_);
  // In pieces only into a reader that holds nothing yet: should the pieces fail, it
  // starts again from nothing.
  if (pieces > 1 && state_->nodes == 0 && state_->test_names.size() == 0) {
    const std::vector<std::size_t> starts = piece_starts(text, pieces);
    if (starts.size() > 1) {
      const std::size_t n = starts.size();
      std::vector<std::unique_ptr<detail::LcovState>> states(n);
      std::vector<char> failed(n, 0);
      {
        std::vector<std::thread> threads;
        threads.reserve(n); // so that starting one can only fail to start it
        for (std::size_t k = 0; k < n; ++k) {
          const std::string_view piece =
              text.substr(starts[k], (k + 1 < n ? starts[k + 1] : text.size()) - starts[k]);
          const auto work = [&, k, piece] {
            try {
              // Each piece's paths bounded by its own bytes, so that the pieces together
              // hold no more than the whole may; a piece beyond that is read again with
              // the rest.
              states[k] = std::make_unique<detail::LcovState>();
              states[k]->read_bytes = piece.size();
              TracefileParser(*states[k], piece, source, k == 0, filter_.get()).run();
              for (FileData &file : states[k]->files) file.compact();
            } catch (...) {
              failed[k] = 1;
            }
          };
          try {
            threads.emplace_back(work);
          } catch (const std::system_error &) {
            work(); // no thread to be had: on this one
          }
        }
        for (std::thread &t : threads) t.join();
      }
      bool whole = std::find(failed.begin(), failed.end(), 1) == failed.end();
      // The patterns matched by the tracefiles before, whose files were all dropped.
      std::vector<char> matched = std::move(state_->matched);
      if (whole) {
        try {
          state_ = std::move(states[0]); // moved whole: its chain points into it
          state_->read_bytes = total;
          for (std::size_t k = 1; k < n; ++k) merge_piece(*state_, std::move(*states[k]));
          // Every file may be dropped by the filter; else the first piece named one.
          whole = !state_->files.empty() || filter_ != nullptr;
        } catch (const ReadAgain &) {
          whole = false;
        }
      }
      if (whole) {
        for (FileData &file : state_->files) file.compact();
        merge_matched(state_->matched, matched);
        return;
      }
      // A piece failed, or the merge reached a limit: read in one piece, which tells
      // where (or, should the pieces have been wrong, reads it right).
      state_ = std::make_unique<detail::LcovState>();
      state_->read_bytes = total;
      state_->matched = std::move(matched);
    }
  }
  TracefileParser(*state_, text, source, true, filter_.get()).run();
  for (FileData &file : state_->files) file.compact();
}

void LcovReader::set_filter(std::vector<std::string> include, std::vector<std::string> exclude) {
  if (include.empty() && exclude.empty()) {
    filter_.reset();
    return;
  }
  filter_ = std::make_unique<detail::LcovFilter>(detail::LcovFilter{std::move(include), std::move(exclude)});
}

std::vector<bool> LcovReader::filter_matches() const {
  std::vector<bool> matches;
  if (!filter_) return matches;
  for (std::size_t i = 0; i < filter_->include.size() + filter_->exclude.size(); ++i)
    matches.push_back(i < state_->matched.size() && state_->matched[i] != 0);
  return matches;
}

ArrayPtr LcovReader::value() const {
  if (state_->files.empty()) throw HostError("no tracefile has been read");
  // The common folder: down from the top while a folder holds one folder and no file.
  const Folder *common = &state_->top;
  std::string name;
  std::size_t above = 0; // folders down to it
  while (common->files.empty() && common->folders.size() == 1) {
    name = common->folders.begin()->first;
    common = common->folders.begin()->second.get();
    ++above;
  }
  const std::size_t entries = state_->nodes - above;
  std::vector<ArrayPtr> cells(entries * ENTRY_FIELDS.size());
  EntryWriter writer{*state_, cells, 0, {}};
  Counts totals[kKinds];
  writer.write(*common, 1, totals);
  ArrayPtr list = make_struct_of({1, entries}, ENTRY_FIELDS, std::move(cells));
  ArrayPtr value = make_struct({1, 1}, {"name", "lines", "functions", "branches", "entries"});
  set_field(value.get(), 0, "name", make_string(name));
  for (std::size_t k = 0; k < kKinds; ++k) set_field(value.get(), 0, kKindFields[k], counts_value(totals[k]));
  set_field(value.get(), 0, "entries", std::move(list));
  return value;
}

namespace {

// The files of a folder's contents in the entries' order (EntryWriter::write's).
void order_files(const Folder &folder, std::vector<std::size_t> &out) {
  auto sub = folder.folders.begin();
  auto file = folder.files.begin();
  while (sub != folder.folders.end() || file != folder.files.end()) {
    if (file != folder.files.end() && (sub == folder.folders.end() || file->first <= sub->first)) {
      out.push_back(file->second);
      ++file;
    } else {
      order_files(*sub->second, out);
      ++sub;
    }
  }
}

} // namespace

std::vector<std::size_t> LcovReader::file_order() const {
  std::vector<std::size_t> order;
  order.reserve(state_->files.size());
  order_files(state_->top, order);
  return order;
}

std::string_view LcovReader::source(std::size_t number) const { return state_->files.at(number).source; }

LcovFile LcovReader::file(std::size_t number) const {
  const FileData &data = state_->files.at(number);
  LcovFile f;
  f.source = data.source;
  f.lines.reserve(data.lines.items().size());
  for (const auto &[line, count] : data.lines.items()) f.lines.push_back({line, count});
  f.branches.reserve(data.branches.items().size());
  for (const auto &[key, taken] : data.branches.items())
    f.branches.push_back({key.line, state_->branch_ids.at_index(key.id), taken});
  // Functions by name, then those by start line that are not one of them (as counted).
  std::unordered_map<std::uint64_t, std::size_t> named_at; // start line -> index in f.functions
  if (data.named) {
    std::vector<std::uint64_t> start(data.named->calls.size(), 0);
    for (const auto &[number_, line] : data.named->starts) start[number_] = line;
    for (std::size_t i = 0; i < data.named->calls.size(); ++i) {
      f.functions.push_back({data.named->names.at_index(i), start[i], data.named->calls[i]});
      if (start[i] != 0) named_at.try_emplace(start[i], f.functions.size() - 1);
    }
  }
  std::unordered_map<std::uint64_t, std::string_view> located_name;
  for (const auto &[line, name] : data.located_names)
    located_name.try_emplace(line, state_->function_names.at_index(name));
  for (const auto &[line, calls] : data.located_functions.items()) {
    if (const auto same = named_at.find(line); same != named_at.end()) {
      LcovFile::Function &known = f.functions[same->second];
      known.calls = std::max(known.calls, calls);
      continue;
    }
    const auto name = located_name.find(line);
    f.functions.push_back({name == located_name.end() ? std::string_view() : name->second, line, calls});
  }
  std::stable_sort(f.functions.begin(), f.functions.end(), [](const auto &a, const auto &b) {
    return a.line != b.line ? a.line < b.line : a.name < b.name;
  });
  return f;
}

std::vector<std::string_view> LcovReader::test_names() const {
  std::vector<std::string_view> names;
  for (std::size_t i = 0; i < state_->test_names.size(); ++i) names.push_back(state_->test_names.at_index(i));
  return names;
}

ArrayPtr parse_lcov(std::string_view text, std::string_view source) {
  LcovReader reader;
  reader.read(text, source);
  return reader.value();
}

} // namespace vorlan
