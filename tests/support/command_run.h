// Running the html-table command as a child process, for the tests of the command.
#ifndef HT_TESTS_SUPPORT_COMMAND_RUN_H
#define HT_TESTS_SUPPORT_COMMAND_RUN_H

#include <fcntl.h>
#include <stdlib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

extern char **environ;

namespace ht_test {

/// How a run of a program ended.
struct Outcome {
  int status = -1; // the exit status; -1 when the program did not exit normally
  std::string out;
  std::string err;
};

/// The findings of html-table check (or the lines of a render's report) without the
/// places in the file that come with them: "t.vl:3:5: " before an element path, and the
/// line and the caret under it. For the tests of what is found, not where.
inline std::string without_places(const std::string &text) {
  std::string out;
  std::size_t skip = 0; // excerpt lines still to leave out
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(at, end - at);
    at = end;
    if (skip > 0) {
      --skip;
      continue;
    }
    // FILE:LINE:COL: first, after any "html-table: " or a label of the account.
    const std::size_t from = line.starts_with("html-table: ")                                     ? 12
                             : line.starts_with("  element:    ") || line.starts_with("  options:    ") ? 14
                                                                                                      : 0;
    const std::size_t colon = line.find(": ", from);
    const std::string place = colon == std::string::npos ? "" : line.substr(from, colon - from);
    const std::size_t c2 = place.rfind(':');
    const std::size_t c1 = c2 == std::string::npos || c2 == 0 ? std::string::npos : place.rfind(':', c2 - 1);
    const auto digits = [](const std::string &t) {
      return !t.empty() && t.find_first_not_of("0123456789") == std::string::npos;
    };
    if (c1 != std::string::npos && place.find(' ') == std::string::npos &&
        digits(place.substr(c1 + 1, c2 - c1 - 1)) && digits(place.substr(c2 + 1))) {
      line.erase(from, colon + 2 - from);
      skip = 2;
    }
    out += line;
  }
  return out;
}

inline std::string slurp(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// The argument and environment vectors of a run of `program` with `args`: the
/// environment is this process's less HTML_TABLE_PLUGIN, plus `env`. The vectors point
/// into the texts kept beside them, so the whole stays where it is made.
struct SpawnVectors {
  std::vector<std::string> words, vars;
  std::vector<char *> argv, envp;

  SpawnVectors(const std::string &program, const std::vector<std::string> &args,
               const std::vector<std::string> &env = {})
      : words{program} {
    words.insert(words.end(), args.begin(), args.end());
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    for (char **e = environ; *e != nullptr; ++e)
      if (std::string_view(*e).substr(0, 18) != "HTML_TABLE_PLUGIN=") vars.emplace_back(*e);
    vars.insert(vars.end(), env.begin(), env.end());
    for (std::string &v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
  }
  SpawnVectors(const SpawnVectors &) = delete;
  SpawnVectors &operator=(const SpawnVectors &) = delete;
};

/// Runs program with args in the folder work, with the file stdin_file (or /dev/null
/// when empty) on standard input and its standard output and error caught in files
/// under io. The environment is this process's less HTML_TABLE_PLUGIN, plus env.
inline Outcome run_program(const std::string &program, const std::vector<std::string> &args,
                           const std::filesystem::path &work, const std::filesystem::path &io,
                           const std::filesystem::path &stdin_file = {},
                           const std::vector<std::string> &env = {}) {
  const std::filesystem::path out = io / "stdout", err = io / "stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, stdin_file.empty() ? "/dev/null" : stdin_file.c_str(),
                                   O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  SpawnVectors vectors(program, args, env);

  Outcome result;
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, vectors.argv.data(), vectors.envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << program;
    return result;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = slurp(out);
  result.err = slurp(err);
  return result;
}

/// Writes `bytes` to the file, replacing it.
inline void spit(const std::filesystem::path &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

/// A new empty folder in the system's temporary folder.
inline std::filesystem::path make_temp_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ht_test.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

/// A test that runs a program in a folder of its own: the folder it works in and one for
/// the program's standard streams, both removed when the test ends.
class CommandTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = make_temp_folder();
    io_ = make_temp_folder();
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    std::filesystem::remove_all(io_);
  }

  std::filesystem::path path(const std::string &name) const { return dir_ / name; }
  void write(const std::string &name, const std::string &bytes) const { spit(path(name), bytes); }
  std::string read(const std::string &name) const { return slurp(path(name)); }

  /// Runs program with args in the working folder, `input` on standard input, the
  /// environment less HTML_TABLE_PLUGIN plus `env`.
  Outcome run_in_folder(const std::string &program, const std::vector<std::string> &args,
                        const std::string &input = "", const std::vector<std::string> &env = {}) const {
    const std::filesystem::path in = io_ / "stdin";
    spit(in, input);
    return run_program(program, args, dir_, io_, in, env);
  }

  std::filesystem::path dir_;
  std::filesystem::path io_;
};

} // namespace ht_test

#endif
