#include "files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ht_cli {

namespace {

[[noreturn]] void fail(const std::string &path, int error) {
  throw CommandError(path + ": " + std::strerror(error));
}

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

// The file a symbolic link leads to; the path itself for anything else, and for a
// link that leads nowhere (which is then replaced by the new file).
std::string final_target(const std::string &path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

} // namespace

std::string read_input(const std::string &path) {
  const bool from_stdin = path == "-";
  const int fd = from_stdin ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(path, errno);
  std::string bytes;
  char chunk[65536];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      if (!from_stdin) close(fd);
      fail(from_stdin ? std::string("standard input") : path, error);
    }
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  if (!from_stdin) close(fd);
  return bytes;
}

void write_atomically(const std::string &path, std::string_view bytes) {
  const std::filesystem::path target = final_target(path);
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";

  mode_t mode = 0666 & ~current_umask();
  struct stat st;
  if (stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) fail(path, EISDIR);
    mode = st.st_mode & 07777;
  }

  std::string name = ".";
  name += target.filename().string();
  name += ".XXXXXX";
  std::string temporary = (folder / name).string();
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
  if (rename(temporary.c_str(), target.c_str()) != 0) {
    error = errno;
    unlink(temporary.c_str());
    fail(path, error);
  }
}

void write_stdout(std::string_view bytes) {
  if (!write_all(STDOUT_FILENO, bytes)) fail("standard output", errno);
}

void make_folders(const std::string &path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) throw CommandError(path + ": " + ec.message());
  if (!std::filesystem::is_directory(path, ec)) fail(path, ENOTDIR);
}

} // namespace ht_cli
