// Files for the html-table command: reading inputs whole, writing outputs atomically.
#ifndef HT_TOOLS_FILES_H
#define HT_TOOLS_FILES_H

#include <stdexcept>
#include <string>
#include <string_view>

namespace ht_cli {

/// A failure the command reports as "html-table: TEXT" with the exit status 2: an
/// input that cannot be read or parsed, an output that cannot be written, a usage
/// mistake that the option parser cannot see.
class CommandError : public std::runtime_error {
public:
  explicit CommandError(const std::string &text) : std::runtime_error(text) {}
};

/// The bytes of a file, or of standard input for "-". Throws CommandError
/// "FILE: reason".
std::string read_input(const std::string &path);

/// Replaces the file at `path` by `bytes` in one step: the bytes go to a temporary file
/// in the same folder, which is then renamed over the target, so that a reader sees
/// either the old file or the new one whole. An existing file keeps its permission
/// bits; a new one gets 0666 less the umask. A symbolic link is followed, and the file
/// it names is replaced. Throws CommandError "FILE: reason".
void write_atomically(const std::string &path, std::string_view bytes);

/// Writes all bytes to standard output. Throws CommandError when it cannot.
void write_stdout(std::string_view bytes);

/// Creates the folder and the missing folders above it. Throws CommandError.
void make_folders(const std::string &path);

} // namespace ht_cli

#endif
