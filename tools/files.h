// Files for the html-table command: reading inputs whole, writing outputs atomically.
#ifndef HT_TOOLS_FILES_H
#define HT_TOOLS_FILES_H

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <span>
#include <string_view>

#include <sys/types.h>

namespace ht_cli {

/// A failure the command reports as "html-table: TEXT" with the exit status 2: an
/// input that cannot be read or parsed, an output that cannot be written, a usage
/// mistake that the option parser cannot see.
class CommandError : public std::runtime_error {
public:
  explicit CommandError(const std::string &text) : std::runtime_error(text) {}
};

/// A text for a message: control characters, NUL among them, as \xHH.
std::string printable(std::string_view text);

/// The size of one input that the command reads at most, unless --max-input says
/// otherwise: 1 GiB.
constexpr std::size_t DEFAULT_MAX_INPUT = std::size_t{1} << 30;

/// Reads a size as --max-input takes it: a whole number of bytes, optionally followed
/// by K, M or G (powers of 1024; KiB, MiB, GiB and a trailing B are accepted too).
/// Empty when the text is not such a size or overflows.
std::optional<std::size_t> parse_size(std::string_view text);

/// A size for messages: "1 GiB", "64 KiB", "1000 bytes".
std::string size_text(std::size_t bytes);

/// The bytes of a file, or of standard input for "-". Throws CommandError
/// "FILE: reason", also when the input holds more than `max_bytes`.
std::string read_input(const std::string &path, std::size_t max_bytes = DEFAULT_MAX_INPUT);

/// The name that writing to `path` changes: the file that a chain of symbolic links
/// leads to, also when it does not exist yet (a dangling link), and `path` itself for
/// anything else. Throws CommandError for a chain that loops.
std::string output_target(const std::string &path);

/// Writes `bytes` to `path`. A regular file, and a name that does not exist yet, is
/// replaced in one step: the bytes go to a temporary file in the same folder, which is
/// then renamed over the target, so that a reader sees either the old file or the new
/// one whole; an existing file keeps its permission bits, a new one gets 0666 less the
/// umask. A symbolic link is followed and kept: the file it names is replaced, or
/// created when it does not exist yet. Anything else that exists (a device such as
/// /dev/null, a FIFO, a terminal) is opened and written in place, never replaced.
/// Throws CommandError "FILE: reason"; the temporary file is then removed.
void write_atomically(const std::string &path, std::string_view bytes);
/// The same for bytes in pieces, written one after another: a page around a large table
/// is written without a copy of the table.
void write_atomically(const std::string &path, std::span<const std::string_view> pieces);

/// A file of write_atomically whose bytes are all written and not yet in place: its
/// two steps apart, so that a run can put other things in place between them (the
/// coverage site's folders of pages) and, when those fail, leave no trace. The pieces
/// must outlive it.
class PreparedOutput {
public:
  PreparedOutput(PreparedOutput &&other) noexcept;
  PreparedOutput &operator=(PreparedOutput &&) = delete;
  /// Removes the temporary file unless the file was put in place.
  ~PreparedOutput();
  /// Puts the file in place: the temporary file renamed over the target, or a device,
  /// FIFO or such written in place. Throws CommandError "FILE: reason".
  void commit();
  /// Gives the file up: the temporary file removed, the target as it was.
  void discard();

private:
  friend PreparedOutput prepare_output(const std::string &path, std::span<const std::string_view> pieces);
  PreparedOutput() = default;
  std::string path_, target_, temporary_; // no temporary: written in place
  std::span<const std::string_view> bytes_;
  bool done_ = false;
};

/// The first step of write_atomically: everything but putting the file in place.
PreparedOutput prepare_output(const std::string &path, std::span<const std::string_view> pieces);

/// A file that does not exist yet (a link in its place is not followed), written as its
/// pieces come and removed unless finished. Throws CommandError "FILE: reason".
class NewFile {
public:
  explicit NewFile(std::string path);
  ~NewFile();
  NewFile(const NewFile &) = delete;
  NewFile &operator=(const NewFile &) = delete;
  void write(std::string_view bytes);
  /// Closes the file, which then stays.
  void finish();

private:
  std::string path_;
  int fd_ = -1;
};

/// The process's file mode creation mask.
mode_t current_umask();

/// Writes a file that does not exist yet (a link in its place is not followed), in one
/// step for its folder: for the pages of a folder that this run made and nothing else
/// writes into, where a temporary file and a rename per page would have writers queue
/// for the folder. Throws CommandError "FILE: reason".
void write_new_file(const std::string &path, std::span<const std::string_view> pieces);

/// Adds the bytes at the end of a file, made when missing: a CI job's summary file
/// ($GITHUB_STEP_SUMMARY), which each step of the job adds to. Throws CommandError
/// "FILE: reason".
void append_to_file(const std::string &path, std::string_view bytes);

/// After a run that wrote its report: --summary's totals on standard error and
/// --summary-md's added to its file, both before the gates' lines.
void print_summaries(bool summary, const std::string &summary_md, const std::string &text,
                     const std::string &markdown);

/// A Markdown heading of the third level, "### TEXT\n", the text's ASCII punctuation
/// escaped with backslashes, so that it reads as itself, and its line breaks spaces.
std::string markdown_heading(std::string_view text);

/// Writes all the bytes to a descriptor, again after EINTR; false, with errno set, when a
/// write fails.
bool write_all(int fd, std::string_view bytes);

/// Writes all bytes to standard output. Throws CommandError when it cannot.
void write_stdout(std::string_view bytes);
/// The same for bytes in pieces, one after another.
void write_stdout(std::span<const std::string_view> pieces);

/// Creates the folder and the missing folders above it. Throws CommandError.
void make_folders(const std::string &path);

} // namespace ht_cli

#endif
