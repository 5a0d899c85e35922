// Coverage tracefiles (the .info files of lcov and geninfo) read as host arrays.
#ifndef READERS_LCOV_H
#define READERS_LCOV_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorlan/array.h"
#include "vorlan/notation.h"

namespace vorlan {

namespace detail {
struct LcovState;
struct LcovFilter;
}

/// What the tracefiles say of one source file, line by line: for its page.
struct LcovFile {
  struct Line {
    std::uint64_t line;
    double count; // summed over the records
  };
  struct Branch {
    std::uint64_t line;
    std::string_view id; // its block and branch, as written ("0,1")
    double taken;        // summed; '-' counts 0, and is -0 where every record wrote '-'
                         // (never evaluated: std::signbit)
  };
  struct Function {
    std::string_view name;
    std::uint64_t line; // 0 when no record says where it starts
    double calls;
  };
  std::string_view source;         // the path as the file's first SF wrote it
  std::vector<Line> lines;         // by line
  std::vector<Branch> branches;    // by line, then in the order their ids were first read
  std::vector<Function> functions; // by start line, then name
};

/// The most entries (files and folders) that the tracefiles of one value may make.
constexpr std::size_t kLcovMaxEntries = std::size_t{1} << 20;
/// The entries may come to at most one for each this many bytes of the tracefiles read,
constexpr std::size_t kLcovBytesPerEntry = 1024;
/// and this many more.
constexpr std::size_t kLcovEntriesExtra = std::size_t{1} << 13;
/// The most folders that a source file's path may go down, as deep as JSON may nest.
constexpr std::size_t kLcovMaxDepth = 1000;
/// The entries' paths (relative to the common folder) may come to at most this many
/// bytes for each byte of the tracefiles read,
constexpr std::size_t kLcovPathBytesPerByte = 8;
/// and this many more.
constexpr std::size_t kLcovPathBytesExtra = std::size_t{1} << 20;

/// Reads tracefiles and merges them: records of the same source file, within one
/// tracefile or across several, count as one file.
///
/// Records: TN, SF, FN, FNDA, FNF, FNH, BRDA, BRF, BRH, DA, LF, LH and end_of_record
/// (lcov 1.x), and the function records FNL and FNA of lcov 2. Other records of the
/// form KEY: with an upper-case KEY (VER, MCDC, ... of later versions) are skipped.
/// Counting: a line is hit when its summed count is above 0, a function when its summed
/// call count is, a branch when its summed taken count is ("-" is not taken); a negative
/// count of a record (DA, FNDA, FNA, BRDA) is read as 0 before it is summed; the totals
/// are the numbers of distinct lines, functions (by name for FN and FNDA, by start line
/// for FNL and FNA) and branches (line, block and branch). The summaries (LF, LH, FNF,
/// FNH, BRF, BRH) count only for a file that has no detail records of their kind.
class LcovReader {
public:
  LcovReader();
  ~LcovReader();
  LcovReader(const LcovReader &) = delete;
  LcovReader &operator=(const LcovReader &) = delete;

  /// Reads one tracefile. `source` names it in error messages. Throws NotationError
  /// ("SOURCE:LINE:COL: what was expected") for a malformed line, a record left open,
  /// a tracefile that names no source file, or one beyond the limits above. After an
  /// error the reader holds part of that tracefile: read them all again into a new one.
  void read(std::string_view text, std::string_view source = "<input>");

  /// A large tracefile is read in pieces of at least `bytes`, at most `most` of them
  /// (default: 512 KiB, and one per core), on threads of their own, cut after
  /// end_of_record lines and merged in order: the same as reading it in one piece, which
  /// `most` = 1 asks for. Only a reader that holds nothing yet reads in pieces; a piece
  /// that fails, or limits reached in the merge, have the whole read again in one piece,
  /// for the message that says where.
  void set_pieces(std::size_t bytes, std::size_t most);

  /// Keeps only the source files whose path, as an SF record writes it, matches some
  /// pattern of `include` (any path when there is none) and none of `exclude`; the
  /// records of the others are still read for their syntax, and then dropped, as if they
  /// were not in the tracefiles: they make no entry, count in no total and in no limit.
  /// Patterns as the shell's, but with '*' matching '/' too ("*/test/*" is every test
  /// folder): '*' any bytes, '?' one byte, '[...]' one of a set ("[a-z]", "[!ab]",
  /// "[[:digit:]]"), '\' takes the next byte as it is. The TN records count whatever
  /// the filter. Set before the tracefiles are read.
  void set_filter(std::vector<std::string> include, std::vector<std::string> exclude);
  /// For each pattern of set_filter, those of include and then those of exclude: whether
  /// the path of some SF record read so far matched it.
  std::vector<bool> filter_matches() const;

  /// The value of everything read so far, a 1x1 structure:
  /// - name: the last component of the common folder of all source files ('/' for the
  ///   root, '' when they have none);
  /// - lines, functions, branches: each a structure with the reals hit and total;
  /// - entries: a 1xN structure array, one element per folder and per file under the
  ///   common folder, depth first (a folder before its contents, siblings in name
  ///   order), with the fields name, path (relative to the common folder,
  ///   '/'-separated), depth (1 directly under the common folder), isFile (logical) and
  ///   lines, functions, branches (a folder's are the sums of the files under it).
  /// Throws HostError when no tracefile has been read.
  ArrayPtr value() const;

  /// The files of value()'s entries that are files, in the entries' order: the k-th
  /// element numbers the k-th file entry for file(). Empty when nothing has been read.
  std::vector<std::size_t> file_order() const;
  /// The details of a file that file_order() numbers; they refer to the reader's own
  /// texts, valid while it lives and reads nothing more.
  LcovFile file(std::size_t number) const;
  /// The path of that file as its first SF wrote it (file(number).source), without its
  /// records.
  std::string_view source(std::size_t number) const;
  /// The test names of the TN records read, each once, in the order first read.
  std::vector<std::string_view> test_names() const;

private:
  std::unique_ptr<detail::LcovState> state_;
  std::unique_ptr<detail::LcovFilter> filter_; // null: every file kept
  std::size_t piece_bytes_;
  std::size_t most_pieces_;
};

/// Whether `path` matches the shell pattern `pattern` as LcovReader::set_filter reads
/// it, '*' matching '/' too.
bool lcov_path_matches(std::string_view pattern, std::string_view path);

/// Reads one tracefile as LcovReader does.
ArrayPtr parse_lcov(std::string_view text, std::string_view source = "<input>");

} // namespace vorlan

#endif
