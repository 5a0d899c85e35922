#include "files.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vorlan/pages.h"

namespace ht_cli {

namespace {

// Links followed before a chain counts as a loop, as the kernel does.
constexpr int MAX_LINKS = 40;

[[noreturn]] void fail(const std::string &path, int error) {
  throw CommandError(path + ": " + std::strerror(error));
}


bool write_all(int fd, std::span<const std::string_view> pieces) {
  for (std::string_view piece : pieces)
    if (!ht_cli::write_all(fd, piece)) return false;
  return true;
}

// The text a symbolic link holds.
std::string link_text(const std::string &link) {
  std::string text(256, '\0');
  for (;;) {
    const ssize_t n = readlink(link.c_str(), text.data(), text.size());
    if (n < 0) fail(link, errno);
    if (static_cast<std::size_t>(n) < text.size()) {
      text.resize(static_cast<std::size_t>(n));
      return text;
    }
    text.resize(text.size() * 2);
  }
}

// Writes into an existing file that is not a regular one, where it is.
void write_in_place(const std::string &path, const std::string &target, std::span<const std::string_view> bytes) {
  const int fd = open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) fail(path, errno);
  const bool written = write_all(fd, bytes);
  const int error = errno;
  if (close(fd) != 0 && written) fail(path, errno);
  if (!written) fail(path, error);
}

// Writes the bytes to a temporary file beside `target`, under a short name of its own
// (any name the folder accepts for the target also leaves room for it), and returns its
// name.
std::string write_temporary(const std::string &path, const std::filesystem::path &target, mode_t mode,
                            std::span<const std::string_view> bytes) {
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::string temporary = (folder / ".html-table.XXXXXX").string();
  const int fd = mkstemp(temporary.data());
  if (fd < 0) fail(path, errno);
  const bool written = write_all(fd, bytes) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
  int error = errno;
  if (close(fd) != 0 && written) {
    error = errno;
    unlink(temporary.c_str());
    fail(path, error);
  }
  if (!written) {
    unlink(temporary.c_str());
    fail(path, error);
  }
  return temporary;
}

} // namespace

mode_t current_umask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

NewFile::NewFile(std::string path) : path_(std::move(path)) {
  fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd_ < 0) fail(path_, errno);
}

NewFile::~NewFile() {
  if (fd_ < 0) return;
  close(fd_);
  unlink(path_.c_str());
}

void NewFile::write(std::string_view bytes) {
  if (!write_all(fd_, bytes)) fail(path_, errno);
}

void NewFile::finish() {
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) {
    const int error = errno;
    unlink(path_.c_str());
    fail(path_, error);
  }
}

void write_new_file(const std::string &path, std::span<const std::string_view> pieces) {
  NewFile file(path);
  for (const std::string_view piece : pieces) file.write(piece);
  file.finish();
}

void append_to_file(const std::string &path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) fail(path, errno);
  const bool written = write_all(fd, bytes);
  const int error = errno;
  if (close(fd) != 0 && written) fail(path, errno);
  if (!written) fail(path, error);
}

void print_summaries(bool summary, const std::string &summary_md, const std::string &text,
                     const std::string &markdown) {
  if (summary) std::fputs(text.c_str(), stderr);
  if (!summary_md.empty()) append_to_file(summary_md, markdown);
}

std::string markdown_heading(std::string_view text) {
  std::string heading = "### ";
  for (const char c : text) {
    if (c == '\n' || c == '\r') {
      heading += ' ';
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x80 && std::ispunct(static_cast<unsigned char>(c))) heading += '\\';
    heading += c;
  }
  return heading + "\n";
}

std::optional<std::size_t> parse_size(std::string_view text) {
  std::size_t number = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (ec != std::errc() || end == text.data()) return std::nullopt;
  std::string_view unit(end, static_cast<std::size_t>(text.data() + text.size() - end));
  int shift = 0;
  if (!unit.empty()) {
    switch (unit.front()) {
    case 'k': case 'K': shift = 10; break;
    case 'm': case 'M': shift = 20; break;
    case 'g': case 'G': shift = 30; break;
    case 'b': case 'B': break;
    default: return std::nullopt;
    }
    if (shift != 0) unit.remove_prefix(1);
    if (!unit.empty() && shift != 0 && (unit.front() == 'i' || unit.front() == 'I'))
      unit.remove_prefix(1);
    if (unit == "b" || unit == "B") unit.remove_prefix(1);
    if (!unit.empty()) return std::nullopt;
  }
  if (number > (SIZE_MAX >> shift)) return std::nullopt;
  return number << shift;
}

std::string size_text(std::size_t bytes) {
  constexpr const char *UNITS[] = {"KiB", "MiB", "GiB"};
  for (int k = 3; k >= 1; --k) {
    const std::size_t unit = std::size_t{1} << (10 * k);
    if (bytes >= unit && bytes % unit == 0) return std::to_string(bytes / unit) + " " + UNITS[k - 1];
  }
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string read_input(const std::string &path, std::size_t max_bytes) {
  const bool from_stdin = path == "-";
  const std::string name = from_stdin ? std::string("standard input") : path;
  const int fd = from_stdin ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(path, errno);
  // Closes the file on every way out, the errors thrown below included.
  struct Closer {
    int fd;
    bool owned;
    ~Closer() {
      if (owned) close(fd);
    }
  } closer{fd, !from_stdin};

  std::string bytes;
  struct stat st {};
  // A regular file says its size: one allocation of the right size (the read below
  // still goes on until the end, should the file grow meanwhile).
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    if (static_cast<std::uintmax_t>(st.st_size) > max_bytes)
      throw CommandError(name + ": larger than the input limit of " + size_text(max_bytes) +
                         " (--max-input SIZE changes it)");
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    // A large input's memory is first touched here: in huge pages where the system can.
    vorlan::detail::advise_huge_pages(bytes.data(), bytes.capacity());
  }
  char chunk[65536];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(name, errno);
    }
    if (static_cast<std::size_t>(n) > max_bytes - bytes.size())
      throw CommandError(name + ": larger than the input limit of " + size_text(max_bytes) +
                         " (--max-input SIZE changes it)");
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  return bytes;
}

std::string output_target(const std::string &path) {
  std::string current = path;
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    if (hops == MAX_LINKS) fail(path, ELOOP);
    // A link that leads to something: the name it resolves to, so that the rename
    // lands on that file. realpath cannot name what /proc's links lead to (a pipe, a
    // deleted file); those are written in place, through the link itself.
    if (stat(current.c_str(), &st) == 0) {
      char *resolved = realpath(current.c_str(), nullptr);
      if (resolved == nullptr) return current;
      std::string out = resolved;
      std::free(resolved);
      return out;
    }
    // A dangling link: follow it by hand to the name that is missing.
    const std::filesystem::path next = link_text(current);
    current = next.is_absolute() ? next.string()
                                 : (std::filesystem::path(current).parent_path() / next).string();
  }
}

void write_atomically(const std::string &path, std::string_view bytes) {
  write_atomically(path, std::span<const std::string_view>(&bytes, 1));
}

void write_atomically(const std::string &path, std::span<const std::string_view> bytes) {
  prepare_output(path, bytes).commit();
}

PreparedOutput prepare_output(const std::string &path, std::span<const std::string_view> bytes) {
  PreparedOutput out;
  out.path_ = path;
  out.target_ = output_target(path);
  out.bytes_ = bytes;
  struct stat st;
  if (stat(out.target_.c_str(), &st) != 0) {
    if (errno != ENOENT) fail(path, errno);
    out.temporary_ = write_temporary(path, out.target_, 0666 & ~current_umask(), bytes);
    return out;
  }
  if (S_ISDIR(st.st_mode)) fail(path, EISDIR);
  // A device, a FIFO or a terminal is the destination itself, not a file to replace.
  if (!S_ISREG(st.st_mode)) return out;
  // A regular file reached through a link that realpath could not name (see
  // output_target) is written in place too: the name given is not a file to rename over.
  struct stat own;
  if (lstat(out.target_.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) return out;
  out.temporary_ = write_temporary(path, out.target_, st.st_mode & 07777, bytes);
  return out;
}

PreparedOutput::PreparedOutput(PreparedOutput &&other) noexcept
    : path_(std::move(other.path_)), target_(std::move(other.target_)), temporary_(std::move(other.temporary_)),
      bytes_(other.bytes_), done_(other.done_) {
  other.done_ = true;
  other.temporary_.clear();
}

PreparedOutput::~PreparedOutput() { discard(); }

void PreparedOutput::discard() {
  if (!done_ && !temporary_.empty()) unlink(temporary_.c_str());
  done_ = true;
}

void PreparedOutput::commit() {
  if (done_) return;
  done_ = true;
  if (temporary_.empty()) {
    write_in_place(path_, target_, bytes_);
    return;
  }
  if (rename(temporary_.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    unlink(temporary_.c_str());
    fail(path_, error);
  }
}

void write_stdout(std::string_view bytes) {
  if (!write_all(STDOUT_FILENO, bytes)) fail("standard output", errno);
}

void write_stdout(std::span<const std::string_view> pieces) {
  if (!write_all(STDOUT_FILENO, pieces)) fail("standard output", errno);
}

void make_folders(const std::string &path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) throw CommandError(path + ": " + ec.message());
  if (!std::filesystem::is_directory(path, ec)) fail(path, ENOTDIR);
}

std::string printable(std::string_view text) {
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      const char *digits = "0123456789abcdef";
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

} // namespace ht_cli
