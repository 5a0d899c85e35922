// The console sessions of a documentation page, run as the page shows them.
//
// A session is a block whose first line is a "$ " command (or a block fenced ```session):
// "$ cat NAME" and the lines after it write the file NAME; "$ echo $?" must show the
// status of the command before; any other command runs in bash, with the folder of the
// built command first on the PATH, and must show what the lines after it show: its
// standard output, then its standard error. A command line ending in " \" goes on in the
// next. A plain block right after a line "`NAME`:" is the file NAME, written before the
// sessions run. Line numbers of failed checks ("at line N:") may differ.
#ifndef HT_TESTS_SUPPORT_DOC_SESSIONS_H
#define HT_TESTS_SUPPORT_DOC_SESSIONS_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/command_run.h"

namespace ht_test {

/// A block of a page between ``` fences that the tests read.
struct DocBlock {
  std::string kind;     // "session", "file" (argument: its name), or the fence's word
  std::string argument; // what follows the fence's word, or the file's name
  std::vector<std::string> lines;
  int line = 0; // of the fence in the page
};

/// The sessions, the files and the blocks fenced ```WORD ARGUMENT of a page, in order.
inline std::vector<DocBlock> doc_blocks(const std::filesystem::path &page) {
  std::ifstream in(page);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::vector<DocBlock> blocks;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].starts_with("```")) continue;
    std::size_t end = i + 1;
    while (end < lines.size() && lines[end] != "```") ++end;
    DocBlock block;
    block.line = static_cast<int>(i + 1);
    const std::string fence = lines[i].substr(3);
    block.kind = fence.substr(0, fence.find(' '));
    if (fence.find(' ') != std::string::npos) block.argument = fence.substr(fence.find(' ') + 1);
    for (std::size_t j = i + 1; j < end; ++j) {
      if (!block.lines.empty() && block.lines.back().starts_with("$ ") && block.lines.back().ends_with(" \\")) {
        block.lines.back().pop_back();
        block.lines.back() += lines[j].substr(lines[j].find_first_not_of(' '));
      } else {
        block.lines.push_back(lines[j]);
      }
    }
    if (block.kind.empty()) {
      std::size_t b = i;
      while (b > 0 && lines[b - 1].empty()) --b;
      const std::string before = b > 0 ? lines[b - 1] : "";
      if (!block.lines.empty() && block.lines[0].starts_with("$ ")) {
        block.kind = "session";
      } else if (before.size() > 3 && before.front() == '`' && before.ends_with("`:")) {
        block.kind = "file";
        block.argument = before.substr(1, before.size() - 3);
      }
    }
    if (!block.kind.empty()) blocks.push_back(block);
    i = end;
  }
  return blocks;
}

/// The line numbers of failed checks, which move as the code does.
inline std::string without_line_numbers(const std::string &text) {
  return std::regex_replace(text, std::regex("at line [0-9]+:"), "at line N:");
}

/// A test that runs the sessions of a page in its working folder.
class DocSessionTest : public CommandTest {
protected:
  /// Runs a session with `command` (the built html-table) first on the PATH; writes a
  /// file block. `status` carries the last command's exit status on to the next session.
  void run_block(const DocBlock &block, const std::string &command, int &status) const {
    std::string text;
    for (const std::string &l : block.lines) text += l + "\n";
    if (block.kind == "file") {
      write(block.argument, text);
      return;
    }
    const std::string path_variable =
        "PATH=" + std::filesystem::path(command).parent_path().string() + ":" + std::getenv("PATH");
    for (std::size_t i = 0; i < block.lines.size();) {
      ASSERT_TRUE(block.lines[i].starts_with("$ ")) << block.lines[i];
      const std::string line = block.lines[i].substr(2);
      std::string shown;
      for (++i; i < block.lines.size() && !block.lines[i].starts_with("$ "); ++i) shown += block.lines[i] + "\n";
      if (line.starts_with("cat ")) {
        write(line.substr(4), shown);
      } else if (line == "echo $?") {
        EXPECT_EQ(shown, std::to_string(status) + "\n") << line;
      } else {
        const Outcome o = run_in_folder("/bin/bash", {"-c", line}, "", {path_variable});
        status = o.status;
        EXPECT_EQ(without_line_numbers(o.out + o.err), without_line_numbers(shown)) << line;
      }
    }
  }
};

} // namespace ht_test

#endif
