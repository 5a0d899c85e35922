// Running the html-table command as a child process, for the tests of the command.
#ifndef HT_TESTS_SUPPORT_COMMAND_RUN_H
#define HT_TESTS_SUPPORT_COMMAND_RUN_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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

inline std::string slurp(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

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

  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> vars;
  for (char **e = environ; *e != nullptr; ++e)
    if (std::string_view(*e).substr(0, 18) != "HTML_TABLE_PLUGIN=") vars.emplace_back(*e);
  vars.insert(vars.end(), env.begin(), env.end());
  std::vector<char *> envp;
  for (std::string &v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);

  Outcome result;
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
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

} // namespace ht_test

#endif
