// Hostile inputs for the html-table command: files that someone else wrote, crafted to
// take the machine's memory, to make the command lose or replace a file, to change a
// number, or to pass a failure off as success. One table; each row is one run of the
// command in a fresh folder, with the exit status and a piece of the message it must
// give, and, where the fault was a runaway, a bound on CPU time or memory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/command_run.h"
#include "support/site_links.h"
#include "vorlan/array.h"
#include "readers/json.h"
#include "vorlan/notation.h"

namespace {

namespace fs = std::filesystem;

#ifdef HT_UNDER_SANITIZER
// AddressSanitizer reserves far more address space than it uses, so a ulimit -v would stop the
// command at its start. With true here the test leaves that limit out and skips the rows that
// depend on it.
constexpr bool kSanitized = true;
#else
// Both limits of a row hold in this build, and no row is skipped.
constexpr bool kSanitized = false;
#endif

// The folder a row runs in, and what its setup leaves for its check.
struct Scene {
  // The test makes this folder before the row's files and setup, and removes it after the check.
  // Relative names in a row's args resolve here, since the command runs in it.
  fs::path dir;
  // -1 means that none is open. The test closes it after the check, so a check may still read from
  // it.
  int fd = -1; // a descriptor the setup opened (the reading end of a FIFO, a socket)

  // Binary mode keeps bytes such as "\r\n" as the row spells them. No folder is made on the way,
  // so a name with a folder in it needs that folder first.
  void write(const std::string &name, const std::string &bytes) const {
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  // The name may lead through folders, as in "real/table.html".
  std::string read(const std::string &name) const { return ht_test::slurp(dir / name); }
};

// A file that a row writes in its folder: its bytes, or what makes them when the row
// runs. Every row is made in each test's process, where one of them runs, so a file of
// megabytes is made by its row's run alone.
struct RowFile {
  std::string name;
  std::string bytes;
  std::function<std::string()> make;

  RowFile(std::string name, std::string bytes) : name(std::move(name)), bytes(std::move(bytes)) {}
  RowFile(std::string name, const char *bytes) : name(std::move(name)), bytes(bytes) {}
  RowFile(std::string name, std::function<std::string()> make) : name(std::move(name)), make(std::move(make)) {}
};

struct Row {
  std::string name;
  std::vector<RowFile> files;
  // These reach the command as separate words, with no splitting or expansion by the shell, so an
  // empty name stays an empty argument.
  std::vector<std::string> args;
  std::vector<std::string> env = {}; // variables set for the run, NAME=value
  // The rows expect 2 for input, output, options or memory that stop the run, 1 where evaluating
  // the template itself fails, and 0 otherwise.
  int status;
  // The text is searched for anywhere in standard error, so a row may pin only a beginning such as
  // "html-table: r.xml:1:". An empty message is stricter: one stray warning fails the row.
  std::string message;          // a piece of standard error ("" when it must be empty)
  // 0 sets no limit. Only computing time counts, so a command that waits without working is not
  // stopped by it.
  int cpu_seconds = 0;          // ulimit -t, when the fault was a runaway in time
  // In KiB, so 1 << 20 is 1 GiB and 400 << 10 is 400 MiB. It bounds the whole address space of the
  // process, program and libraries included, not just the input it holds.
  long memory_kib = 0;          // ulimit -v, when it was a runaway in memory (not under ASan)
  int file_blocks = 0;          // ulimit -f, in 512-byte blocks
  // Set where the expected message is itself about memory running out: without the limit the run
  // would end in another way.
  bool needs_memory_limit = false; // the row means nothing without memory_kib
  // Runs after the files are written and before the command. An ASSERT that fails in it keeps the
  // command from running.
  std::function<void(Scene &)> setup = nullptr;
  // Runs after the checks common to all rows, while the folder and the descriptor still exist.
  std::function<void(Scene &, const ht_test::Outcome &)> check = nullptr;
  std::string stdin_file = ""; // a file of the folder on standard input (else /dev/null)
  // Pasted unquoted into the shell's script, because it has to act as shell syntax.
  std::string redirect = "";   // redirections of the command's shell, such as ">/dev/full"
};

// GoogleTest finds this by the argument's type and calls it to print a parameter. Without it a
// failure would show the raw bytes of the Row.
void PrintTo(const Row &row, std::ostream *os) { *os << row.name; }

const std::string TEMPLATE = "{{'#a'}}";
const std::string DATA = "struct('a', 1)";
const std::string TABLE = "<table >\n <tr>  <td > 1 </td> </tr> \n</table>\n";
// A template whose page uses the bar-graph images, which --page --output then writes.
const std::string BARS = "{{'&in_bargraph', '#a', 2}}";

// A JSON array of `n` objects with one distinct key each.
std::string distinct_key_objects(int n) {
  // For n = 3 this gives [{"k0":1},{"k1":1},{"k2":1}]. If each object were given every key, 8000
  // objects of about 95 KB of text would become 8000 * 8000 = 64 million values, and that is the
  // growth the first row guards against.
  std::string json = "[";
  for (int i = 0; i < n; ++i) json += (i ? ",{\"k" : "{\"k") + std::to_string(i) + "\":1}";
  return json + "]\n";
}

// struct() with `n` fields.
std::string wide_struct(int n) {
  // For n = 2 this gives struct('f0', 1, 'f1', 1). Every value is 1, so a cell with any one of the
  // fields renders as TABLE.
  std::string text = "struct(";
  for (int i = 0; i < n; ++i) text += (i ? ", 'f" : "'f") + std::to_string(i) + "', 1";
  return text + ")\n";
}

// A template of `n` tags, '#g0' and on, that wide_struct(n) lacks.
std::string missing_tags(int n) {
  std::string text = "{";
  for (int i = 0; i < n; ++i) text += (i ? ", '#g" : "'#g") + std::to_string(i) + "'";
  return text + "}\n";
}

// How often `piece` stands in `text`.
std::size_t occurrences(const std::string &text, const std::string &piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}

// Checks that field "a" of the data file reads back as `notation`.
std::function<void(Scene &, const ht_test::Outcome &)> data_field_is(std::string file, std::string notation) {
  // The captures are copies, since the check runs long after this function has returned. The
  // command's output is ignored: the file is read again with the readers linked into the test,
  // which shows whether they keep every digit.
  return [file, notation](Scene &scene, const ht_test::Outcome &) {
    const std::string text = scene.read(file);
    // The extension picks the reader, so a JSON data file has to end in ".json"; any other name is
    // read as the notation.
    const vorlan::ArrayPtr data =
        file.ends_with(".json") ? vorlan::parse_json(text, file) : vorlan::parse_notation(text, file);
    // Comparing text shows each digit. A value that had passed through a double would differ here:
    // 9007199254740993 is 2^53 + 1 and would come back as 9007199254740992.
    EXPECT_EQ(vorlan::to_notation(vorlan::field(data.get(), 0, "a")), notation);
  };
}

// The classic "billion laughs": ten levels of ten entities each, 10^9 "lol"s expanded.
std::string billion_laughs() {
  std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n";
  for (int level = 1; level <= 9; ++level) {
    // The lowest entity has no number: lol1 is ten times &lol;, lol2 ten times &lol1;, and so on
    // up to lol9, which stands for 10^9 copies, or 3 GB of text.
    const std::string below = level == 1 ? "lol" : "lol" + std::to_string(level - 1);
    xml += " <!ENTITY lol" + std::to_string(level) + " \"";
    for (int i = 0; i < 10; ++i) xml += "&" + below + ";";
    xml += "\">\n";
  }
  return xml + "]>\n<testsuites name=\"&lol9;\"/>\n";
}

// `n` test suites, each inside the one before.
std::string nested_suites(int n) {
  // The elements are left open on purpose. The row expects the reader to stop at the nesting
  // limit, long before the end of the text would matter.
  std::string xml;
  for (int i = 0; i < n; ++i) xml += "<testsuite>";
  return xml;
}

// A tracefile of `files` source files, each `depth` folders down a path of its own
// (the first folder tells them apart, the others are `folder`), and beside them, when
// `beside`, a file at the top.
std::string deep_tracefile(int files, int depth, const std::string &folder, bool beside) {
  // With depth 3 and folder "a" the first path is /d0/a/a/f.c, so depth counts the /d0 folder too.
  // Each record is three lines, which puts the third file's path at 7:4, just after its "SF:".
  std::string text;
  for (int f = 0; f < files; ++f) {
    text += "SF:/d" + std::to_string(f);
    // The text grows with the depth, but the paths of all its folders, each written in full, grow
    // with its square. For 997 folders named "a", a path of about 2 KB has folder paths of about 1
    // MB in total.
    for (int i = 1; i < depth; ++i) text += "/" + folder;
    text += "/f.c\nDA:1,1\nend_of_record\n";
  }
  if (beside) text += "SF:/y.c\nDA:1,1\nend_of_record\n";
  return text;
}

// A tracefile of `modules` folders of `files` source files each under src/, and one file
// beside src/.
std::string modules_tracefile(int modules, int files) {
  std::string text;
  for (int m = 0; m < modules; ++m)
    for (int f = 0; f < files; ++f)
      text += "SF:/p/src/m" + std::to_string(m) + "/f" + std::to_string(f) + ".c\nDA:1,1\nend_of_record\n";
  return text + "SF:/p/main.c\nDA:1,0\nend_of_record\n";
}

// A tracefile of `files` source files in folders of 100, each record with a test name
// of its own.
std::string named_tests_tracefile(int files) {
  std::string text;
  for (int f = 0; f < files; ++f)
    text += "TN:test_suite_case_number_" + std::to_string(f) + "\nSF:/p/src/m" + std::to_string(f / 100) + "/f" +
            std::to_string(f) + ".c\nDA:1,1\nDA:2,0\nend_of_record\n";
  return text;
}

// Checks the size of the site in `folder`, whose summary is index.html: each page but the
// summary at most `page_bytes`, and all of it at most `times` the bytes of `inputs`
// (unless 0).
std::function<void(Scene &, const ht_test::Outcome &)> site_in_proportion(std::string folder,
                                                                          std::vector<std::string> inputs,
                                                                          std::uintmax_t page_bytes,
                                                                          std::uintmax_t times) {
  return [=](Scene &scene, const ht_test::Outcome &) {
    std::uintmax_t input = 0, pages = 0, site = 0, largest = 0;
    for (const std::string &name : inputs) input += fs::file_size(scene.dir / name);
    for (const auto &entry : fs::recursive_directory_iterator(scene.dir / folder)) {
      if (!entry.is_regular_file()) continue;
      site += entry.file_size();
      if (entry.path().extension() != ".html" || entry.path().filename() == "index.html") continue;
      ++pages;
      largest = std::max(largest, entry.file_size());
    }
    EXPECT_GT(pages, 100u);
    EXPECT_LE(largest, page_bytes);
    if (times > 0) {
      EXPECT_LE(site, times * input);
    }
  };
}

// Checks that every link of every page of the site in `folder` leads to a file, and to
// the anchor it names.
std::function<void(Scene &, const ht_test::Outcome &)> links_resolve(std::string folder) {
  return [folder](Scene &scene, const ht_test::Outcome &) {
    std::size_t pages = 0;
    const std::vector<std::string> dead = ht_test::dead_links(scene.dir / folder, &pages);
    EXPECT_GT(pages, 1u);
    EXPECT_TRUE(dead.empty()) << dead.size() << " dead links, the first: " << (dead.empty() ? "" : dead.front());
  };
}
// A results file of about `bytes`: the root, then `element` again and again.
std::string repeated_results(std::size_t bytes, const std::string &root, const std::string &element) {
  const std::string open = "<" + root + ">", close = "</" + root + ">\n";
  std::string xml = open;
  xml.reserve(bytes + element.size());
  while (xml.size() + element.size() + close.size() <= bytes) xml += element;
  return xml + close;
}

// GoogleTest's results of `cases` tests in suites of 100, one in 20 failed.
std::string gtest_results(int cases) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"AllTests\">\n";
  for (int i = 0; i < cases; ++i) {
    const std::string suite = "Suite" + std::to_string(i / 100), n = std::to_string(i);
    if (i % 100 == 0) xml += (i > 0 ? "  </testsuite>\n" : "") + ("  <testsuite name=\"" + suite + "\" time=\"0.5\">\n");
    xml += "    <testcase name=\"case_" + n + "_does_what_it_says\" file=\"tests/" + suite + "_test.cpp\" line=\"" + n +
           "\" status=\"run\" result=\"completed\" time=\"0.005\" classname=\"" + suite + "\"";
    xml += i % 20 == 3 ? ">\n      <failure message=\"x &lt; y\">Expected equality</failure>\n    </testcase>\n" : " />\n";
  }
  return xml + "  </testsuite>\n</testsuites>\n";
}

// The memory a results file may take: 16 times its size and 64 MiB, in KiB.
long results_budget_kib(std::size_t bytes) { return static_cast<long>(16 * bytes / 1024 + (64 << 10)); }

// One record of `bytes` or more: `line` again and again, then `step` + 1 ... for a
// number that grows with each.
std::string long_record(std::size_t bytes, const std::string &line) {
  // The size is tested before each line is added, so the record passes `bytes` by less than one
  // line, plus the closing end_of_record.
  std::string text = "SF:/p/a.c\n";
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    // Every '#' of the line is the line's number.
    for (std::size_t at = 0, next = 0; at <= line.size(); at = next + 1) {
      // When no '#' is left, min turns npos into the line's size. The rest is then copied, no
      // number follows, and the loop ends. For "FN:#,f#\n" and i = 7 the pieces are "FN:", 7,
      // ",f", 7 and the line end, which make FN:7,f7.
      next = std::min(line.find('#', at), line.size());
      text.append(line, at, next - at);
      if (next < line.size()) text += std::to_string(i);
    }
  }
  return text + "end_of_record\n";
}

// A tracefile of one line's count for each source named.
std::string tracefile_of(const std::vector<std::string> &sources) {
  std::string text;
  for (const std::string &source : sources) text += "SF:" + source + "\nDA:1,1\nend_of_record\n";
  return text;
}

// Checks that the site in `site` has its `pages` file pages, each with its one counted
// line and no source text, that none of its files holds `secret`, and that standard
// error has one warning of sources not read at most.
std::function<void(Scene &, const ht_test::Outcome &)> pages_without_text(std::size_t pages, std::string secret) {
  return [pages, secret](Scene &scene, const ht_test::Outcome &out) {
    std::size_t found = 0;
    for (const auto &entry : fs::recursive_directory_iterator(scene.dir / "site")) {
      if (!entry.is_regular_file() || entry.path().extension() != ".html") continue;
      const std::string html = ht_test::slurp(entry.path());
      if (!secret.empty()) {
        EXPECT_EQ(html.find(secret), std::string::npos) << entry.path();
      }
      if (entry.path().parent_path().filename() != "files") continue;
      ++found;
      EXPECT_NE(html.find("id=refobj1 "), std::string::npos) << entry.path();
      // Every source cell empty.
      const auto count = [&html](const std::string &piece) {
        std::size_t n = 0;
        for (std::size_t at = html.find(piece); at != std::string::npos; at = html.find(piece, at + 1)) ++n;
        return n;
      };
      EXPECT_EQ(count("<pre id="), count("></pre>")) << entry.path();
    }
    EXPECT_EQ(found, pages);
    for (const char *once : {"outside the folders", "larger than the input limit"}) {
      const std::size_t first = out.err.find(once);
      if (first != std::string::npos) {
        EXPECT_EQ(out.err.find(once, first + 1), std::string::npos) << out.err;
      }
    }
  };
}

// --- Runs of the command beside the row's own: at the same time, stopped, signalled ---

// A run of the command started in the folder in a process group of its own, its
// standard output and error into files there (NAME.out, NAME.err).
struct Started {
  pid_t pid = -1;
  fs::path err;
};

Started start_command(const Scene &scene, const std::vector<std::string> &args, const std::string &name) {
  Started run;
  run.err = scene.dir / (name + ".err");
  const std::string out = (scene.dir / (name + ".out")).string(), err = run.err.string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, scene.dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setpgroup(&attributes, 0);
  // The signals as a shell starts a command in the foreground: none ignored or blocked.
  sigset_t none, stops;
  sigemptyset(&none);
  sigemptyset(&stops);
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, sig);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &stops);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  ht_test::SpawnVectors vectors(HT_CLI_PATH, args);
  if (posix_spawn(&run.pid, HT_CLI_PATH, &actions, &attributes, vectors.argv.data(), vectors.envp.data()) != 0)
    run.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  EXPECT_GT(run.pid, 0) << "cannot start the command";
  return run;
}

// The wait status of a started run, once it has ended.
int wait_for_end(const Started &run) {
  int status = 0;
  while (waitpid(run.pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Waits up to 60 s for `ready`, looking every millisecond.
bool wait_until(const std::function<bool()> &ready) {
  for (int i = 0; i < 60000; ++i) {
    if (ready()) return true;
    usleep(1000);
  }
  return ready();
}

// The run's new folder of file pages in `site`, once it holds a page.
bool pages_staged(const fs::path &site) {
  std::error_code e;
  for (fs::directory_iterator it(site, e), end; !e && it != end; it.increment(e))
    if (it->path().filename().string().starts_with(".html-table.files."))
      for (const auto &page : fs::directory_iterator(it->path(), e))
        if (page.path().extension() == ".html") return true;
  return false;
}

// The processes that `pid` started.
std::vector<pid_t> children_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  for (pid_t child = 0; in >> child;) children.push_back(child);
  return children;
}

// Whether a process has ended: gone, or a zombie waiting for its parent.
bool has_ended(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t paren = stat.rfind(')');
  return stat.empty() || paren == std::string::npos || stat.substr(paren + 2, 1) == "Z";
}

// A tracefile of `files` source files in 30 folders, their names starting with `stem`.
std::string many_files(int files, const std::string &stem = "f") {
  std::string text;
  for (int f = 0; f < files; ++f)
    text += "SF:/p/" + stem + "d" + std::to_string(f % 30) + "/" + stem + std::to_string(f) +
            ".c\nDA:1,1\nDA:2,0\nend_of_record\n";
  return text;
}

// A run of the coverage site from `tracefile` into site/, with two workers: runs at
// once, each with a worker for every core, under the sanitizers and beside the other
// tests, would take the machine's memory.
std::vector<std::string> site_run(const std::string &tracefile) {
  return {"coverage", tracefile, "--no-source", "--jobs", "2", "-o", "site/index.html"};
}

// Every file of a folder and below, with its bytes.
std::map<std::string, std::string> files_below(const fs::path &folder) {
  std::map<std::string, std::string> files;
  for (const auto &entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = ht_test::slurp(entry.path());
  return files;
}

// The same as one text, for a file beside the site.
std::string site_text(const Scene &scene) {
  std::string text;
  for (const auto &[name, bytes] : files_below(scene.dir / "site")) text += name + "\n" + bytes + "\n";
  return text;
}

// A setup that makes the site of a first run, and keeps what it holds in "before".
std::function<void(Scene &)> site_made_by(std::vector<std::string> args) {
  return [args](Scene &scene) {
    const ht_test::Outcome first = ht_test::run_program(HT_CLI_PATH, args, scene.dir, scene.dir);
    ASSERT_EQ(first.status, 0) << first.err;
    scene.write("before", site_text(scene));
  };
}

// Stops a run and its workers once all `jobs` of them have started (so that no fork is
// under way, whose child the stop could miss) and a page is written; returns the workers.
std::vector<pid_t> stop_with_pages_staged(const Started &run, const fs::path &site, std::size_t jobs) {
  const bool staged = wait_until([&] {
    return (jobs <= 1 || children_of(run.pid).size() >= jobs) && pages_staged(site);
  });
  kill(-run.pid, SIGSTOP);
  EXPECT_TRUE(staged);
  EXPECT_TRUE(pages_staged(site)) << "the run ended before it could be stopped";
  return jobs <= 1 ? std::vector<pid_t>() : children_of(run.pid);
}

void go_on(const Started &run, const std::vector<pid_t> &workers) {
  kill(-run.pid, SIGCONT);
  for (const pid_t worker : workers) kill(worker, SIGCONT);
}

// A second run on the site that the row's run made with `jobs` workers, stopped (with
// them) once it has staged a page, then sent `signal` (the command, or its first
// worker), then let go on. Checks that it ends as `ends` says, its workers with it, and
// that the site is the row's, whole, with no folder of new pages left.
void signal_a_second_run(Scene &scene, const std::vector<std::string> &args, std::size_t jobs, int signal,
                         bool to_worker, const std::function<void(int status, const std::string &err)> &ends) {
  const std::map<std::string, std::string> before = files_below(scene.dir / "site");
  const Started run = start_command(scene, args, "second");
  ASSERT_GT(run.pid, 0);
  const std::vector<pid_t> workers = stop_with_pages_staged(run, scene.dir / "site", jobs);
  if (to_worker && !workers.empty()) {
    kill(workers.front(), signal);
  } else {
    kill(run.pid, signal);
  }
  go_on(run, workers);
  const int status = wait_for_end(run);
  ends(status, ht_test::slurp(run.err));
  for (const pid_t worker : workers) EXPECT_TRUE(wait_until([&] { return has_ended(worker); })) << worker;
  if (signal == SIGKILL && !to_worker) {
    // Nothing can clean up after SIGKILL: the next run takes what it left for its own.
    const Started next = start_command(scene, args, "third");
    ASSERT_GT(next.pid, 0);
    const int next_status = wait_for_end(next);
    EXPECT_TRUE(WIFEXITED(next_status) && WEXITSTATUS(next_status) == 0) << ht_test::slurp(next.err);
  } else {
    EXPECT_EQ(files_below(scene.dir / "site"), before);
  }
  EXPECT_FALSE(pages_staged(scene.dir / "site"));
}

// Records of source files /p/N/a/.../a/f, each `depth` folders down a path of its own,
// until the text has `bytes` bytes: those after the first `short_files` filled out with
// DA:1,1 to 1024 bytes for each folder and file they add, as many as the reader keeps.
std::string deep_tree(std::size_t bytes, std::size_t depth, std::size_t short_files) {
  std::string text, down;
  for (std::size_t k = 0; k < depth; ++k) down += "a/";
  for (std::size_t n = 0; text.size() < bytes; ++n) {
    const std::size_t start = text.size();
    text += "SF:/p/" + std::to_string(n) + "/" + down + "f\n";
    if (n >= short_files)
      while (text.size() - start + 14 < 1024 * (depth + 2)) text += "DA:1,1\n";
    text += "end_of_record\n";
  }
  return text;
}

std::vector<Row> rows() {
  std::vector<Row> r;

  // --- Memory out of proportion to the input ---
  r.push_back({.name = "json_objects_with_distinct_keys",
               .files = {{"t.txt", TEMPLATE}, {"d.json", distinct_key_objects(8000)}},
               .args = {"render", "t.txt", "--data", "d.json"},
               .status = 2,
               .message = "html-table: d.json:1:1: ",
               .cpu_seconds = 20,
               .memory_kib = 1 << 20});
  r.push_back({.name = "json_objects_with_a_few_distinct_keys_pass",
               .files = {{"t.txt", "{'$ok'}"}, {"d.json", "{\"a\": " + distinct_key_objects(300) + "}"}},
               .args = {"render", "t.txt", "--data", "d.json"},
               .status = 0,
               .message = "",
               .memory_kib = 1 << 20});
  r.push_back({.name = "struct_with_80000_fields",
               .files = {{"t.txt", "{{'#f79999'}}"}, {"d.txt", wide_struct(80000)}},
               .args = {"render", "t.txt", "--data", "d.txt"},
               .status = 0,
               .message = "",
               .cpu_seconds = 10,
               .check = [](Scene &, const ht_test::Outcome &out) { EXPECT_EQ(out.out, TABLE); }});
  r.push_back({.name = "endless_input_stops_at_the_default_limit",
               .files = {{"t.txt", TEMPLATE}},
               .args = {"render", "t.txt", "--data", "/dev/zero"},
               .status = 2,
               .message = "html-table: /dev/zero: larger than the input limit of 1 GiB (--max-input SIZE changes it)\n",
               .cpu_seconds = 60,
               .memory_kib = 3L << 20});
  r.push_back({.name = "endless_input_stops_at_max_input",
               .files = {{"t.txt", TEMPLATE}},
               .args = {"render", "t.txt", "--data", "/dev/zero", "--max-input", "1M"},
               .status = 2,
               .message = "html-table: /dev/zero: larger than the input limit of 1 MiB (--max-input SIZE changes it)\n"});
  r.push_back({.name = "endless_input_runs_out_of_memory",
               .files = {{"t.txt", TEMPLATE}},
               .args = {"render", "t.txt", "--data", "/dev/zero"},
               .status = 2,
               .message = "html-table: /dev/zero: not enough memory to read it\n",
               .memory_kib = 400 << 10,
               .needs_memory_limit = true});
  r.push_back({.name = "template_over_max_input",
               .files = {{"t.txt", TEMPLATE + std::string(5000, ' ')}},
               .args = {"check", "t.txt", "--max-input", "4K"},
               .status = 2,
               .message = "html-table: t.txt: larger than the input limit of 4 KiB"});
  r.push_back({.name = "max_input_that_is_no_size",
               .files = {{"t.txt", TEMPLATE}},
               .args = {"render", "t.txt", "--max-input", "12Q"},
               .status = 2,
               .message = "--max-input: '12Q' is not a size"});

  // --- Outputs that are not regular files ---
  r.push_back({.name = "output_onto_a_character_device",
               .files = {{"t.txt", TEMPLATE}, {"d.txt", DATA}},
               .args = {"render", "t.txt", "--data", "d.txt", "--output", "/dev/null"},
               .status = 0,
               .message = "",
               .check = [](Scene &, const ht_test::Outcome &) {
                 struct stat st {};
                 ASSERT_EQ(stat("/dev/null", &st), 0);
                 EXPECT_TRUE(S_ISCHR(st.st_mode));
               }});
  r.push_back({.name = "output_onto_a_fifo",
               .files = {{"t.txt", TEMPLATE}, {"d.txt", DATA}},
               .args = {"render", "t.txt", "--data", "d.txt", "--output", "out.fifo"},
               .status = 0,
               .message = "",
               .setup = [](Scene &scene) {
                 ASSERT_EQ(mkfifo((scene.dir / "out.fifo").c_str(), 0600), 0);
                 // A reader that is there before the command opens the FIFO.
                 scene.fd = open((scene.dir / "out.fifo").c_str(), O_RDONLY | O_NONBLOCK);
                 ASSERT_GE(scene.fd, 0);
               },
               .check = [](Scene &scene, const ht_test::Outcome &) {
                 EXPECT_TRUE(fs::is_fifo(scene.dir / "out.fifo"));
                 char buffer[4096];
                 const ssize_t n = ::read(scene.fd, buffer, sizeof buffer);
                 EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), TABLE);
               }});
  r.push_back({.name = "output_onto_a_socket_is_refused_and_kept",
               .files = {{"t.txt", TEMPLATE}, {"d.txt", DATA}},
               .args = {"render", "t.txt", "--data", "d.txt", "--output", "out.sock"},
               .status = 2,
               .message = "html-table: out.sock: No such device or address",
               .setup = [](Scene &scene) {
                 // A socket cannot be opened as a file, and is no file to replace.
                 const std::string path = (scene.dir / "out.sock").string();
                 sockaddr_un address{};
                 ASSERT_LT(path.size(), sizeof address.sun_path);
                 address.sun_family = AF_UNIX;
                 std::copy(path.begin(), path.end(), address.sun_path);
                 scene.fd = socket(AF_UNIX, SOCK_STREAM, 0);
                 ASSERT_GE(scene.fd, 0);
                 ASSERT_EQ(bind(scene.fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
               },
               .check = [](Scene &scene, const ht_test::Outcome &) {
                 EXPECT_TRUE(fs::is_socket(scene.dir / "out.sock"));
               }});
  r.push_back({.name = "output_through_a_link_to_a_device",
               .files = {{"t.txt", TEMPLATE}, {"d.txt", DATA}},
               .args = {"render", "t.txt", "--data", "d.txt", "--output", "null.html"},
               .status = 0,
               .message = "",
               .setup = [](Scene &scene) { fs::create_symlink("/dev/null", scene.dir / "null.html"); },
               .check = [](Scene &scene, const ht_test::Outcome &) {
                 EXPECT_TRUE(fs::is_symlink(scene.dir / "null.html"));
                 EXPECT_TRUE(fs::is_character_file("/dev/null"));
               }});
  r.push_back({.name = "output_onto_dev_stdout",
               .files = {{"t.txt", TEMPLATE}, {"d.txt", DATA}},
               .args = {"render", "t.txt", "--data", "d.txt", "--output", "/dev/stdout"},
               .status = 0,
               .message = "",
               .check = [](Scene &, const ht_test::Outcome &out) {
                 EXPECT_EQ(out.out, TABLE);
                 EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
               }});
  r.push_back({.name = "output_through_a_dangling_link",
               .files = {{"t.txt", TEMPLATE}, {"d.txt", DATA}},
               .args = {"render", "t.txt", "--data", "d.txt", "--output", "link.html"},
               .status = 0,
               .message = "",
               .setup = [](Scene &scene) {
                 fs::create_directory(scene.dir / "real");
                 fs::create_symlink("real/table.html", scene.dir / "link.html");
               },
               .check = [](Scene &scene, const ht_test::Outcome &) {
                 EXPECT_TRUE(fs::is_symlink(scene.dir / "link.html"));
                 EXPECT_EQ(scene.read("real/table.html"), TABLE);
               }});
  r.push_back({.name = "output_over_the_file_size_limit",
               .files = {{"t.txt", "{'$" + std::string(20000, 'x') + "'}"}, {"old.html", "old\n"}},
               .args = {"render", "t.txt", "--output", "old.html"},
               .status = 2,
               .message = "html-table: old.html: File too large\n",
               .file_blocks = 8,
               .check = [](Scene &scene, const ht_test::Outcome &) { EXPECT_EQ(scene.read("old.html"), "old\n"); }});
  r.push_back({.name = "output_name_of_255_bytes",
               .files = {{"t.txt", TEMPLATE}, {"d.txt", DATA}},
               .args = {"render", "t.txt", "--data", "d.txt", "--output", std::string(250, 'n') + ".html"},
               .status = 0,
               .message = "",
               .check = [](Scene &scene, const ht_test::Outcome &) {
                 EXPECT_EQ(scene.read(std::string(250, 'n') + ".html"), TABLE);
               }});

  // --- Pages whose images would land where they must not ---
  r.push_back({.name = "page_written_over_by_its_image",
               .files = {{"t.txt", TEMPLATE}, {"d.txt", DATA}},
               .args = {"render", "t.txt", "--data", "d.txt", "--page", "--output", "site/red.gif"},
               .status = 2,
               .message = "html-table: --output 'site/red.gif' is the page's image red.gif, which the page's "
                          "images would overwrite\n",
               .setup = [](Scene &scene) { fs::create_directory(scene.dir / "site"); },
               .check = [](Scene &scene, const ht_test::Outcome &) { EXPECT_TRUE(fs::is_empty(scene.dir / "site")); }});
  r.push_back({.name = "image_dir_with_a_nul_byte",
               .files = {{"t.txt", BARS}, {"d.txt", DATA}, {"o.json", "{\"imageDir\": \"a\\u0000b\"}"}},
               .args = {"render", "t.txt", "--data", "d.txt", "--options", "o.json", "--page", "--output", "p.html"},
               .status = 2,
               .message = "html-table: the page was written, but not its images: imageDir 'a\\x00b' holds a NUL "
                          "byte, which no file name can\n"});
  r.push_back({.name = "image_dir_through_a_link_out_of_the_page_folder",
               .files = {{"t.txt", BARS}, {"d.txt", DATA}, {"o.txt", "struct('imageDir', 'img')"}},
               .args = {"render", "t.txt", "--data", "d.txt", "--options", "o.txt", "--page", "--output",
                        "site/p.html"},
               .status = 2,
               .message = "leads out of the page's folder through a symbolic link",
               .setup = [](Scene &scene) {
                 fs::create_directories(scene.dir / "site");
                 fs::create_directories(scene.dir / "outside");
                 fs::create_directory_symlink("../outside", scene.dir / "site/img");
               },
               .check = [](Scene &scene, const ht_test::Outcome &) { EXPECT_TRUE(fs::is_empty(scene.dir / "outside")); }});
  r.push_back({.name = "image_that_is_a_link_out_of_the_page_folder",
               .files = {{"t.txt", BARS}, {"d.txt", DATA}},
               .args = {"render", "t.txt", "--data", "d.txt", "--page", "--output", "site/p.html"},
               .status = 2,
               .message = "html-table: the page was written, but not its images: the image 'site/blue.gif' is a "
                          "symbolic link that leads out of the page's folder",
               .setup = [](Scene &scene) {
                 fs::create_directories(scene.dir / "site");
                 fs::create_directories(scene.dir / "outside");
                 fs::create_symlink("../outside/blue.gif", scene.dir / "site/blue.gif");
               },
               .check = [](Scene &scene, const ht_test::Outcome &) { EXPECT_TRUE(fs::is_empty(scene.dir / "outside")); }});

  // --- Empty file names ---
  for (const char *option : {"--data", "--options", "--output", "--plugin"})
    r.push_back({.name = std::string("empty_name_for_") + (option + 2),
                 .files = {{"t.txt", TEMPLATE}},
                 .args = {"render", "t.txt", option, ""},
                 .status = 2,
                 .message = std::string("html-table: ") + option + ": an empty name names no file\n"});
  r.push_back({.name = "empty_template_name",
               .files = {},
               .args = {"check", ""},
               .status = 2,
               .message = "an empty name names no file"});

  // --- Exact numbers ---
  r.push_back({.name = "int64_to_uint64_in_the_notation",
               .files = {{"t.txt", "{'$ok'}"}, {"d.txt", "struct('a', uint64(int64([9223372036854775807 1])))"}},
               .args = {"render", "t.txt", "--data", "d.txt"},
               .status = 0,
               .message = "",
               .check = data_field_is("d.txt", "uint64([9223372036854775807 1])")});
  r.push_back({.name = "uint64_to_int64_in_the_notation",
               .files = {{"t.txt", "{'$ok'}"}, {"d.txt", "struct('a', int64(uint64([9007199254740993 1])))"}},
               .args = {"render", "t.txt", "--data", "d.txt"},
               .status = 0,
               .message = "",
               .check = data_field_is("d.txt", "int64([9007199254740993 1])")});
  r.push_back({.name = "integer_classes_saturate",
               .files = {{"t.txt", "{'$ok'}"}, {"d.txt", "struct('a', int64(uint64([18446744073709551615 1])))"}},
               .args = {"render", "t.txt", "--data", "d.txt"},
               .status = 0,
               .message = "",
               .check = data_field_is("d.txt", "int64([9223372036854775807 1])")});
  r.push_back({.name = "uint64_in_json_class_form",
               .files = {{"t.txt", "{'$ok'}"},
                         {"d.json", "{\"a\": {\"$class\": \"int64\", \"value\": [9007199254740993, 1]}}"}},
               .args = {"render", "t.txt", "--data", "d.json"},
               .status = 0,
               .message = "",
               .check = data_field_is("d.json", "int64([9007199254740993 1])")});
  r.push_back({.name = "element_number_clamped_to_the_32_bit_range",
               .files = {{"t.txt", "{{'&in_covratios', [1 2], 4, -1e10}}"}},
               .args = {"render", "t.txt"},
               .status = 1,
               .message = "Trying to index outside the VORLAN array bounds"});

  // --- Data never becomes markup, and is computed on as it is ---
  // The alignment is written as it comes; the data's "=" is escaped, so its other words
  // are at most attributes without a value.
  r.push_back({.name = "alignment_from_the_data_gives_no_attribute_a_value",
               .files = {{"t.txt", "{{'CellFormat', '$x', 1, '#a'}}"},
                         {"d.json", "{\"a\": \"left onmouseover=alert(1) x\"}"}},
               .args = {"render", "t.txt", "--data", "d.json"},
               .status = 0,
               .message = "",
               .check = [](Scene &, const ht_test::Outcome &out) {
                 EXPECT_EQ(out.out, "<table >\n <tr>  <td  align=left onmouseover&#61;alert(1) x> x </td> </tr> \n</table>\n");
               }});
  r.push_back({.name = "characters_that_sprintf_makes_of_data_numbers_are_escaped",
               .files = {{"t.txt", "{{'&sprintf', '$%c', '#n'}, {'&sprintf', '$<b>%c%c</b>', '#m'}}"},
                         {"d.json", "{\"n\": 60, \"m\": [62, 38]}"}},
               .args = {"render", "t.txt", "--data", "d.json"},
               .status = 0,
               .message = "",
               .check = [](Scene &, const ht_test::Outcome &out) {
                 EXPECT_EQ(out.out, "<table >\n <tr>  <td > &lt; </td> <td > <b>&gt;&amp;</b> </td> </tr> \n</table>\n");
               }});
  r.push_back({.name = "host_functions_compute_on_the_texts_the_data_holds",
               .files = {{"t.txt",
                          "{{'ForEach', '#tests', {'If', {'&strcmp', '#name', '$vector<int>'}, '&in_startred'}, "
                          "'#name', {'&numel', '#name'}, {'&sprintf', '$%-6s|', '#name'}, "
                          "{'&upper', {'&sprintf', '$<i>%s</i>', '#name'}}, '\\n', '&in_endred'}, "
                          "{'&strjoin', '#tests', '$name', '$<br>'}}"},
                         {"d.json", "{\"tests\": [{\"name\": \"vector<int>\"}, {\"name\": \"R&D\"}]}"}},
               .args = {"render", "t.txt", "--data", "d.json"},
               .status = 0,
               .message = "",
               .check = [](Scene &, const ht_test::Outcome &out) {
                 EXPECT_EQ(out.out,
                           "<table >\n"
                           " <tr bgcolor=#FFD0D0>  <td > vector&lt;int&gt; </td> <td > 11 </td> "
                           "<td > vector&lt;int&gt;| </td> <td > <I>VECTOR&lt;INT&gt;</I> </td> </tr>\n"
                           " <tr>  <td > R&amp;D </td> <td > 3 </td> <td > R&amp;D   | </td> "
                           "<td > <I>R&amp;D</I> </td> </tr>\n"
                           " <tr>  <td > vector&lt;int&gt;<br>R&amp;D </td> </tr> \n</table>\n");
               }});
  r.push_back({.name = "nul_in_a_data_text_is_shown_and_named",
               .files = {{"t.txt", "{'#a', '#b'}"},
                         {"d.json", "{\"a\": \"ok\\u0000 FAILED\", \"b\": [\"x\", \"\\u0000\"]}"}},
               .args = {"render", "t.txt", "--data", "d.json"},
               .status = 0,
               .message = "html-table: d.json: warning: data.a holds a NUL character, which the page shows as "
                          "\xE2\x90\x80 (so do 1 other text)\n",
               .check = [](Scene &, const ht_test::Outcome &out) {
                 EXPECT_EQ(out.out, "<table >\n <tr>  <td > ok\xE2\x90\x80 FAILED </td> <td > x </td> "
                                    "<td > \xE2\x90\x80 </td> </tr> \n</table>\n");
               }});
  r.push_back({.name = "nul_in_a_raw_data_text_is_shown_too",
               .files = {{"t.txt", "{'#a'}"}, {"d.json", "{\"a\": \"<b>\\u0000</b>\"}"}},
               .args = {"render", "t.txt", "--data", "d.json", "--raw-data"},
               .status = 0,
               .message = "data.a holds a NUL character",
               .check = [](Scene &, const ht_test::Outcome &out) {
                 EXPECT_EQ(out.out, "<table >\n <tr>  <td > <b>\xE2\x90\x80</b> </td> </tr> \n</table>\n");
               }});
  // --- Exit statuses and messages ---
  // The plug-in's output outgrows the memory: its own report of the failed check, then
  // the command's line and the status of a resource that ran out, with no account of
  // where the run stopped (that would run the call again) and no HTML.
  r.push_back({.name = "plugin_call_runs_out_of_memory",
               .files = {{"t.txt", "{{'ForN', 50000000, '$" + std::string(40, 'x') + "'}}"}},
               .args = {"render", "t.txt", "--output", "out.html"},
               .status = 2,
               .message = "html-table: t.txt: not enough memory to render the table\n",
               .memory_kib = 400 << 10,
               .needs_memory_limit = true,
               .check = [](Scene &scene, const ht_test::Outcome &out) {
                 EXPECT_TRUE(out.err.ends_with("html-table: t.txt: not enough memory to render the table\n")) << out.err;
                 EXPECT_EQ(out.err.find("where and why"), std::string::npos) << out.err;
                 EXPECT_EQ(out.out, "");
                 EXPECT_FALSE(fs::exists(scene.dir / "out.html"));
               }});
  r.push_back({.name = "output_name_that_ends_in_a_slash",
               .files = {{"t.txt", TEMPLATE}, {"d.txt", DATA}},
               .args = {"render", "t.txt", "--data", "d.txt", "--output", "new/sub/"},
               .status = 2,
               .message = "html-table: --output 'new/sub/' names a folder, not a file: add the file's name, such as "
                          "'new/sub/index.html'\n",
               .check = [](Scene &scene, const ht_test::Outcome &) { EXPECT_FALSE(fs::exists(scene.dir / "new")); }});
  r.push_back({.name = "coverage_output_name_that_ends_in_a_slash",
               .files = {{"a.info", "SF:/src/app/a.c\nDA:1,1\nend_of_record\n"}},
               .args = {"coverage", "a.info", "-o", "report/"},
               .status = 2,
               .message = "html-table: --output 'report/' names a folder, not a file: add the file's name, such as "
                          "'report/index.html'\n",
               .check = [](Scene &scene, const ht_test::Outcome &) { EXPECT_FALSE(fs::exists(scene.dir / "report")); }});
  r.push_back({.name = "output_that_is_an_existing_folder",
               .files = {{"t.txt", TEMPLATE}, {"d.txt", DATA}},
               .args = {"render", "t.txt", "--data", "d.txt", "--page", "--output", "site"},
               .status = 2,
               .message = "html-table: --output 'site' is a folder, not a file: add the file's name, such as "
                          "'site/index.html'\n",
               .setup = [](Scene &scene) { fs::create_directory(scene.dir / "site"); },
               .check = [](Scene &scene, const ht_test::Outcome &) {
                 EXPECT_TRUE(fs::is_empty(scene.dir / "site"));
                 EXPECT_FALSE(fs::exists(scene.dir / "blue.gif"));
               }});
  // Standard input reads what the same text reads as a .info file.
  for (const auto &[name, start] : std::vector<std::pair<std::string, std::string>>{
           {"tracefile_on_stdin_after_blank_lines", "\n  \t\r\n"}, {"tracefile_on_stdin_with_a_version", "VER:2\n"}})
    r.push_back({.name = name,
                 .files = {{"t.txt", "{'#name'}"}, {"in.info", start + "TN:\nSF:/src/app/a.c\nDA:1,1\nend_of_record\n"}},
                 .args = {"render", "t.txt", "--data", "-"},
                 .status = 0,
                 .message = "",
                 .check = [](Scene &, const ht_test::Outcome &out) {
                   EXPECT_EQ(out.out, "<table >\n <tr>  <td > app </td> </tr> \n</table>\n");
                 },
                 .stdin_file = "in.info"});
  // A standard output that cannot be written is an output error, whatever goes there.
  for (const auto &[name, args] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"help_to_a_full_standard_output", {"--help"}},
           {"version_to_a_full_standard_output", {"--version"}},
           {"table_to_a_full_standard_output", {"render", "t.txt", "--data", "d.txt"}},
           {"findings_to_a_full_standard_output", {"check", "bad.txt"}},
           {"shipped_template_to_a_full_standard_output", {"coverage", "--print-template"}}})
    r.push_back({.name = name,
                 .files = {{"t.txt", TEMPLATE}, {"d.txt", DATA}, {"bad.txt", "{{'#'}}"}},
                 .args = args,
                 .status = 2,
                 .message = "html-table: standard output: No space left on device\n",
                 .redirect = ">/dev/full"});
  // --- The host interface as written ---
  // The command on our host answering otherwise wherever the host interface leaves a
  // choice (docs/host.md): vxGetString returning 0 whether the text fit or not, a char
  // array counting as numeric. The table is the one our host gives.
  const std::vector<std::string> other_host = {"VORLAN_HOST_VARIANT=other"};
  const std::string long_text(300, 'd'), body_text(60, 'b');
  r.push_back({.name = "data_text_of_300_characters_on_another_host",
               .files = {{"t.txt", "{'#a'}"}, {"d.txt", "struct('a', '" + long_text + "')"}},
               .args = {"render", "t.txt", "--data", "d.txt"},
               .env = other_host,
               .status = 0,
               .message = "",
               .check = [long_text](Scene &, const ht_test::Outcome &out) {
                 EXPECT_EQ(out.out, "<table >\n <tr>  <td > " + long_text + " </td> </tr> \n</table>\n");
               }});
  r.push_back({.name = "loop_body_text_of_60_characters_on_another_host",
               .files = {{"t.txt", "{{'ForEach', '#rows', '$" + body_text + "'}}"},
                         {"d.txt", "struct('rows', struct('a', {1, 2}))"}},
               .args = {"render", "t.txt", "--data", "d.txt"},
               .env = other_host,
               .status = 0,
               .message = "",
               .check = [body_text](Scene &, const ht_test::Outcome &out) {
                 EXPECT_EQ(out.out, "<table >\n <tr>  <td > " + body_text + " </td> <td > " + body_text +
                                        " </td> </tr> \n</table>\n");
               }});
  r.push_back({.name = "one_character_text_on_a_host_that_counts_chars_as_numeric",
               .files = {{"t.txt", "{'#a'}"}, {"d.txt", "struct('a', 'x')"}},
               .args = {"render", "t.txt", "--data", "d.txt"},
               .env = other_host,
               .status = 0,
               .message = "",
               .check = [](Scene &, const ht_test::Outcome &out) {
                 EXPECT_EQ(out.out, "<table >\n <tr>  <td > x </td> </tr> \n</table>\n");
               }});

  // --- Test results XML ---
  r.push_back({.name = "junit_billion_laughs",
               .files = {{"r.xml", billion_laughs()}},
               .args = {"tests", "r.xml"},
               .status = 2,
               .message = "html-table: r.xml:2:16: a DOCTYPE declaration: test results need none",
               .cpu_seconds = 5,
               .memory_kib = 256 << 10});
  r.push_back({.name = "junit_external_entity",
               .files = {{"r.xml", "<?xml version=\"1.0\"?>\n<!DOCTYPE t [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n"
                                   "<testsuites><testcase name=\"&x;\"/></testsuites>\n"}},
               .args = {"tests", "r.xml"},
               .status = 2,
               .message = "a DOCTYPE declaration",
               .check = [](Scene &, const ht_test::Outcome &out) {
                 EXPECT_EQ(out.out, "");
                 EXPECT_EQ(out.err.find("root:"), std::string::npos);
               }});
  r.push_back({.name = "junit_external_dtd",
               .files = {{"t.txt", TEMPLATE}, {"r.xml", "<!DOCTYPE testsuites SYSTEM \"http://127.0.0.1:9/x.dtd\"><testsuites/>"}},
               .args = {"render", "t.txt", "--data", "r.xml"},
               .status = 2,
               .message = "html-table: r.xml:1:",
               .cpu_seconds = 5});
  r.push_back({.name = "junit_undeclared_entity",
               .files = {{"t.txt", TEMPLATE}, {"r.xml", "<testsuites>&lol9;</testsuites>"}},
               .args = {"render", "t.txt", "--data", "r.xml"},
               .status = 2,
               .message = "html-table: r.xml:1:13: malformed XML: undefined entity\n"});
  r.push_back({.name = "junit_malformed",
               .files = {{"r.xml", "<testsuites>\n<testsuite name=\"a\">\n</testsuites>\n"}},
               .args = {"tests", "r.xml", "-o", "page.html"},
               .status = 2,
               .message = "html-table: r.xml:3:3: malformed XML: mismatched tag\n",
               .check = [](Scene &scene, const ht_test::Outcome &) { EXPECT_FALSE(fs::exists(scene.dir / "page.html")); }});
  r.push_back({.name = "junit_truncated",
               .files = {{"r.xml", "<testsuites><testsuite name=\"a\"><testcase name=\"b\" time=\"0.5"}},
               .args = {"tests", "r.xml"},
               .status = 2,
               .message = "html-table: r.xml:1:"});
  r.push_back({.name = "junit_deeply_nested",
               .files = {{"r.xml", nested_suites(200000)}},
               .args = {"tests", "r.xml"},
               .status = 2,
               .message = "html-table: r.xml:1:11001: elements nested deeper than 1000\n",
               .cpu_seconds = 10,
               .memory_kib = 1 << 20});
  r.push_back({.name = "junit_huge_attribute",
               // One case whose name is 64 MiB long (the cell shows its length).
               .files = {{"t.txt", "{'#tests', {'&numel', '#suites.cases.name'}}"},
                         {"r.xml", [] { return "<testsuite><testcase name=\"" + std::string(64 << 20, 'x') + "\"/></testsuite>"; }}},
               .args = {"render", "t.txt", "--data", "r.xml"},
               .status = 0,
               .message = "",
               .cpu_seconds = 20,
               .memory_kib = 2 << 20,
               .check = [](Scene &, const ht_test::Outcome &out) {
                 EXPECT_EQ(out.out, "<table >\n <tr>  <td > 1 </td> <td > 6.71089e+07 </td> </tr> \n</table>\n");
               }});
  r.push_back({.name = "junit_not_utf_8",
               .files = {{"r.xml", "<testsuites><testcase name=\"caf\xe9\"/></testsuites>"}},
               .args = {"tests", "r.xml"},
               .status = 2,
               .message = "html-table: r.xml:1:32: malformed XML: not well-formed (invalid token)\n"});
  // --- Tracefiles and the coverage page ---
  // Each folder and file repeats the path of its folder, and the page indents its row by
  // its depth: deep folders beside other files are paths and dots by the gigabyte.
  r.push_back({.name = "tracefile_of_100_files_under_997_folders_each",
               .files = {{"deep.info", deep_tracefile(100, 997, "a", false)}},
               .args = {"coverage", "deep.info", "--output", "page.html"},
               .status = 2,
               .message = "html-table: deep.info:7:4: paths too long for the tracefile: the entries' paths come to",
               .cpu_seconds = 20,
               .memory_kib = 256 << 10,
               .check = [](Scene &scene, const ht_test::Outcome &) { EXPECT_FALSE(fs::exists(scene.dir / "page.html")); }});
  r.push_back({.name = "tracefile_of_a_path_998_folders_of_1000_bytes_deep",
               .files = {{"long.info", deep_tracefile(1, 998, std::string(1000, 'x'), true)}},
               .args = {"coverage", "long.info", "--output", "page.html"},
               .status = 2,
               .message = "html-table: long.info:4:4: paths too long for the tracefile",
               .cpu_seconds = 20,
               .memory_kib = 256 << 10});
  r.push_back({.name = "tracefile_of_400_files_16_folders_down_paths_of_their_own_pass",
               .files = {{"wide.info", deep_tracefile(400, 16, "a", false)}},
               .args = {"coverage", "wide.info", "--output", "page.html", "--no-source"},
               .status = 0,
               .message = "",
               .cpu_seconds = 20,
               .memory_kib = 128 << 10,
               .check = [](Scene &scene, const ht_test::Outcome &) {
                 // 6,800 rows of some 450 bytes, indented by 8 levels on the average.
                 EXPECT_LT(fs::file_size(scene.dir / "page.html"), 200 * fs::file_size(scene.dir / "wide.info"));
               }});
  r.push_back({.name = "tracefile_of_distinct_function_names_in_one_record",
               .files = {{"names.info", [] { return long_record(30'000'000, "FN:#,f#\n"); }}},
               .args = {"coverage", "names.info", "--no-source"},
               .status = 0,
               .message = "the page went to standard output without its images",
               .cpu_seconds = 60,
               .memory_kib = 224 << 10,
               .check = [](Scene &, const ht_test::Outcome &out) {
                 EXPECT_NE(out.out.find("(0/1611111)"), std::string::npos) << out.out.substr(0, 2000);
               }});
  // The page of that file has a row for each function and each line a function starts
  // on, and is rendered in slices of rows written as they come: within 8 times the
  // tracefile and 64 MiB, as every tracefile.
  const auto names = [] { return long_record(5'000'000, "FN:#,f#\n"); };
  r.push_back({.name = "file_page_of_distinct_function_names_in_one_record",
               .files = {{"names.info", names}},
               .args = {"coverage", "names.info", "--output", "site/index.html", "--no-source"},
               .status = 0,
               .message = "",
               .cpu_seconds = 60,
               .memory_kib = static_cast<long>(8 * 5'000'000 / 1024 + (64 << 10)),
               .check = [](Scene &scene, const ht_test::Outcome &) {
                 // Its last rows: the last function's line, and the table's end.
                 const fs::path page = scene.dir / "site" / "files" / "00001-a.c.html";
                 std::ifstream in(page, std::ios::binary);
                 in.seekg(-4096, std::ios::end);
                 const std::string end((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                 EXPECT_NE(end.find("<pre id=refobj290122 "), std::string::npos) << end;
                 EXPECT_TRUE(end.ends_with("</tr> \n</table>\n</body>\n</html>\n")) << end;
               }});
  // A page in slices that cannot be written whole leaves none of it.
  r.push_back({.name = "file_page_in_slices_over_the_file_size_limit",
               .files = {{"names.info", long_record(200'000, "FN:#,f#\n")}},
               .args = {"coverage", "names.info", "--output", "site/index.html", "--no-source"},
               .status = 2,
               .message = "/00001-a.c.html: File too large\n", // in the run's own new folder of pages
               .file_blocks = 2048,
               .check = [](Scene &scene, const ht_test::Outcome &) {
                 EXPECT_TRUE(fs::is_empty(scene.dir / "site"));
               }});
  r.push_back({.name = "tracefile_of_one_line_again_and_again_in_one_record",
               .files = {{"same.info", [] { return long_record(20'000'000, "DA:1,1\n"); }}},
               .args = {"coverage", "same.info", "--output", "page.html", "--no-source"},
               .status = 0,
               .message = "",
               .cpu_seconds = 60,
               .memory_kib = 80 << 10});
  r.push_back({.name = "tracefile_count_beyond_the_page_s_32_bit_ratio_cells",
               .files = {{"big.info", "SF:/p/big.c\nLF:4294967296\nLH:2147483648\nend_of_record\n"
                                      "SF:/p/a.c\nDA:1,4294967296\nend_of_record\n"}},
               .args = {"coverage", "big.info", "--output", "page.html"},
               .status = 2,
               .message = "html-table: the coverage page cannot show the 4294967296 lines of big.c: its ratio cells "
                          "count up to 2147483647\n",
               .check = [](Scene &scene, const ht_test::Outcome &) { EXPECT_FALSE(fs::exists(scene.dir / "page.html")); }});

  // --- The site beside the summary: nothing of the user's lost or left half-written ---
  r.push_back({.name = "coverage_beside_a_user_s_folders_files_and_folders",
               .files = {{"t.info", many_files(3)}},
               .args = {"coverage", "t.info", "--no-source", "--max-rows", "1", "-o", "site/index.html"},
               .status = 2,
               .message = "html-table: site/files is not a folder of pages that html-table made (it holds "
                          "thesis.txt): the site's file pages would replace it whole; move it away, or write the "
                          "site into another folder\n",
               .setup = [](Scene &scene) {
                 fs::create_directories(scene.dir / "site" / "files");
                 fs::create_directories(scene.dir / "site" / "folders");
                 scene.write("site/files/thesis.txt", "mine\n");
                 scene.write("site/folders/tax-2025.txt", "mine too\n");
               },
               .check = [](Scene &scene, const ht_test::Outcome &) {
                 EXPECT_EQ(files_below(scene.dir / "site"),
                           (std::map<std::string, std::string>{{"files/thesis.txt", "mine\n"},
                                                               {"folders/tax-2025.txt", "mine too\n"}}));
               }});
  r.push_back({.name = "coverage_beside_a_user_s_file_named_files_or_folders",
               .files = {{"t.info", many_files(3)}},
               .args = {"coverage", "t.info", "--no-source", "--max-rows", "1", "-o", "site/index.html"},
               .status = 2,
               .message = "html-table: site/folders is not a folder of pages that html-table made (it is a file)",
               .setup = [](Scene &scene) {
                 fs::create_directories(scene.dir / "site");
                 scene.write("site/folders", "mine\n");
               },
               .check = [](Scene &scene, const ht_test::Outcome &) {
                 EXPECT_EQ(files_below(scene.dir / "site"), (std::map<std::string, std::string>{{"folders", "mine\n"}}));
               }});
  // The command's own files/ with a file of the user's put in it: refused too.
  r.push_back({.name = "coverage_over_its_own_files_with_a_user_s_file_in_it",
               .files = {{"t.info", many_files(3)}},
               .args = {"coverage", "t.info", "--no-source", "-o", "site/index.html"},
               .status = 2,
               .message = "(it holds notes.txt)",
               .setup = [](Scene &scene) {
                 ASSERT_EQ(ht_test::run_program(HT_CLI_PATH, {"coverage", "t.info", "--no-source", "-o", "site/index.html"},
                                                scene.dir, scene.dir)
                               .status,
                           0);
                 scene.write("site/files/notes.txt", "mine\n");
               },
               .check = [](Scene &scene, const ht_test::Outcome &) {
                 EXPECT_EQ(scene.read("site/files/notes.txt"), "mine\n");
               }});
  // A site of the version before the mark: files/ of pages alone is taken as the
  // command's, and gets its mark.
  r.push_back({.name = "coverage_over_a_site_written_before_the_mark",
               .files = {{"t.info", many_files(3)}},
               .args = {"coverage", "t.info", "--no-source", "-o", "site/index.html"},
               .status = 0,
               .message = "",
               .setup = [](Scene &scene) {
                 fs::create_directories(scene.dir / "site" / "files");
                 scene.write("site/files/00009-gone.c.html", "old");
               },
               .check = [](Scene &scene, const ht_test::Outcome &) {
                 EXPECT_FALSE(fs::exists(scene.dir / "site/files/00009-gone.c.html"));
                 EXPECT_TRUE(fs::exists(scene.dir / "site/files/00001-f0.c.html"));
                 EXPECT_TRUE(fs::exists(scene.dir / "site/files/.html-table-pages"));
               }});
  r.push_back({.name = "coverage_output_named_as_the_site_s_folders",
               .files = {{"t.info", many_files(3)}},
               .args = {"coverage", "t.info", "--no-source", "-o", "site/files"},
               .status = 2,
               .message = "html-table: --output 'site/files' is named as the site's folder of pages files/ beside "
                          "it: give the summary another name, such as 'site/index.html'\n",
               .setup = [](Scene &scene) {
                 fs::create_directories(scene.dir / "site");
                 scene.write("site/files", "mine\n");
               },
               .check = [](Scene &scene, const ht_test::Outcome &) {
                 EXPECT_EQ(files_below(scene.dir / "site"), (std::map<std::string, std::string>{{"files", "mine\n"}}));
                 for (const char *name : {"folders", ".html-table.files.x"})
                   EXPECT_EQ(ht_test::run_program(HT_CLI_PATH,
                                                  {"coverage", "t.info", "-o", std::string("new/") + name},
                                                  scene.dir, scene.dir)
                                 .status,
                             2)
                       << name;
                 EXPECT_FALSE(fs::exists(scene.dir / "new"));
               }});
  // A summary that fails (its template has a mistake; or it cannot be written, past
  // the file-size limit): the site stays the one before, whole.
  r.push_back({.name = "coverage_whose_summary_fails_leaves_the_old_site",
               .files = {{"t.info", many_files(40)}, {"bad.vl", "{'#nosuch'}"}},
               .args = {"coverage", "t.info", "--no-source", "--date", "new", "--template", "bad.vl", "-o",
                        "site/index.html"},
               .status = 1,
               .message = "Could not find field 'nosuch'",
               .setup = site_made_by({"coverage", "t.info", "--no-source", "--date", "old", "-o", "site/index.html"}),
               .check = [](Scene &scene, const ht_test::Outcome &) { EXPECT_EQ(site_text(scene), scene.read("before")); }});
  r.push_back({.name = "coverage_whose_summary_is_past_the_file_size_limit_leaves_the_old_site",
               .files = {{"t.info", many_files(400)}},
               .args = {"coverage", "t.info", "--no-source", "--date", "new", "-o", "site/index.html"},
               .status = 2,
               .message = "html-table: site/index.html: File too large\n",
               .file_blocks = 200,
               .setup = [](Scene &scene) {
                 site_made_by({"coverage", "t.info", "--no-source", "--date", "old", "-o", "site/index.html"})(scene);
                 // The summary is past the limit, each page within it.
                 for (const auto &[name, bytes] : files_below(scene.dir / "site"))
                   EXPECT_EQ(bytes.size() > 200 * 512, name == "index.html") << name;
               },
               .check = [](Scene &scene, const ht_test::Outcome &) { EXPECT_EQ(site_text(scene), scene.read("before")); }});
  // Two runs on one site: one at a time writes there; the other says so.
  r.push_back({.name = "coverage_two_runs_on_one_site",
               .files = {{"a.info", many_files(6000, "a")}, {"b.info", many_files(6000, "b")}},
               .args = site_run("a.info"),
               .status = 0,
               .message = "",
               .cpu_seconds = 120,
               .check = [](Scene &scene, const ht_test::Outcome &) {
                 // The first one stopped with its pages half made, the second started.
                 const Started first = start_command(scene, site_run("b.info"), "first");
                 ASSERT_GT(first.pid, 0);
                 const std::vector<pid_t> workers = stop_with_pages_staged(first, scene.dir / "site", 2);
                 const Started second = start_command(scene, site_run("a.info"), "second");
                 const int refused = wait_for_end(second);
                 go_on(first, workers);
                 const int done = wait_for_end(first);
                 EXPECT_TRUE(WIFEXITED(refused) && WEXITSTATUS(refused) == 2);
                 EXPECT_EQ(ht_test::slurp(second.err),
                           "html-table: another html-table run is writing a coverage site in site: run this one again "
                           "once it has ended\n");
                 EXPECT_TRUE(WIFEXITED(done) && WEXITSTATUS(done) == 0) << ht_test::slurp(first.err);
                 // Then both at once, again and again: the site is always one run's, whole.
                 for (int round = 0; round < 5; ++round) {
                   const Started a = start_command(scene, site_run("a.info"), "a");
                   const Started b = start_command(scene, site_run("b.info"), "b");
                   const int sa = wait_for_end(a), sb = wait_for_end(b);
                   EXPECT_TRUE(WIFEXITED(sa) && WIFEXITED(sb));
                   EXPECT_TRUE(WEXITSTATUS(sa) == 0 || WEXITSTATUS(sb) == 0) << ht_test::slurp(a.err) << ht_test::slurp(b.err);
                   for (const int st : {sa, sb}) EXPECT_TRUE(WEXITSTATUS(st) == 0 || WEXITSTATUS(st) == 2);
                   const std::string summary = scene.read("site/index.html");
                   const char stem = summary.find("folders/00001-ad0.html") != std::string::npos ? 'a' : 'b';
                   EXPECT_NE(summary.find(std::string("folders/00001-") + stem + "d0.html"), std::string::npos);
                   for (const auto &[folder, count] : {std::pair{"files", 6000u}, std::pair{"folders", 30u}}) {
                     std::size_t pages = 0;
                     for (const auto &page : fs::directory_iterator(scene.dir / "site" / folder)) {
                       const std::string name = page.path().filename().string();
                       if (!name.ends_with(".html")) continue; // the mark, the stylesheet, the script
                       ++pages;
                       EXPECT_EQ(name[6], stem) << name;
                     }
                     EXPECT_EQ(pages, count) << folder;
                   }
                   EXPECT_FALSE(pages_staged(scene.dir / "site"));
                 }
               }});
  r.push_back({.name = "coverage_site_held_by_another_run",
               .files = {{"t.info", many_files(3)}},
               .args = {"coverage", "t.info", "--no-source", "-o", "site/index.html"},
               .status = 2,
               .message = "html-table: another html-table run is writing a coverage site in site",
               .setup = [](Scene &scene) {
                 fs::create_directories(scene.dir / "site");
                 scene.fd = open((scene.dir / "site").c_str(), O_RDONLY | O_DIRECTORY);
                 ASSERT_EQ(flock(scene.fd, LOCK_EX | LOCK_NB), 0);
               },
               .check = [](Scene &scene, const ht_test::Outcome &) { EXPECT_TRUE(fs::is_empty(scene.dir / "site")); }});
  // Signals: the workers end with the run, what it made goes, the status is the signal's.
  for (const auto &[name, signal, jobs, to_worker] :
       std::vector<std::tuple<std::string, int, std::string, bool>>{{"sigterm", SIGTERM, "3", false},
                                                                    {"sigint_with_one_job", SIGINT, "1", false},
                                                                    {"sighup", SIGHUP, "2", false},
                                                                    {"sigkill", SIGKILL, "3", false},
                                                                    {"sigkill_to_a_worker", SIGKILL, "2", true}}) {
    const std::vector<std::string> args{"coverage", "t.info", "--no-source", "--jobs", jobs, "-o", "site/index.html"};
    r.push_back({.name = "coverage_run_sent_" + name,
                 .files = {{"t.info", many_files(8000)}},
                 .args = args,
                 .status = 0,
                 .message = "",
                 .cpu_seconds = 120,
                 .check = [args, jobs, signal, to_worker](Scene &scene, const ht_test::Outcome &) {
                   signal_a_second_run(scene, args, std::stoul(jobs), signal, to_worker, [&](int status, const std::string &err) {
                     if (to_worker) {
                       EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << err;
                       EXPECT_NE(err.find("html-table: a worker rendering the file pages was killed by signal 9 (Killed)\n"),
                                 std::string::npos)
                           << err;
                     } else {
                       EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status << err;
                       EXPECT_EQ(err, "");
                     }
                   });
                 }});
  }
  // A run killed by SIGKILL leaves its new folder; the next run takes it for its own.
  r.push_back({.name = "coverage_after_a_killed_run_s_folders",
               .files = {{"t.info", many_files(3)}},
               .args = {"coverage", "t.info", "--no-source", "-o", "site/index.html"},
               .status = 0,
               .message = "",
               .setup = [](Scene &scene) {
                 for (const char *d : {"site/.html-table.files.Ab12Cd", "site/.html-table.folders.xyzXYZ", "site/.files.new"})
                   fs::create_directories(scene.dir / d);
                 for (const char *f : {"site/.html-table.files.Ab12Cd/00001-x.c.html",
                                       "site/.html-table.files.Ab12Cd/.html-table-pages", "site/.files.new/thesis.txt"})
                   scene.write(f, "x");
               },
               .check = [](Scene &scene, const ht_test::Outcome &) {
                 EXPECT_TRUE(fs::exists(scene.dir / "site/.files.new/thesis.txt"));
               }});
  // -o a link: the summary where it leads, and the site's folders and images beside it.
  r.push_back({.name = "coverage_output_through_a_link",
               .files = {{"t.info", many_files(3)}},
               .args = {"coverage", "t.info", "--no-source", "-o", "link.html"},
               .status = 0,
               .message = "",
               .setup = [](Scene &scene) {
                 fs::create_directories(scene.dir / "real");
                 fs::create_symlink("real/index.html", scene.dir / "link.html");
               },
               .check = [](Scene &scene, const ht_test::Outcome &) {
                 EXPECT_TRUE(fs::is_symlink(scene.dir / "link.html"));
                 for (const char *there : {"real/index.html", "real/files/00001-f0.c.html", "real/images/blue.gif"})
                   EXPECT_TRUE(fs::exists(scene.dir / there)) << there;
                 for (const char *not_here : {"files", "images"}) EXPECT_FALSE(fs::exists(scene.dir / not_here)) << not_here;
                 EXPECT_NE(scene.read("real/files/00001-f0.c.html").find("href=\"../index.html#entry"), std::string::npos);
               }});
  r.push_back({.name = "coverage_jobs_that_is_no_number",
               .files = {{"t.info", many_files(3)}},
               .args = {"coverage", "t.info", "--jobs", "abc"},
               .status = 2,
               .message = "html-table: --jobs: 'abc' is not a whole number\n"});

  // --- Honest results ---
  r.push_back({.name = "options_that_spell_the_closing_text",
               .files = {{"t.txt", "{{'#nosuch'}}"},
                         {"o.json", "{\"table\": \"border=1> </tr> \\n</table\"}"},
                         {"keep.html", "keep\n"}},
               .args = {"render", "t.txt", "--options", "o.json", "--output", "keep.html"},
               .status = 1,
               .message = "Could not find field 'nosuch'",
               .check = [](Scene &scene, const ht_test::Outcome &) { EXPECT_EQ(scene.read("keep.html"), "keep\n"); }});
  r.push_back({.name = "notation_with_a_byte_order_mark",
               .files = {{"t.txt", "\xEF\xBB\xBF" + TEMPLATE}, {"d.txt", "\xEF\xBB\xBF" + DATA}},
               .args = {"render", "t.txt", "--data", "d.txt"},
               .status = 0,
               .message = "",
               .check = [](Scene &, const ht_test::Outcome &out) { EXPECT_EQ(out.out, TABLE); }});

  // --- Sources: only what the report is about, bounded ---
  // A file of the system's, even with every folder allowed: the environment (a token
  // among it) never reaches a page.
  for (const bool any : {false, true}) {
    std::vector<std::string> args = {"coverage", "t.info", "-o", "site/index.html"};
    if (any) args.insert(args.end(), {"--allow-sources", "/"});
    r.push_back({.name = any ? "source_in_proc_with_any_folder_allowed" : "source_in_proc",
                 .files = {{"t.info", tracefile_of({"/proc/self/environ"})}},
                 .args = args,
                 .env = {"HT_HOSTILE_TOKEN=tok-31415926535"},
                 .status = 0,
                 .message = "html-table: warning: 1 source lies outside the folders sources are read from (environ, at "
                            "/proc/self/environ); its page has the counts and no text. Sources are read from the "
                            "current folder, --source-root DIR, the NEW of --source-prefix OLD=NEW and "
                            "--allow-sources DIR ('/': any folder), never from /proc, /sys or /dev\n",
                 .check = pages_without_text(1, "tok-31415926535")});
  }
  // Out of --source-root through `..` and through a link in it; two workers, one warning.
  r.push_back({.name = "sources_out_of_the_source_root_through_dot_dot_and_a_link",
               .files = {{"t.info", tracefile_of({"../../../../etc/passwd", "link.c"})}},
               .args = {"coverage", "t.info", "--source-root", "srcroot", "--jobs", "2", "-o", "site/index.html"},
               .status = 0,
               .message = "html-table: warning: 2 sources lie outside the folders sources are read from (the first: "
                          "../../../../etc/passwd, at /etc/passwd); their pages have the counts and no text.",
               .setup = [](Scene &scene) {
                 fs::create_directory(scene.dir / "srcroot");
                 fs::create_symlink("/etc/passwd", scene.dir / "srcroot" / "link.c");
               },
               .check = pages_without_text(2, "root:")});
  // A FIFO no one writes into would hold the run for ever; it is not even opened.
  r.push_back({.name = "source_that_is_a_fifo",
               .files = {{"t.info", tracefile_of({"pipe.c"})}},
               .args = {"coverage", "t.info", "-o", "site/index.html"},
               .status = 0,
               .message = "html-table: warning: pipe.c: cannot read its source pipe.c: not a regular file; its page "
                          "has the counts and no text\n",
               .cpu_seconds = 10,
               .setup = [](Scene &scene) { ASSERT_EQ(mkfifo((scene.dir / "pipe.c").c_str(), 0600), 0); },
               .check = pages_without_text(1, "")});
  // Endless, or a terminal: never read, whatever folders are allowed.
  r.push_back({.name = "sources_in_dev_with_any_folder_allowed",
               .files = {{"t.info", tracefile_of({"/dev/zero", "/dev/stdin", "/dev/tty"})}},
               .args = {"coverage", "t.info", "--allow-sources", "/", "--jobs", "3", "-o", "site/index.html"},
               .status = 0,
               .message = "html-table: warning: 3 sources lie outside the folders sources are read from (the first: "
                          "stdin, at /dev/stdin); their pages have the counts and no text.",
               .cpu_seconds = 10,
               .memory_kib = 256 << 10,
               .check = pages_without_text(3, "")});
  // 4 MiB of line ends (4 million rows) past --max-input 1M: the counts only.
  r.push_back({.name = "source_larger_than_max_input",
               .files = {{"t.info", tracefile_of({"big.c"})}, {"big.c", std::string(4 << 20, '\n')}},
               .args = {"coverage", "t.info", "--max-input", "1M", "-o", "site/index.html"},
               .status = 0,
               .message = "html-table: warning: 1 source is larger than the input limit of 1 MiB (big.c, at big.c); "
                          "its page has the counts and no text (--max-input SIZE changes it)\n",
               .cpu_seconds = 10,
               .memory_kib = 256 << 10,
               .check = [](Scene &scene, const ht_test::Outcome &out) {
                 pages_without_text(1, "")(scene, out);
                 EXPECT_LT(fs::file_size(scene.dir / "site" / "files" / "00001-big.c.html"), 16u << 10);
               }});
  // --- The author's alignments add attributes; the data's cannot give one a value ---
  r.push_back({.name = "alignments_of_the_template_and_options_are_written_as_they_come",
               .files = {{"t.txt", "{{'CellFormat', '#a', 1, '$left valign=top'}, '#a'}"},
                         {"o.txt", "struct('cols', struct('align', {'left', 'center nowrap'}))"},
                         {"d.json", "{\"a\": \"x=1\"}"}},
               .args = {"render", "t.txt", "--data", "d.json", "--options", "o.txt"},
               .status = 0,
               .message = "",
               .check = [](Scene &, const ht_test::Outcome &out) {
                 EXPECT_EQ(out.out, "<table >\n <tr>  <td  align=left valign=top> x&#61;1 </td>"
                                    " <td  align=center nowrap> x&#61;1 </td> </tr> \n</table>\n");
               }});

  // --- A call after a failed one starts from nothing of it ---
  // The failure account calls the plug-in again, right after the failed call: it must
  // stop where the first did, though that one ended inside a loop's prepared body.
  r.push_back({.name = "failure_inside_a_loop_is_found_again_by_the_next_call",
               .files = {{"t.txt", "{{'ForEach', '#items', '#name', {'If', '#flag', '$yes', 'Else', '$no'}, '#n', '#n', "
                                   "'\\n'}}"},
                         {"d.txt", "struct('items', struct('name', {'a', 'b', 'c'}, 'flag', {1, 'x', 0}, 'n', {1, 2, 3}))"}},
               .args = {"render", "t.txt", "--data", "d.txt"},
               .status = 1,
               .message = "  element:    t.txt:1:40: {1}{4}{2}, '#flag'\n"
                          "              {{'ForEach', '#items', '#name', {'If', '#flag', '$yes', 'Else', '$no'}, '#n', "
                          "'#n', '\\n'}}\n"
                          "                                                     ^\n"
                          "  data:       data.items(2).flag, a 1x1 char array 'x'\n",
               .check = [](Scene &, const ht_test::Outcome &out) {
                 EXPECT_EQ(out.out, "<table >\n <tr>  <td > a </td> <td > yes </td> <td > 1 </td> <td > 1 </td> </tr>\n"
                                    " <tr>  <td > b </td>");
               }});
  // --- Links of the coverage site ---
  // A folder page, in folders/, linked to its sub-folders' pages as "../00002-m0.html".
  r.push_back({.name = "coverage_site_of_60_modules_of_40_files_links_each_module_s_page",
               .files = {{"t.info", modules_tracefile(60, 40)}},
               .args = {"coverage", "t.info", "--no-source", "-o", "site/index.html"},
               .status = 0,
               .message = "",
               .cpu_seconds = 60,
               .check = links_resolve("site")});
  // The summary's name, as written, in the pages' links back: '#' began the fragment.
  r.push_back({.name = "coverage_site_named_with_hash_query_and_percent_links_back_to_it",
               .files = {{"t.info", "SF:/p/a/b/c.c\nDA:1,1\nend_of_record\nSF:/p/a/d.c\nDA:1,0\nend_of_record\n"
                                    "SF:/p/e.c\nDA:1,1\nend_of_record\n"}},
               .args = {"coverage", "t.info", "--no-source", "--max-rows", "2", "-o", "site/cov#1?%41 x.html"},
               .status = 0,
               .message = "",
               .check = [](Scene &scene, const ht_test::Outcome &out) {
                 links_resolve("site")(scene, out);
                 EXPECT_NE(scene.read("site/folders/00001-a.html").find("href=\"../cov%231%3F%2541%20x.html#entry0\""),
                           std::string::npos);
               }});
  // The plug-in's link to a function's line is a 32-bit number: line 3000000000 was linked
  // as #refobj2147483647, while its row's anchor is refobj3000000000.
  r.push_back({.name = "coverage_site_of_a_function_past_line_2147483647",
               .files = {{"t.info", "SF:/p/a.c\nFN:3000000000,far\nFNDA:1,far\nDA:3000000000,1\nend_of_record\n"
                                    "SF:/p/b.c\nFN:2147483647,near\nDA:2147483647,1\nend_of_record\n"}},
               .args = {"coverage", "t.info", "--no-source", "--jobs", "2", "-o", "site/index.html"},
               .status = 2,
               .message = "html-table: the page of a.c cannot link to line 3000000000 of its function far: its links "
                          "count lines up to 2147483647\n",
               .check = [](Scene &scene, const ht_test::Outcome &) {
                 // No summary, no pages, and no new folder of pages left.
                 EXPECT_TRUE(!fs::exists(scene.dir / "site") || fs::is_empty(scene.dir / "site"));
               }});
  // Every page's header listed every test name (TN:) and every tracefile: pages times
  // names, a site of 31 MB for these 1,000 names (a tracefile of 78 KB); 3 MB now, each
  // file page 2.4 KB.
  r.push_back({.name = "coverage_site_of_1000_files_each_with_a_test_name_of_its_own",
               .files = {{"t.info", named_tests_tracefile(1000)}},
               .args = {"coverage", "t.info", "--no-source", "-o", "site/index.html"},
               .status = 0,
               .message = "",
               .cpu_seconds = 60,
               .check = [](Scene &scene, const ht_test::Outcome &out) {
                 site_in_proportion("site", {"t.info"}, 4096, 64)(scene, out);
                 const std::string summary = scene.read("site/index.html");
                 EXPECT_NE(summary.find("test_suite_case_number_0, test_suite_case_number_1,"), std::string::npos);
                 EXPECT_NE(summary.find(", test_suite_case_number_999<br>"), std::string::npos);
                 EXPECT_NE(scene.read("site/files/00001-f0.c.html")
                               .find(" and 991 more, listed on the <a href=\"../index.html\">summary</a><br>"),
                           std::string::npos);
               }});
  {
    Row many{.name = "coverage_site_of_150_tracefiles_of_long_names",
             .files = {},
             .args = {"coverage", "--no-source", "-o", "site/index.html"},
             .status = 0,
             .message = "",
             .check = [](Scene &scene, const ht_test::Outcome &out) {
               site_in_proportion("site", {}, 4096, 0)(scene, out);
               const std::string summary = scene.read("site/index.html");
               EXPECT_NE(summary.find("Tracefiles: " + std::string(150, 'r') + "0.info, "), std::string::npos);
               EXPECT_NE(summary.find(", " + std::string(150, 'r') + "149.info<br>"), std::string::npos);
               EXPECT_NE(scene.read("site/files/00001-f0.c.html")
                             .find("Tracefiles: " + std::string(150, 'r') + "0.info and 149 more, listed on the "
                                   "<a href=\"../index.html\">summary</a><br>"),
                         std::string::npos);
             }};
    for (int t = 0; t < 150; ++t) {
      const std::string name = std::string(150, 'r') + std::to_string(t) + ".info";
      many.files.emplace_back(name, "SF:/p/f" + std::to_string(t) + ".c\nDA:1,1\nend_of_record\n");
      many.args.insert(many.args.end() - 3, name);
    }
    r.push_back(std::move(many));
  }
  // --- Checking with the data ---
  // Each tag that the data lacks is told the nearest field names and a dozen of the
  // fields: the fields were copied, and compared with the tag, for each tag again. A
  // failed render runs the check too.
  for (const std::string command : {"check", "render"})
    r.push_back({.name = command + "_with_40000_tags_that_40000_fields_lack",
                 .files = {{"t.txt", missing_tags(40000)}, {"d.txt", wide_struct(40000)}},
                 .args = {command, "t.txt", "--data", "d.txt"},
                 .status = 1,
                 .message = command == "check" ? "" : "html-table: html-table check finds in the template:\n",
                 // 0.3 s (5 s in the unoptimized sanitizer build); 17 s when it was quadratic.
                 .cpu_seconds = kSanitized ? 30 : 10,
                 .check = [command](Scene &, const ht_test::Outcome &out) {
                   const std::string findings = ht_test::without_places(command == "check" ? out.out : out.err);
                   EXPECT_GE(occurrences(findings, "names a field that the data does not have there\n"), 40000u);
                   // The nearest among the first 2,000 fields.
                   EXPECT_NE(findings.find("{2000}: the tag '#g1999' names a field that the data does not have there\n"
                                           "    data: data\n"
                                           "    fix: write '#f1999', '#f199' or '#f999' (the nearest field names); data "
                                           "has the fields f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11 and 39988 "
                                           "more\n{2001}: "),
                             std::string::npos)
                       << findings.substr(0, 1000);
                 }});
  // --- Counts as lcov reads them ---
  // gcov writes negative counts on some runs of many threads; lcov reads each as 0
  // before it sums the records: line 4 ran 3 times (not -14957), and the totals are
  // lcov --summary's (3 of 3 lines, 1 of 1 function, 2 of 2 branches).
  r.push_back({.name = "tracefile_with_negative_counts_counts_as_lcov_does",
               .files = {{"neg.info", "TN:threads\nSF:/src/q.c\nFN:3,push\nFNDA:-7,push\nBRDA:4,0,0,-12\n"
                                      "BRDA:4,0,1,3\nDA:3,-7\nDA:4,-14960\nDA:5,2\nend_of_record\n"
                                      "TN:main\nSF:/src/q.c\nFN:3,push\nFNDA:4,push\nBRDA:4,0,0,1\n"
                                      "BRDA:4,0,1,0\nDA:3,4\nDA:4,3\nDA:5,0\nend_of_record\n"}},
               .args = {"coverage", "neg.info", "--output", "site/index.html", "--no-source"},
               .status = 0,
               .message = "",
               .check = [](Scene &scene, const ht_test::Outcome &) {
                 const std::string summary = scene.read("site/index.html");
                 for (const char *ratio : {"100.0%</font> (3/3)", "100.0%</font> (1/1)", "100.0%</font> (2/2)"})
                   EXPECT_NE(summary.find(ratio), std::string::npos) << ratio;
                 const std::string page = scene.read("site/files/00001-q.c.html");
                 EXPECT_NE(page.find("<td > 4 </td> <td > 3 </td>"),
                           std::string::npos);
                 EXPECT_EQ(page.find("-1", page.find("<table class=file")), std::string::npos);
               }});
  // --- Test results XML: memory in proportion to the file, and numbers as written ---
  // Each suite and case takes kilobytes at the peak (its arrays, its row of the report),
  // for 11 or 12 bytes of the file: past 16 times the file's size and 64 MiB the reader
  // refuses, where it gets there.
  const auto empty_suites = [] { return repeated_results(12'000'000, "testsuites", "<testsuite/>"); };
  r.push_back({.name = "junit_12_mb_of_empty_suites",
               .files = {{"r.xml", empty_suites}},
               .args = {"tests", "r.xml", "-o", "page.html"},
               .status = 2,
               .message = "html-table: r.xml:1:1118689: too much to keep for the size of the results: their suites, "
                          "cases and texts come to",
               .cpu_seconds = 20,
               .memory_kib = results_budget_kib(12'000'000),
               .check = [](Scene &scene, const ht_test::Outcome &) { EXPECT_FALSE(fs::exists(scene.dir / "page.html")); }});
  const auto more_empty_suites = [] { return repeated_results(24'000'000, "testsuites", "<testsuite/>"); };
  r.push_back({.name = "junit_24_mb_of_empty_suites_as_data",
               .files = {{"t.txt", TEMPLATE}, {"r.xml", more_empty_suites}},
               .args = {"render", "t.txt", "--data", "r.xml"},
               .status = 2,
               .message = "html-table: r.xml:1:1947637: too much to keep for the size of the results",
               .cpu_seconds = 20,
               .memory_kib = results_budget_kib(24'000'000)});
  const auto empty_cases = [] { return repeated_results(11'000'000, "testsuite", "<testcase/>"); };
  r.push_back({.name = "junit_11_mb_of_empty_cases",
               .files = {{"r.xml", empty_cases}},
               .args = {"tests", "r.xml"},
               .status = 2,
               .message = "html-table: r.xml:1:914024: too much to keep for the size of the results",
               .cpu_seconds = 20,
               .memory_kib = results_budget_kib(11'000'000)});
  const std::string gtest = gtest_results(20000);
  r.push_back({.name = "junit_results_of_20000_tests_within_the_budget_pass",
               .files = {{"r.xml", gtest}},
               .args = {"tests", "r.xml", "-o", "page.html"},
               .status = 0,
               .message = "",
               .cpu_seconds = 20,
               .memory_kib = results_budget_kib(gtest.size())});
  r.push_back({.name = "junit_time_of_1e308_in_exponent_form",
               .files = {{"r.xml", "<testsuite name='s'><testcase name='c' time='1e308'/></testsuite>"}},
               .args = {"tests", "r.xml"},
               .status = 0,
               .message = "the page went to standard output",
               .check = [](Scene &, const ht_test::Outcome &out) {
                 EXPECT_NE(out.out.find("> 1.000e+308</font>"), std::string::npos);
                 EXPECT_NE(out.out.find("1 test: 1 passed, 0 failed, 0 errors, 0 skipped; 1.000e+308 s"), std::string::npos);
                 EXPECT_EQ(out.out.find("0000000000"), std::string::npos);
               }});
  r.push_back({.name = "junit_time_of_1e_400_reads_as_0",
               .files = {{"t.txt", "{{'ForEach', '#suites', {'ForEach', '#cases', '#time'}}, '#time'}"},
                         {"r.xml", "<testsuite><testcase time='1e-400'/><testcase time='-1e-400'/></testsuite>"}},
               .args = {"render", "t.txt", "--data", "r.xml"},
               .status = 0,
               .message = "",
               .check = [](Scene &, const ht_test::Outcome &out) {
                 EXPECT_EQ(out.out, "<table >\n <tr>  <td > 0 </td> <td > 0 </td> <td > 0 </td> </tr> \n</table>\n");
               }});
  r.push_back({.name = "junit_case_in_testsuites_inside_a_testsuite",
               .files = {{"t.txt", "{{'ForEach', '#suites', '#name', {'ForEach', '#cases', '#name'}}, '#tests'}"},
                         {"r.xml", "<testsuite name='outer'><testsuites><testcase name='kept'/>"
                                   "<testsuite name='inner'><testcase name='too'/></testsuite></testsuites>"
                                   "</testsuite>"}},
               .args = {"render", "t.txt", "--data", "r.xml"},
               .status = 0,
               .message = "",
               .check = [](Scene &, const ht_test::Outcome &out) {
                 EXPECT_EQ(out.out, "<table >\n <tr>  <td > outer </td> <td > kept </td> <td > inner </td> "
                                    "<td > too </td> <td > 2 </td> </tr> \n</table>\n");
               }});
  // --- Files and folders in proportion to the tracefile ---
  // Each takes kilobytes, however short its record: 16 folders down paths of their own,
  // 17 entries for each 56 bytes, are refused past one entry for each 1024 bytes and
  // 8192; as many as are kept make their site within 8 times the tracefile and 64 MiB.
  const std::string deep = deep_tree(1'200'000, 16, std::string::npos);
  r.push_back({.name = "deep_tree_of_short_records",
               .files = {{"deep.info", deep}},
               .args = {"coverage", "deep.info", "--output", "site/index.html", "--no-source"},
               .status = 2,
               .message = "html-table: deep.info:1041:4: too many source files and folders for the tracefile: more than one for "
                          "each 1024 bytes read and 8192 (9363)\n",
               .memory_kib = static_cast<long>(8 * deep.size() / 1024 + (64 << 10)),
               .check = [](Scene &scene, const ht_test::Outcome &) {
                 EXPECT_FALSE(fs::exists(scene.dir / "site" / "index.html"));
               }});
  const std::string kept = deep_tree(4'000'000, 16, 454);
  r.push_back({.name = "deep_tree_of_as_many_records_as_are_kept",
               .files = {{"deep.info", kept}},
               .args = {"coverage", "deep.info", "--output", "site/index.html", "--no-source"},
               .status = 0,
               .message = "",
               .cpu_seconds = 60,
               .memory_kib = static_cast<long>(8 * kept.size() / 1024 + (64 << 10)),
               .check = [](Scene &scene, const ht_test::Outcome &) {
                 std::size_t pages = 0;
                 for (const auto &page : fs::directory_iterator(scene.dir / "site" / "files"))
                   pages += page.path().extension() == ".html";
                 EXPECT_EQ(pages, 670u);
               }});
  // Mangled names that the demangler reads only as deep or as long as its own limits
  // allow: 100,000 templates nested, 500,000 parameters (1 MB each); the names it reads,
  // 20,000 of them, each demangled once for the page.
  const auto mangled = [] {
    std::string t = "SF:/p/a.cpp\nFN:1,_Z1f" + std::string(300'000, 'I') + "\nFN:2,_Z1f";
    for (int i = 0; i < 100'000; ++i) t += "I1a";
    t += std::string(100'000, 'E') + "v\nFN:3,_Z1f";
    for (int i = 0; i < 500'000; ++i) t += "1a";
    t += "\n";
    for (int i = 0; i < 20'000; ++i) {
      const std::string name = "fn" + std::to_string(i);
      t += "FN:" + std::to_string(4 + i) + ",_ZN2ns" + std::to_string(name.size()) + name + "ERKSt6vectorIiSaIiEE\n";
    }
    return t + "end_of_record\n";
  };
  r.push_back({.name = "file_page_of_mangled_names_deep_long_and_many",
               .files = {{"mangled.info", mangled}},
               .args = {"coverage", "mangled.info", "--output", "site/index.html", "--no-source"},
               .status = 0,
               .message = "",
               .cpu_seconds = 20,
               .memory_kib = static_cast<long>(8 * 3'400'000 / 1024 + (64 << 10)),
               .check = [](Scene &scene, const ht_test::Outcome &) {
                 const std::string page = scene.read("site/files/00001-a.cpp.html");
                 EXPECT_NE(page.find("> _Z1fIIIIIIII"), std::string::npos); // kept as written
                 EXPECT_NE(page.find("> _Z1fI1aI1aI1a"), std::string::npos);
                 EXPECT_NE(page.find("> _Z1f1a1a1a1a"), std::string::npos);
                 EXPECT_NE(page.find("> ns::fn19999(std::vector&lt;int, std::allocator&lt;int&gt; &gt; const&amp;)</A>"),
                           std::string::npos);
               }});
  // --- A filter of source files on a long path ---
  // Each of the pattern's stars tried at every place of the path, for every place of the
  // stars before it, would take the path's length to the power of the stars.
  r.push_back({.name = "include_pattern_of_many_stars_on_a_long_path",
               .files = {{"long.info", "SF:/" + std::string(1 << 20, 'a') + "\nDA:1,1\nend_of_record\n"}},
               .args = {"coverage", "long.info", "--include", "*a*a*a*a*a*b", "--output", "site/index.html"},
               .status = 2,
               .message = "html-table: warning: --include '*a*a*a*a*a*b' matches no source file\n"
                          "html-table: --include and --exclude leave no source file of the tracefiles\n",
               .cpu_seconds = 10});
  // --- Gates and summaries ---
  // A gate's percent is read as a decimal number from 0 to 100 and nothing else.
  for (const auto &[name, percent] : std::vector<std::pair<std::string, std::string>>{
           {"nan", "nan"}, {"inf", "inf"}, {"exponent", "1e2"}, {"negative", "-1"}, {"hex", "0x10"},
           {"percent_sign", "50%"}, {"empty", ""}})
    r.push_back({.name = "gate_percent_" + name,
                 .files = {{"t.info", "SF:/p/a.c\nDA:1,1\nend_of_record\n"}},
                 .args = {"coverage", "t.info", "--no-source", "-o", "site/index.html", "--fail-under-lines", percent},
                 .status = 2,
                 .message = "--fail-under-lines: '" + percent + "' is not a percent from 0 to 100\n",
                 .check = [](Scene &scene, const ht_test::Outcome &) {
                   EXPECT_FALSE(fs::exists(scene.dir / "site"));
                 }});
  // A summary file that cannot take the table: an output error, after the site.
  r.push_back({.name = "summary_md_on_a_full_disk",
               .files = {{"t.info", "SF:/p/a.c\nDA:1,1\nDA:2,0\nend_of_record\n"}},
               .args = {"coverage", "t.info", "--no-source", "-o", "site/index.html", "--summary-md", "/dev/full",
                        "--fail-under-lines", "90"},
               .status = 2,
               .message = "html-table: /dev/full: No space left on device\n",
               .check = [](Scene &scene, const ht_test::Outcome &o) {
                 EXPECT_TRUE(fs::is_regular_file(scene.dir / "site" / "index.html"));
                 EXPECT_EQ(o.err.find("below --fail-under"), std::string::npos) << o.err;
               }});
  // A C source that opens what goes on across lines, again and again: lines of
  // megabytes of quotes, comment and raw-string openers and backslashes, then 100,000
  // lines that each open a comment or a string for the next. Its page is highlighted
  // in time of its length, every element closed within its line.
  const auto openers = [] {
    std::string c;
    for (const char *piece : {"\"\\", "/*\"'", "R\"x(", "//\\"})
      for (int k = 0; k < 300'000; ++k) c += piece;
    c += '\n';
    for (int k = 0; k < 3; ++k) c += std::string(1 << 20, "\"/\\'"[k]) + "\n";
    for (int k = 0; k < 100'000; ++k) c += k % 2 ? "x = \"a\\\n" : "/* b\n";
    return c;
  };
  r.push_back({.name = "coverage_file_page_of_a_source_that_keeps_opening_comments_and_strings",
               .files = {{"t.info", tracefile_of({"open.c"})}, {"open.c", openers}},
               .args = {"coverage", "t.info", "-o", "site/index.html"},
               .status = 0,
               .message = "",
               .cpu_seconds = 30,
               .memory_kib = 1 << 20,
               .check = [](Scene &scene, const ht_test::Outcome &) {
                 const std::string page = scene.read("site/files/00001-open.c.html");
                 const auto count = [&page](const std::string &piece) {
                   std::size_t n = 0;
                   for (std::size_t at = page.find(piece); at != std::string::npos; at = page.find(piece, at + 1)) ++n;
                   return n;
                 };
                 EXPECT_EQ(count("<pre id="), 100'004u);
                 for (const char *tag : {"i", "em", "b", "u"})
                   EXPECT_EQ(count(std::string("<") + tag + ">"), count(std::string("</") + tag + ">")) << tag;
               }});
  // --- Data as tools write it ---
  // lsblk writes the mount points of a disk that is not mounted as [null]: a list of
  // texts, the one an empty text, not a list the plug-in cannot read as texts.
  r.push_back({.name = "lsblk_mount_points_of_null_alone_render_as_an_empty_text",
               .files = {{"t.vl", "{{'ForEach', '#blockdevices', '#name', '#mountpoints', '\\n'}}"},
                         {"d.json", R"({"blockdevices": [{"name": "sda", "mountpoints": [null]},)"
                                    R"( {"name": "sda1", "mountpoints": ["/"]}]})"}},
               .args = {"render", "t.vl", "--data", "d.json"},
               .status = 0,
               .message = "",
               .check = [](Scene &, const ht_test::Outcome &o) {
                 EXPECT_EQ(o.out, "<table >\n <tr>  <td > sda </td> <td >  </td> </tr>\n"
                                  " <tr>  <td > sda1 </td> <td > / </td> </tr>\n </tr> \n</table>\n");
               }});
  // --- What runs, but not as the template means ---
  // A quotient that a further operator cuts to its integer part rendered 0% in every
  // row without a word; render warns, once per expression however many there are.
  r.push_back({.name = "render_warns_once_of_quotients_whose_integer_part_is_taken",
               .files = {{"t.vl", "{{'%', '#a', '#b', '/', 100, '*', 2, '/', 3, '/', 4, '*'}}"},
                         {"d.vl", "struct('a', 1, 'b', 4)"}},
               .args = {"render", "t.vl", "--data", "d.vl"},
               .status = 0,
               .message = "html-table: t.vl:1:20: {1}{4}: warning: the quotient of '/' is an operand of '*'",
               .check = [](Scene &, const ht_test::Outcome &o) {
                 EXPECT_EQ(occurrences(o.err, "warning:"), 1u) << o.err;
                 EXPECT_EQ(o.out, "<table >\n <tr>  <td > 0 </td> </tr> \n</table>\n");
               }});
  // Two lines of as many cells without '...' make a template of two rows, read column
  // by column: the table came out shuffled without a word.
  r.push_back({.name = "render_warns_of_a_template_of_two_rows",
               .files = {{"t.vl", "{'$a', '$b'\n '$c', '$d'}"}},
               .args = {"render", "t.vl"},
               .status = 0,
               .message = "html-table: t.vl:1:8: template: warning: the template is a cell array of 2 rows of 2 cells",
               .check = [](Scene &, const ht_test::Outcome &o) {
                 EXPECT_NE(o.err.find("    fix: a template continued on the next line needs '...' at the end of the "
                                      "line\n"),
                           std::string::npos)
                     << o.err;
               }});
  // A page without bars wrote the three images all the same, and refused an imageDir
  // out of its folder that it never uses: now it writes none and needs none.
  r.push_back({.name = "page_without_bars_writes_no_images_whatever_its_image_dir",
               .files = {{"t.txt", TEMPLATE}, {"d.txt", DATA}, {"o.txt", "struct('imageDir', '../img')"}},
               .args = {"render", "t.txt", "--data", "d.txt", "--options", "o.txt", "--page", "--output",
                        "site/p.html"},
               .status = 0,
               .message = "",
               .check = [](Scene &scene, const ht_test::Outcome &) {
                 EXPECT_EQ(std::distance(fs::directory_iterator(scene.dir / "site"), fs::directory_iterator()), 1);
                 EXPECT_FALSE(fs::exists(scene.dir / "img"));
               }});
  // --- Places in the template's file ---
  // Every finding names its line and column and shows a piece of its line: a template of
  // one line of 50,000 mistakes (350 kB) finds each place without reading the line again.
  r.push_back({.name = "check_of_one_template_line_of_50000_mistakes_shows_each_place",
               .files = {{"t.txt", [] {
                            std::string t = "{";
                            for (int i = 0; i < 50000; ++i) t += "'bad', ";
                            return t + "'$x'}\n";
                          }}},
               .args = {"check", "t.txt"},
               .status = 1,
               .message = "",
               // 0.2 s; 40 s when each place counted the lines before it.
               .cpu_seconds = kSanitized ? 30 : 10,
               .check = [](Scene &, const ht_test::Outcome &o) {
                 EXPECT_EQ(occurrences(o.out, "the tag 'bad' could not be interpreted"), 50000u);
                 EXPECT_NE(o.out.find("t.txt:1:349995: {50000}: the tag 'bad' could not be interpreted (missing $?)\n"
                                      "    ... 'bad', 'bad', 'bad', 'bad', 'bad', 'bad', 'bad', 'bad', '$x'}\n"
                                      "                                                         ^\n"),
                           std::string::npos);
               }});
  // --- Test results: what a failing test wrote, kept within the budget ---
  // GoogleTest writes a <failure> per failed assertion: a loop of them, 200,000 of one
  // test, keeps the first thousand in its text and says so.
  const auto many_failures = [] {
    std::string xml = "<testsuite name='s'><testcase name='loop'>";
    for (int i = 0; i < 200000; ++i) xml += "<failure message='m'>a.cc:1: x</failure>";
    return xml + "</testcase></testsuite>\n";
  };
  r.push_back({.name = "junit_200000_failures_of_one_test",
               .files = {{"r.xml", many_failures}},
               .args = {"tests", "r.xml", "-o", "page.html"},
               .status = 0,
               .message = "",
               .cpu_seconds = 20,
               .memory_kib = results_budget_kib(200000 * 40),
               .check = [](Scene &scene, const ht_test::Outcome &) {
                 const std::string page = scene.read("page.html");
                 EXPECT_NE(page.find("a.cc:1: x\n(and more, not kept)</pre>"), std::string::npos);
               }});
  // A failing test whose message says nothing and whose output is one line of 8 MB of
  // "x.c:" with no line number: the lines that say why are looked for in time of the
  // output's length, and the reason is that line, cut at 300 bytes.
  const auto long_output = [] {
    std::string xml = "<testsuite name='s'><testcase name='t'><failure message=''/><system-out>";
    for (int i = 0; i < 2'000'000; ++i) xml += "x.c:";
    return xml + "</system-out></testcase></testsuite>\n";
  };
  r.push_back({.name = "junit_failing_test_with_8_mb_of_output_on_one_line",
               .files = {{"r.xml", long_output}},
               .args = {"tests", "r.xml", "-o", "page.html", "--fail-on", "failed"},
               .status = 3,
               .message = "html-table: --fail-on failed: 1 test failed\n",
               .cpu_seconds = 20,
               .memory_kib = results_budget_kib(8'000'100),
               .check = [](Scene &scene, const ht_test::Outcome &) {
                 const std::string page = scene.read("page.html");
                 EXPECT_NE(page.find("failed: x.c:x.c:"), std::string::npos);
                 EXPECT_NE(page.find("x.c:...</font>"), std::string::npos);
               }});
  // --slowest of as many as there are tests, 100,000 in one suite: each listed test's
  // row is numbered from its suite's rows counted once, not counted again for each.
  const auto one_suite = [] {
    std::string xml = "<testsuite name='s'>";
    // Names of 150 bytes, that the file's size may hold what the page keeps of them.
    const std::string pad(150, 'x');
    for (int i = 0; i < 100000; ++i)
      xml += "<testcase name='t" + std::to_string(i) + pad + "' time='" + std::to_string(i % 7 + 1) + "'/>";
    return xml + "</testsuite>\n";
  };
  r.push_back({.name = "junit_slowest_of_100000_tests_of_one_suite",
               .files = {{"r.xml", one_suite}},
               .args = {"tests", "r.xml", "--slowest", "999999", "-o", "page.html"},
               .status = 0,
               .message = "",
               .cpu_seconds = 20,
               .check = [](Scene &scene, const ht_test::Outcome &) {
                 const std::string page = scene.read("page.html");
                 EXPECT_NE(page.find("<td align=right>7.000</td><td>s \u203A t6" + std::string(150, 'x') + "</td><td>passed</td>"),
                           std::string::npos);
               }});
  // --- Changed-line coverage: a diff and a baseline ---
  // A hunk that says it holds 2^47 lines, and a diff that ends after two of them: an error
  // at its last line, nothing reserved for the lines it claims, nothing written.
  r.push_back({.name = "diff_hunk_claiming_more_lines_than_it_has",
               .files = {{"t.info", "SF:/p/a.c\nDA:1,1\nend_of_record\n"},
                         {"c.diff", "--- a/a.c\n+++ b/a.c\n@@ -1,140737488355327 +1,140737488355327 @@\n-a\n+b\n"}},
               .args = {"coverage", "t.info", "--diff", "c.diff", "-o", "site/index.html"},
               .status = 2,
               .message = "html-table: c.diff:5: the hunk of line 3 (-1,140737488355327 +1,140737488355327) ends at "
                          "the end of the diff after 1 of its old and 1 of its new lines\n",
               .cpu_seconds = 5,
               .memory_kib = 1 << 20,
               .check = [](Scene &scene, const ht_test::Outcome &) { EXPECT_FALSE(fs::exists(scene.dir / "site")); }});
  // 100,000 hunks in one file whose 20,000 functions all start on its first line: each
  // line's old line found by a search, and the body shared by the functions looked at
  // once, not once for each.
  const auto many_hunks = [] {
    std::string d = "--- a/a.c\n+++ b/a.c\n";
    for (int k = 0; k < 100'000; ++k) {
      const std::string line = std::to_string(2 * k + 2);
      d += "@@ -" + line + " +" + line + " @@\n-x\n+y\n";
    }
    return d;
  };
  const auto many_lines = [](const char *sf) {
    return [sf] {
      std::string t = std::string("SF:") + sf + "\n";
      for (int k = 0; k < 20'000; ++k) t += "FN:1,f" + std::to_string(k) + "\nFNDA:1,f" + std::to_string(k) + "\n";
      for (int k = 1; k <= 200'001; ++k) t += "DA:" + std::to_string(k) + "," + std::to_string(k % 3) + "\n";
      return t + "end_of_record\n";
    };
  };
  r.push_back({.name = "diff_of_100000_hunks_and_20000_functions_on_one_line",
               .files = {{"base.info", many_lines("/b/a.c")}, {"cur.info", many_lines("/c/a.c")}, {"c.diff", many_hunks}},
               .args = {"coverage", "cur.info", "--baseline", "base.info", "--diff", "c.diff", "--summary", "-o", "-"},
               .status = 0,
               .message = "  changed....: 66.6% (66667 of 100000 new lines)\n"
                          "  categories.: lines UNC 33333, UBC 33334, GNC 66667, CBC 66667, DUB 33333, DCB 66667; "
                          "functions GNC 20000\n",
               .cpu_seconds = 60});
  // 5,000 files of one name in folders whose names the baseline's do not share: none
  // paired (no tail longer than the name is shared, and the name by all), each found so
  // without a scan of all the others, and the diff's path "x.c" one warning for each side.
  const auto same_names = [](const char *root) {
    return [root] {
      std::string t;
      for (int k = 0; k < 5'000; ++k) {
        t += std::string("SF:") + root + std::to_string(k) + "/x.c\n";
        for (int l = 1; l <= 60; ++l) t += "DA:" + std::to_string(l) + ",1\n";
        t += "end_of_record\n";
      }
      return t;
    };
  };
  r.push_back({.name = "baseline_and_current_of_5000_files_of_one_name",
               .files = {{"base.info", same_names("/b/e")}, {"cur.info", same_names("/c/d")},
                         {"c.diff", "--- x.c\n+++ x.c\n@@ -1 +1 @@\n-a\n+b\n"}},
               .args = {"coverage", "cur.info", "--baseline", "base.info", "--diff", "c.diff", "--summary", "-o", "-"},
               .status = 0,
               .message = "html-table: warning: c.diff:1: +++ 'x.c' matches 5000 source files of the current "
                          "tracefiles: it is left out\n"
                          "html-table: warning: c.diff:1: --- 'x.c' matches 5000 source files of the baseline: it is "
                          "left out\n",
               .cpu_seconds = 20,
               .check = [](Scene &, const ht_test::Outcome &o) {
                 EXPECT_NE(o.err.find("  categories.: lines GIC 300000, ECB 300000\n"), std::string::npos) << o.err;
               }});
  return r;
}

// Carries no state of its own; what one run needs lives in the test's local variables, so the rows
// do not affect each other.
class HostileInput : public ::testing::TestWithParam<Row> {};

TEST_P(HostileInput, is_refused_or_handled) {
  const Row &row = GetParam();
  if (row.needs_memory_limit && kSanitized) GTEST_SKIP() << "AddressSanitizer cannot run under ulimit -v";

  std::string pattern = (fs::temp_directory_path() / "hostile_test.XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  Scene scene{fs::path(pattern) / "work"};
  const fs::path io = fs::path(pattern) / "io";
  fs::create_directory(scene.dir);
  fs::create_directory(io);
  for (const RowFile &file : row.files) scene.write(file.name, file.make ? file.make() : file.bytes);
  if (row.setup) row.setup(scene);
  if (!::testing::Test::HasFatalFailure()) {
    // The limits go on through a shell, which then becomes the command.
    std::string limits;
    if (row.cpu_seconds > 0) limits += "ulimit -t " + std::to_string(row.cpu_seconds) + "; ";
    if (row.memory_kib > 0 && !kSanitized) limits += "ulimit -v " + std::to_string(row.memory_kib) + "; ";
    if (row.file_blocks > 0) limits += "ulimit -f " + std::to_string(row.file_blocks) + "; ";
    std::vector<std::string> args{"-c", limits + "exec \"$0\" \"$@\" " + row.redirect, HT_CLI_PATH};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const ht_test::Outcome out = ht_test::run_program(
        "/bin/sh", args, scene.dir, io, row.stdin_file.empty() ? fs::path() : scene.dir / row.stdin_file, row.env);

    EXPECT_EQ(out.status, row.status) << out.err;
    if (row.message.empty())
      EXPECT_EQ(out.err, "");
    else
      EXPECT_NE(out.err.find(row.message), std::string::npos) << out.err;
    for (const char *never : {"bad_alloc", "terminate called", "runtime error", "Sanitizer"})
      EXPECT_EQ(out.err.find(never), std::string::npos) << out.err;
    for (const auto &entry : fs::recursive_directory_iterator(scene.dir))
      EXPECT_FALSE(entry.path().filename().string().starts_with(".html-table."))
          << "left behind: " << entry.path();
    if (row.check) row.check(scene, out);
  }
  if (scene.fd >= 0) close(scene.fd);
  fs::remove_all(pattern);
}

// The names of the rows replace GoogleTest's numbers, so one row can be run with a filter such as
// Table/HostileInput.is_refused_or_handled/junit_malformed.
INSTANTIATE_TEST_SUITE_P(Table, HostileInput, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row> &info) { return info.param.name; });

} // namespace
