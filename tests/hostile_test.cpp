// Hostile inputs for the html-table command: files that someone else wrote, crafted to
// take the machine's memory, to make the command lose or replace a file, to change a
// number, or to pass a failure off as success. One table; each row is one run of the
// command in a fresh folder, with the exit status and a piece of the message it must
// give, and, where the fault was a runaway, a bound on CPU time or memory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "support/command_run.h"
#include "vorlan/array.h"
#include "readers/json.h"
#include "vorlan/notation.h"

namespace {

namespace fs = std::filesystem;

#ifdef HT_UNDER_SANITIZER
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The folder a row runs in, and what its setup leaves for its check.
struct Scene {
  fs::path dir;
  int fd = -1; // a descriptor the setup opened (the reading end of a FIFO, a socket)

  void write(const std::string &name, const std::string &bytes) const {
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  std::string read(const std::string &name) const { return ht_test::slurp(dir / name); }
};

struct Row {
  std::string name;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> args;
  std::vector<std::string> env = {}; // variables set for the run, NAME=value
  int status;
  std::string message;          // a piece of standard error ("" when it must be empty)
  int cpu_seconds = 0;          // ulimit -t, when the fault was a runaway in time
  long memory_kib = 0;          // ulimit -v, when it was a runaway in memory (not under ASan)
  int file_blocks = 0;          // ulimit -f, in 512-byte blocks
  bool needs_memory_limit = false; // the row means nothing without memory_kib
  std::function<void(Scene &)> setup = nullptr;
  std::function<void(Scene &, const ht_test::Outcome &)> check = nullptr;
  std::string stdin_file = ""; // a file of the folder on standard input (else /dev/null)
  std::string redirect = "";   // redirections of the command's shell, such as ">/dev/full"
};

void PrintTo(const Row &row, std::ostream *os) { *os << row.name; }

const std::string TEMPLATE = "{{'#a'}}";
const std::string DATA = "struct('a', 1)";
const std::string TABLE = "<table >\n <tr>  <td > 1 </td> </tr> \n</table>\n";

// A JSON array of `n` objects with one distinct key each.
std::string distinct_key_objects(int n) {
  std::string json = "[";
  for (int i = 0; i < n; ++i) json += (i ? ",{\"k" : "{\"k") + std::to_string(i) + "\":1}";
  return json + "]\n";
}

// struct() with `n` fields.
std::string wide_struct(int n) {
  std::string text = "struct(";
  for (int i = 0; i < n; ++i) text += (i ? ", 'f" : "'f") + std::to_string(i) + "', 1";
  return text + ")\n";
}

// Checks that field "a" of the data file reads back as `notation`.
std::function<void(Scene &, const ht_test::Outcome &)> data_field_is(std::string file, std::string notation) {
  return [file, notation](Scene &scene, const ht_test::Outcome &) {
    const std::string text = scene.read(file);
    const vorlan::ArrayPtr data =
        file.ends_with(".json") ? vorlan::parse_json(text, file) : vorlan::parse_notation(text, file);
    EXPECT_EQ(vorlan::to_notation(vorlan::field(data.get(), 0, "a")), notation);
  };
}

// The classic "billion laughs": ten levels of ten entities each, 10^9 "lol"s expanded.
std::string billion_laughs() {
  std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n";
  for (int level = 1; level <= 9; ++level) {
    const std::string below = level == 1 ? "lol" : "lol" + std::to_string(level - 1);
    xml += " <!ENTITY lol" + std::to_string(level) + " \"";
    for (int i = 0; i < 10; ++i) xml += "&" + below + ";";
    xml += "\">\n";
  }
  return xml + "]>\n<testsuites name=\"&lol9;\"/>\n";
}

// `n` test suites, each inside the one before.
std::string nested_suites(int n) {
  std::string xml;
  for (int i = 0; i < n; ++i) xml += "<testsuite>";
  return xml;
}

// A tracefile of `files` source files, each `depth` folders down a path of its own
// (the first folder tells them apart, the others are `folder`), and beside them, when
// `beside`, a file at the top.
std::string deep_tracefile(int files, int depth, const std::string &folder, bool beside) {
  std::string text;
  for (int f = 0; f < files; ++f) {
    text += "SF:/d" + std::to_string(f);
    for (int i = 1; i < depth; ++i) text += "/" + folder;
    text += "/f.c\nDA:1,1\nend_of_record\n";
  }
  if (beside) text += "SF:/y.c\nDA:1,1\nend_of_record\n";
  return text;
}

// One record of `bytes` or more: `line` again and again, then `step` + 1 ... for a
// number that grows with each.
std::string long_record(std::size_t bytes, const std::string &line) {
  std::string text = "SF:/p/a.c\n";
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    // Every '#' of the line is the line's number.
    for (std::size_t at = 0, next = 0; at <= line.size(); at = next + 1) {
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
      if (!entry.is_regular_file()) continue;
      const std::string html = ht_test::slurp(entry.path());
      if (!secret.empty()) {
        EXPECT_EQ(html.find(secret), std::string::npos) << entry.path();
      }
      if (entry.path().parent_path().filename() != "files") continue;
      ++found;
      EXPECT_NE(html.find("id=\"refobj1\""), std::string::npos) << entry.path();
      // Every source cell empty.
      const auto count = [&html](const std::string &piece) {
        std::size_t n = 0;
        for (std::size_t at = html.find(piece); at != std::string::npos; at = html.find(piece, at + 1)) ++n;
        return n;
      };
      EXPECT_EQ(count("<pre style=\"margin:0\">"), count("<pre style=\"margin:0\"></pre>")) << entry.path();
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
               .files = {{"t.txt", TEMPLATE}, {"d.txt", DATA}, {"o.json", "{\"imageDir\": \"a\\u0000b\"}"}},
               .args = {"render", "t.txt", "--data", "d.txt", "--options", "o.json", "--page", "--output", "p.html"},
               .status = 2,
               .message = "html-table: the page was written, but not its images: imageDir 'a\\x00b' holds a NUL "
                          "byte, which no file name can\n"});
  r.push_back({.name = "image_dir_through_a_link_out_of_the_page_folder",
               .files = {{"t.txt", TEMPLATE}, {"d.txt", DATA}, {"o.txt", "struct('imageDir', 'img')"}},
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
               .files = {{"t.txt", TEMPLATE}, {"d.txt", DATA}},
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
                         {"r.xml", "<testsuite><testcase name=\"" + std::string(64 << 20, 'x') + "\"/></testsuite>"}},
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
               .files = {{"names.info", long_record(30'000'000, "FN:#,f#\n")}},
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
  const std::string names = long_record(5'000'000, "FN:#,f#\n");
  r.push_back({.name = "file_page_of_distinct_function_names_in_one_record",
               .files = {{"names.info", names}},
               .args = {"coverage", "names.info", "--output", "site/index.html", "--no-source"},
               .status = 0,
               .message = "",
               .cpu_seconds = 60,
               .memory_kib = static_cast<long>(8 * names.size() / 1024 + (64 << 10)),
               .check = [](Scene &scene, const ht_test::Outcome &) {
                 // Its last rows: the last function's line, and the table's end.
                 const fs::path page = scene.dir / "site" / "files" / "00001-a.c.html";
                 std::ifstream in(page, std::ios::binary);
                 in.seekg(-4096, std::ios::end);
                 const std::string end((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                 EXPECT_NE(end.find("<a id=\"refobj290122\"></a>290122"), std::string::npos) << end;
                 EXPECT_TRUE(end.ends_with("</tr> \n</table>\n</body>\n</html>\n")) << end;
               }});
  // A page in slices that cannot be written whole leaves none of it.
  r.push_back({.name = "file_page_in_slices_over_the_file_size_limit",
               .files = {{"names.info", long_record(200'000, "FN:#,f#\n")}},
               .args = {"coverage", "names.info", "--output", "site/index.html", "--no-source"},
               .status = 2,
               .message = "html-table: site/.files.new/00001-a.c.html: File too large\n",
               .file_blocks = 2048,
               .check = [](Scene &scene, const ht_test::Outcome &) {
                 EXPECT_TRUE(fs::is_empty(scene.dir / "site"));
               }});
  r.push_back({.name = "tracefile_of_one_line_again_and_again_in_one_record",
               .files = {{"same.info", long_record(20'000'000, "DA:1,1\n")}},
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
               .message = "  element:    {1}{4}{2}, '#flag'\n  data:       data.items(2).flag, a 1x1 char array 'x'\n",
               .check = [](Scene &, const ht_test::Outcome &out) {
                 EXPECT_EQ(out.out, "<table >\n <tr>  <td > a </td> <td > yes </td> <td > 1 </td> <td > 1 </td> </tr>\n"
                                    " <tr>  <td > b </td>");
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
                 for ([[maybe_unused]] const auto &page : fs::directory_iterator(scene.dir / "site" / "files")) ++pages;
                 EXPECT_EQ(pages, 670u);
               }});
  return r;
}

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
  for (const auto &[name, bytes] : row.files) scene.write(name, bytes);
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

INSTANTIATE_TEST_SUITE_P(Table, HostileInput, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row> &info) { return info.param.name; });

} // namespace
