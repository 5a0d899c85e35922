// Writes a synthetic source tree and its coverage for timing coverage reports:
//
//   make_coverage_tree FILES FOLDERS LINES DIR
//
// writes FILES C sources of LINES lines each into FOLDERS folders DIR/src/modNNNN/, the
// lcov tracefile of their coverage as geninfo writes one (DIR/app.info: TN, SF, FN/FNDA,
// FNF/FNH, BRDA, BRF/BRH, DA, LF/LH for each file, with absolute paths), the same
// coverage in gcovr's JSON format (DIR/coverage.json, paths relative to DIR), and prints
// the totals:
//
//   lines HIT TOTAL functions HIT TOTAL branches HIT TOTAL
//
// The sources are functions of assignments, ifs, if-elses, loops, calls and comments.
// A fifth of the functions is never called and one file in twenty never runs; the
// branches of the others are taken both ways, one way or not at all, so that lines,
// functions and branches are each partly hit. The same arguments write the same bytes.
#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// splitmix64: a small, well-mixed generator, seeded per file so that files do not
// depend on each other.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // A number from 0 to n - 1.
  std::uint64_t below(std::uint64_t n) { return next() % n; }
  bool chance(unsigned percent) { return below(100) < percent; }

 private:
  std::uint64_t state_;
};

struct Branch {
  int line;
  int block;
  int branch;
  std::uint64_t taken;
  bool block_ran;
};

struct Function {
  int line;
  std::string name;
  std::uint64_t calls;
};

struct Totals {
  std::uint64_t lines_hit = 0, lines = 0, functions_hit = 0, functions = 0, branches_hit = 0, branches = 0;
};

// One source file as it is written, and its coverage.
class SourceFile {
 public:
  // An executable line, run `count` times.
  void code(const std::string &text, std::uint64_t count) {
    text_ += text;
    text_ += '\n';
    ++line_;
    counts_.push_back({line_, count});
  }
  // A line that gcov does not count (braces, comments, blank lines, declarations).
  void plain(const std::string &text) {
    text_ += text;
    text_ += '\n';
    ++line_;
  }
  // The two branches of the condition on the line just written.
  void branches(std::uint64_t taken, std::uint64_t not_taken, bool ran) {
    branches_.push_back({line_, 0, 0, taken, ran});
    branches_.push_back({line_, 0, 1, not_taken, ran});
  }
  void function(const std::string &name, std::uint64_t calls) { functions_.push_back({line_ + 1, name, calls}); }
  int lines() const { return line_; }
  const std::string &text() const { return text_; }

  void write_lcov(std::string &out, const std::string &path, Totals &totals) const {
    out += "TN:\nSF:" + path + '\n';
    std::uint64_t hit = 0;
    for (const Function &f : functions_) out += "FN:" + std::to_string(f.line) + ',' + f.name + '\n';
    for (const Function &f : functions_) {
      out += "FNDA:" + std::to_string(f.calls) + ',' + f.name + '\n';
      hit += f.calls > 0;
    }
    out += "FNF:" + std::to_string(functions_.size()) + "\nFNH:" + std::to_string(hit) + '\n';
    totals.functions += functions_.size();
    totals.functions_hit += hit;
    hit = 0;
    for (const Branch &b : branches_) {
      out += "BRDA:" + std::to_string(b.line) + ',' + std::to_string(b.block) + ',' + std::to_string(b.branch) + ',' +
             (b.block_ran ? std::to_string(b.taken) : std::string("-")) + '\n';
      hit += b.taken > 0;
    }
    out += "BRF:" + std::to_string(branches_.size()) + "\nBRH:" + std::to_string(hit) + '\n';
    totals.branches += branches_.size();
    totals.branches_hit += hit;
    hit = 0;
    for (const auto &[line, count] : counts_) {
      out += "DA:" + std::to_string(line) + ',' + std::to_string(count) + '\n';
      hit += count > 0;
    }
    out += "LF:" + std::to_string(counts_.size()) + "\nLH:" + std::to_string(hit) + "\nend_of_record\n";
    totals.lines += counts_.size();
    totals.lines_hit += hit;
  }

  // gcovr's JSON (format 0.3): the lines with their branches, in line order, then the
  // functions in name order.
  void write_gcovr(std::string &out, const std::string &path) const {
    out += "{\"file\": \"" + path + "\", \"lines\": [";
    std::size_t b = 0;
    for (std::size_t i = 0; i < counts_.size(); ++i) {
      const auto &[line, count] = counts_[i];
      out += i ? ", " : "";
      out += "{\"branches\": [";
      for (bool first = true; b < branches_.size() && branches_[b].line == line; ++b, first = false) {
        out += first ? "" : ", ";
        out += "{\"count\": " + std::to_string(branches_[b].taken) + ", \"fallthrough\": false, \"throw\": false}";
      }
      out += "], \"count\": " + std::to_string(count) + ", \"gcovr/excluded\": false, \"gcovr/noncode\": false, " +
             "\"line_number\": " + std::to_string(line) + '}';
    }
    out += "], \"functions\": [";
    // The names are NAME_<number>: in name order is in line order but for the numbers'
    // widths, so sort them as texts.
    std::vector<const Function *> by_name;
    for (const Function &f : functions_) by_name.push_back(&f);
    std::sort(by_name.begin(), by_name.end(), [](const Function *a, const Function *c) { return a->name < c->name; });
    for (std::size_t i = 0; i < by_name.size(); ++i) {
      out += i ? ", " : "";
      out += "{\"execution_count\": " + std::to_string(by_name[i]->calls) + ", \"lineno\": " +
             std::to_string(by_name[i]->line) + ", \"name\": \"" + by_name[i]->name + "\"}";
    }
    out += "]}";
  }

 private:
  std::string text_;
  int line_ = 0;
  std::vector<std::pair<int, std::uint64_t>> counts_;
  std::vector<Branch> branches_;
  std::vector<Function> functions_;
};

const char *const kVerbs[] = {"parse", "scan", "merge", "count", "check", "apply", "reset", "store"};
const char *const kNouns[] = {"items", "entries", "blocks", "nodes", "fields", "ranges", "tokens", "rows"};

// The body statements of a function called `calls` times, until `room` lines are left
// for its end. Returns having written at least one statement.
void write_body(SourceFile &file, Random &random, std::uint64_t calls, int room) {
  const std::string var = "total";
  file.code("  int " + var + " = (int)count;", calls);
  while (file.lines() < room) {
    const int left = room - file.lines();
    const auto kind = random.below(7);
    const std::string k = std::to_string(random.below(97) + 2);
    // How often a condition holds: never, always or some of the time.
    std::uint64_t taken = 0;
    const auto how = random.below(4);
    if (how == 1) taken = calls;
    if (how >= 2 && calls > 1) taken = 1 + random.below(calls - 1);
    if (kind == 0 && left >= 3) {
      file.code("  if (" + var + " > " + k + ") {", calls);
      file.branches(taken, calls - taken, calls > 0);
      file.code("    " + var + " -= " + k + ";", taken);
      file.plain("  }");
    } else if (kind == 1 && left >= 5) {
      file.code("  if (items[0] % " + k + " == 0) {", calls);
      file.branches(taken, calls - taken, calls > 0);
      file.code("    " + var + " = scale(" + var + ", " + k + ");", taken);
      file.plain("  } else {");
      file.code("    " + var + " += items[0];", calls - taken);
      file.plain("  }");
    } else if (kind == 2 && left >= 3) {
      const std::uint64_t rounds = calls * random.below(5);
      file.code("  for (size_t i = 0; i < count; ++i) {", calls + rounds);
      file.branches(rounds, calls, calls > 0);
      file.code("    " + var + " += items[i] * " + k + ";", rounds);
      file.plain("  }");
    } else if (kind == 3) {
      file.code("  " + var + " = clamp(" + var + ", 0, " + k + "000);", calls);
    } else if (kind == 4) {
      file.plain("  /* keep " + var + " within what the caller's buffer holds */");
    } else if (kind == 5) {
      file.code("  " + var + " ^= (int)(count << " + std::to_string(random.below(8)) + ");", calls);
    } else {
      file.code("  " + var + " = " + var + " * " + k + " / " + std::to_string(random.below(9) + 1) + ";", calls);
    }
  }
  file.code("  return " + var + ";", calls);
  file.code("}", calls);
}

SourceFile make_source(const std::string &folder, const std::string &stem, int lines, std::uint64_t seed) {
  Random random(seed);
  SourceFile file;
  file.plain("/* " + folder + "/" + stem + ".c: one unit of the " + folder + " module.");
  file.plain(" *");
  file.plain(" * Reads and reduces the module's records. */");
  file.plain("#include <stddef.h>");
  file.plain("");
  file.plain("#include \"" + folder + ".h\"");
  file.plain("");
  const bool file_ran = !random.chance(5);
  int index = 0;
  // A function takes at least 6 lines: its head, '{', two statements, the return, '}'.
  while (lines - file.lines() >= 7) {
    const std::uint64_t calls = file_ran && !random.chance(20) ? 1 + random.below(50) : 0;
    const std::string name = stem + "_" + kVerbs[random.below(8)] + "_" + kNouns[random.below(8)] + "_" +
                             std::to_string(index++);
    file.function(name, calls);
    file.code("int " + name + "(const int *items, size_t count)", calls);
    file.plain("{");
    // Bodies of 4 to 24 lines, as far as the file has room.
    const int room = std::min(lines - 3, file.lines() + 4 + static_cast<int>(random.below(21)));
    write_body(file, random, calls, room);
    if (lines - file.lines() > 0) file.plain("");
  }
  while (file.lines() < lines) file.plain(file.lines() + 1 == lines ? "/* end of " + stem + ".c */" : "");
  return file;
}

std::string padded(std::uint64_t n, std::uint64_t count) {
  const std::size_t width = std::to_string(count > 0 ? count - 1 : 0).size();
  std::string digits = std::to_string(n);
  return std::string(width > digits.size() ? width - digits.size() : 0, '0') + digits;
}

bool write_file(const std::filesystem::path &path, const std::string &text) {
  std::FILE *out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  return std::fclose(out) == 0 && written;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: make_coverage_tree FILES FOLDERS LINES DIR\n");
    return 2;
  }
  const std::uint64_t files = std::strtoull(argv[1], nullptr, 10);
  const std::uint64_t folders = std::strtoull(argv[2], nullptr, 10);
  const long lines = std::strtol(argv[3], nullptr, 10);
  if (files == 0 || folders == 0 || folders > files || lines < 8 || lines > 1000000) {
    std::fprintf(stderr, "make_coverage_tree: FILES >= FOLDERS >= 1 and LINES from 8 to 1000000\n");
    return 2;
  }
  std::error_code error;
  const std::filesystem::path dir = std::filesystem::absolute(argv[4], error);
  if (error) {
    std::fprintf(stderr, "make_coverage_tree: %s: %s\n", argv[4], error.message().c_str());
    return 1;
  }
  std::FILE *info = std::fopen((dir / "app.info").c_str(), "wb");
  std::FILE *json = std::fopen((dir / "coverage.json").c_str(), "wb");
  if (info == nullptr || json == nullptr) {
    std::fprintf(stderr, "make_coverage_tree: cannot write into %s\n", dir.c_str());
    if (info != nullptr) std::fclose(info);
    if (json != nullptr) std::fclose(json);
    return 1;
  }
  std::fputs("{\"files\": [", json);
  Totals totals;
  bool ok = true;
  std::string record, entry;
  for (std::uint64_t i = 0; i < files && ok; ++i) {
    // Files in their folders one after another: folder f holds files f*N/F to (f+1)*N/F - 1.
    const std::uint64_t f = i * folders / files;
    const std::string folder = "mod" + padded(f, folders);
    const std::string stem = "unit" + padded(i, files);
    const SourceFile source = make_source(folder, stem, static_cast<int>(lines), i * 7919 + 17);
    const std::filesystem::path folder_path = dir / "src" / folder;
    if (i == 0 || (i - 1) * folders / files != f) std::filesystem::create_directories(folder_path, error);
    const std::string relative = "src/" + folder + "/" + stem + ".c";
    ok = !error && write_file(folder_path / (stem + ".c"), source.text());
    record.clear();
    source.write_lcov(record, (dir / relative).string(), totals);
    entry.assign(i ? ", " : "");
    source.write_gcovr(entry, relative);
    ok = ok && std::fwrite(record.data(), 1, record.size(), info) == record.size() &&
         std::fwrite(entry.data(), 1, entry.size(), json) == entry.size();
  }
  std::fputs("], \"gcovr/format_version\": \"0.3\"}\n", json);
  ok = std::fclose(info) == 0 && ok;
  ok = std::fclose(json) == 0 && ok;
  if (!ok) {
    std::fprintf(stderr, "make_coverage_tree: writing into %s failed\n", dir.c_str());
    return 1;
  }
  std::printf("lines %" PRIu64 " %" PRIu64 " functions %" PRIu64 " %" PRIu64 " branches %" PRIu64 " %" PRIu64 "\n",
              totals.lines_hit, totals.lines, totals.functions_hit, totals.functions, totals.branches_hit,
              totals.branches);
  return 0;
}
