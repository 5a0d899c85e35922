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
#include <string>
#include <utility>
#include <vector>

#include "support/command_run.h"
#include "vorlan/array.h"
#include "vorlan/json.h"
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
  int status;
  std::string message;          // a piece of standard error ("" when it must be empty)
  int cpu_seconds = 0;          // ulimit -t, when the fault was a runaway in time
  long memory_kib = 0;          // ulimit -v, when it was a runaway in memory (not under ASan)
  int file_blocks = 0;          // ulimit -f, in 512-byte blocks
  bool needs_memory_limit = false; // the row means nothing without memory_kib
  std::function<void(Scene &)> setup = nullptr;
  std::function<void(Scene &, const ht_test::Outcome &)> check = nullptr;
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
    const std::size_t at = line.find('#');
    text += at == std::string::npos ? line : line.substr(0, at) + std::to_string(i) + line.substr(at + 1);
  }
  return text + "end_of_record\n";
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
               .args = {"coverage", "wide.info", "--output", "page.html"},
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
               .args = {"coverage", "names.info", "--output", "page.html"},
               .status = 0,
               .message = "",
               .cpu_seconds = 60,
               .memory_kib = 224 << 10});
  r.push_back({.name = "tracefile_of_one_line_again_and_again_in_one_record",
               .files = {{"same.info", long_record(20'000'000, "DA:1,1\n")}},
               .args = {"coverage", "same.info", "--output", "page.html"},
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
    std::vector<std::string> args{"-c", limits + "exec \"$0\" \"$@\"", HT_CLI_PATH};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const ht_test::Outcome out = ht_test::run_program("/bin/sh", args, scene.dir, io);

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
