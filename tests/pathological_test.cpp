// Pathological inputs: very many elements, a huge loop, huge texts and tags, random
// bytes given to the command, and a long run of calls in one process. Each case checks
// its result; the timings it prints (size x and 2x) are figures, not checks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <ostream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "support/command_run.h"
#include "support/plugin_cases.h"
#include "vorlan/allocator.h"
#include "vorlan/array.h"
#include "vorlan/functions.h"
#include "vorlan/notation.h"


namespace {

namespace fs = std::filesystem;
using ht_test::PluginRun;
using ht_test::run_plugin;

// The sizes of the slowest cases (the loop, the huge texts, the many calls) are cut under
// the sanitizer so that the asan run stays affordable.
#ifdef HT_UNDER_SANITIZER
constexpr std::size_t SCALE = 10;
#else
// Used as a divisor: 1 keeps the 1000000 loop elements, while 10 cuts them to 100000.
constexpr std::size_t SCALE = 1;
#endif

// The frame written around the cells when no options are given. A call that ends in an error does
// not reach the closing part.
const std::string OPEN = "<table >\n <tr> ";
const std::string CLOSE = " </tr> \n</table>\n";

// One cell as the plug-in writes it. The blank stands before the tag and none follows it, so cells
// can be joined directly: cell("a") gives " <td > a </td>".
std::string cell(std::string_view content) {
  return " <td > " + std::string(content) + " </td>";
}

using Clock = std::chrono::steady_clock;

// The clock is steady, so a change of the system time cannot distort the difference.
double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs `once` (which checks its result and returns the seconds of the part measured)
// three times at size x and at 2x, and prints the ratio of the best times.
void time_doubling(const char *name, std::size_t x, const std::function<double(std::size_t)> &once) {
  double best[2] = {0, 0};
  for (int k = 0; k < 2; ++k)
    for (int repeat = 0; repeat < 3; ++repeat) {
      // The shift gives x for k = 0 and 2x for k = 1, for example 100000 and then 200000.
      const double t = once(x << k);
      // The first repeat has to set the value, because the initial 0 would be below any measured
      // time.
      if (repeat == 0 || t < best[k]) best[k] = t;
    }
  // A ratio near 2 means that time grows in step with the size, one near 4 that it grows with the
  // square.
  std::cout << "[ time ] " << name << ": x = " << x << ": " << best[0] << " s, 2x: " << best[1]
            << " s, ratio " << best[1] / best[0] << "\n";
}

// The plug-in called on data and template; `seconds` receives the call's time.
PluginRun call(const vxArray *data, const vxArray *format, double &seconds) {
  // No options are passed, so the table tag stays bare, as OPEN expects.
  const vxArray *in[] = {data, format};
  // The clock covers the plug-in call alone; building the inputs and the expected text stays
  // outside it.
  const Clock::time_point start = Clock::now();
  PluginRun run = run_plugin(in);
  seconds = seconds_since(start);
  return run;
}

TEST(Pathological, template_of_100000_top_level_elements_writes_every_cell) {
  time_doubling("top-level elements", 100000, [](std::size_t n) {
    vorlan::ArrayPtr format = vorlan::make_cell({1, n});
    for (std::size_t i = 0; i < n; ++i) vorlan::set_cell(format.get(), i, vorlan::make_string("$a"));
    vorlan::ArrayPtr data = vorlan::make_struct({1, 1});
    double seconds = 0;
    const PluginRun run = call(data.get(), format.get(), seconds);
    ht_test::expect_clean_call(run, "top-level elements");
    std::string expected = OPEN;
    for (std::size_t i = 0; i < n; ++i) expected += cell("a");
    expected += CLOSE;
    // A wrong size is reported as two short numbers. The texts are compared inside EXPECT_TRUE,
    // since EXPECT_EQ would print both in full on a mismatch.
    EXPECT_EQ(run.html.size(), expected.size());
    EXPECT_TRUE(run.html == expected);
    EXPECT_EQ(run.console, "");
    return seconds;
  });
}

TEST(Pathological, foreach_over_1000000_elements_counts_every_one) {
  time_doubling("ForEach elements", 1000000 / SCALE, [](std::size_t n) {
    vorlan::ArrayPtr data = vorlan::make_struct({1, 1});
    // The structs have no fields, because the loop needs only their count: '@1' writes the number
    // of the current element, counted from 1.
    vorlan::set_field(data.get(), 0, "items", vorlan::make_struct({1, n}));
    vorlan::ArrayPtr format = vorlan::parse_notation("{{'ForEach', '#items', '@1'}}");
    double seconds = 0;
    const PluginRun run = call(data.get(), format.get(), seconds);
    ht_test::expect_clean_call(run, "ForEach");
    std::string expected = OPEN;
    for (std::size_t i = 1; i <= n; ++i) expected += cell(std::to_string(i));
    expected += CLOSE;
    EXPECT_EQ(run.html.size(), expected.size());
    EXPECT_TRUE(run.html == expected);
    EXPECT_EQ(run.console, "");
    return seconds;
  });
}

struct TextCase {
  const char *name;
  bool in_data; // the text is a data field read by '#t', else a '$' element
};

// GoogleTest finds this function by its name and argument type and uses it to show the parameter,
// in place of the raw bytes of the struct.
void PrintTo(const TextCase &c, std::ostream *out) { *out << c.name; }

class HugeText : public ::testing::TestWithParam<TextCase> {};

TEST_P(HugeText, text_of_100_MB_comes_out_whole) {
  const TextCase &c = GetParam();
  // 100u << 20 is 104857600 bytes, and the doubled run takes twice that, so both the input and the
  // expected text need room for 200 MiB.
  time_doubling(c.name, (100u << 20) / SCALE, [&](std::size_t n) {
    const std::string text(n, 'a');
    vorlan::ArrayPtr data = vorlan::make_struct({1, 1});
    vorlan::ArrayPtr format = vorlan::make_cell({1, 1});
    if (c.in_data) {
      vorlan::set_field(data.get(), 0, "t", vorlan::make_string(text));
      vorlan::set_cell(format.get(), 0, vorlan::make_string("#t"));
    } else {
      // The '$' marks the element as text and is not written, so the expected cell holds only the
      // n letters.
      vorlan::set_cell(format.get(), 0, vorlan::make_string(std::string("$").append(text)));
    }
    double seconds = 0;
    const PluginRun run = call(data.get(), format.get(), seconds);
    ht_test::expect_clean_call(run, c.name);
    const std::string expected = OPEN + cell(text) + CLOSE;
    EXPECT_EQ(run.html.size(), expected.size());
    EXPECT_TRUE(run.html == expected);
    EXPECT_EQ(run.console, "");
    return seconds;
  });
}

INSTANTIATE_TEST_SUITE_P(Pathological, HugeText,
                         ::testing::Values(TextCase{"dollar_element", false},
                                           TextCase{"data_field", true}),
                         [](const ::testing::TestParamInfo<TextCase> &info) {
                           // GoogleTest accepts only letters, digits and underscores here, so the
                           // case names have to keep to them.
                           return std::string(info.param.name);
                         });

TEST(Pathological, uninterpretable_tag_of_1_MB_is_reported_cut_to_the_message_buffer) {
  time_doubling("1 MB tag", 1u << 20, [](std::size_t n) {
    vorlan::ArrayPtr format = vorlan::make_cell({1, 2});
    // A good element comes before the bad one, so that there is output which the error must not
    // spoil.
    vorlan::set_cell(format.get(), 0, vorlan::make_string("$before"));
    vorlan::set_cell(format.get(), 1, vorlan::make_string(std::string("?").append(n, 'q')));
    vorlan::ArrayPtr data = vorlan::make_struct({1, 1});
    double seconds = 0;
    const PluginRun run = call(data.get(), format.get(), seconds);
    ht_test::expect_clean_call(run, "1 MB tag");
    // Either text may be the shorter one: the table may stop before the end of the first cell or
    // run on past it, but it must not differ from the expected start.
    EXPECT_TRUE((OPEN + cell("before")).starts_with(run.html) ||
                run.html.starts_with(OPEN + cell("before")))
        << run.html;
    EXPECT_FALSE(run.html.ends_with("</table>\n"));
    const std::size_t at = run.console.find("The tag '?qqq");
    EXPECT_NE(at, std::string::npos) << run.console.substr(0, 300);
    // The offsets below count from the place found, so they mean nothing when the text is missing.
    if (at == std::string::npos) return seconds;
    // The message was formatted into 2048 characters: the tag's text is cut before
    // its end, and nothing near its length reaches the console.
    std::size_t run_of_q = 0;
    // "The tag '?" is 10 characters long, so at + 10 is the first q.
    while (at + 10 + run_of_q < run.console.size() && run.console[at + 10 + run_of_q] == 'q')
      ++run_of_q;
    // Over 1000 letters show that the tag fills much of the message, and fewer than 2048 that the
    // buffer cut it.
    EXPECT_GT(run_of_q, 1000u);
    EXPECT_LT(run_of_q, 2048u);
    // These words follow the tag in the message, so the cut has to remove them.
    EXPECT_EQ(run.console.find("could not be interpreted"), std::string::npos);
    // This bounds the whole report, including what is printed around the message, far below the 1
    // MiB of the tag.
    EXPECT_LT(run.console.size(), 16384u);
    return seconds;
  });
}

// --- Random bytes given to the command ---------------------------------------------

using ht_test::Outcome;
using ht_test::slurp;

void spit(const fs::path &path, const std::string &bytes) {
  // The temporary stream is closed at the end of the statement, so the bytes are in the file
  // before the command starts.
  std::ofstream(path, std::ios::binary) << bytes;
}

Outcome run_command(const std::vector<std::string> &args, const fs::path &dir) {
  return ht_test::run_program(HT_CLI_PATH, args, dir, dir);
}

struct RandomCase {
  const char *name;
  const char *file;   // the random file's name (its suffix picks the reader)
  const char *option; // the option that names it; nullptr: it is the template
};

void PrintTo(const RandomCase &c, std::ostream *out) { *out << c.name; }

class RandomBytes : public ::testing::TestWithParam<RandomCase> {
protected:
  void SetUp() override {
    // The process id and the case name keep apart the directories of test processes running at the
    // same time.
    dir_ = fs::temp_directory_path() /
           ("ht_random_" + std::to_string(getpid()) + "_" + GetParam().name);
    fs::create_directories(dir_);
    // A well-formed template, so that a failure in the data and options cases comes from the
    // random file. The template case does not use it.
    spit(dir_ / "template.vl", "{'$a', '\\n'}");
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_P(RandomBytes, ten_MB_of_random_bytes_exit_2_with_a_file_line_column_report) {
  const RandomCase &c = GetParam();
  time_doubling(c.name, 10u << 20, [&](std::size_t n) {
    // The size is the seed, and the standard fixes the generator's output, so each run of a size
    // gets the same bytes.
    std::mt19937_64 random(n);
    std::string bytes(n, '\0');
    // The low 8 bits of each draw give any value from 0 to 255, including null bytes and line
    // breaks.
    for (char &b : bytes) b = static_cast<char>(random() & 0xff);
    const fs::path file = dir_ / c.file;
    spit(file, bytes);
    std::vector<std::string> args{"render"};
    // Without an option the random file takes the place of the template: "render FILE" instead of
    // "render template.vl --data FILE".
    if (c.option == nullptr) {
      args.push_back(file.string());
    } else {
      args.push_back((dir_ / "template.vl").string());
      args.push_back(c.option);
      args.push_back(file.string());
    }
    // The time includes starting the process, but not making or writing the bytes.
    const Clock::time_point start = Clock::now();
    const Outcome outcome = run_command(args, dir_);
    const double seconds = seconds_since(start);
    EXPECT_EQ(outcome.status, 2) << outcome.err;
    // regex_match has to cover all of the error output, so a second line or a missing line break
    // at the end fails the test.
    const std::regex report("html-table: " + file.string() + ":[0-9]+:[0-9]+: [^\n]+\n");
    EXPECT_TRUE(std::regex_match(outcome.err, report)) << outcome.err.substr(0, 500);
    return seconds;
  });
}

INSTANTIATE_TEST_SUITE_P(
    Pathological, RandomBytes,
    ::testing::Values(RandomCase{"template", "random.vl", nullptr},
                      RandomCase{"data", "random.vl", "--data"},
                      RandomCase{"json_data", "random.json", "--data"},
                      RandomCase{"options", "random.vl", "--options"}),
    [](const ::testing::TestParamInfo<RandomCase> &info) { return std::string(info.param.name); });

// --- Many calls in one process ---------------------------------------------------------

struct Call {
  const char *name;
  const char *data;
  const char *format;
  // With nullptr the call gets two inputs instead of three.
  const char *options;
};

// Successes, template errors, failed checks and host operator calls, in turn.
const Call MIXED_CALLS[] = {
    {"table", "struct('items', struct('n', {1, 2, 3}))",
     "{'$head', {'Cat', '$a', 7}, '\\n', {'ForEach', '#items', '#n', {'&in_covratios', '#n', 4}, '\\n'}}",
     "struct('table', 'border=1', 'textSize', 2)"},
    {"template_error", "struct('n', 1)", "{'$x', {'Cat', '#n', '#missing'}}", nullptr},
    {"failed_check", "struct()", "{'$x', {'ForN', 1}}", nullptr},
    {"host_operators", "struct('v', [1 4 2 8])",
     "{{'&max', {'%', '#v', 0.5, '*'}}, {'If', {'%', '#v', 3, '>'}, '$big', 'Else', '$small'}}",
     nullptr},
    {"options_failing_their_check", "struct()", "{'$x'}", "struct('table', 5)"},
};

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  // The text after the 6 characters of "VmRSS:" is blanks, a number and a unit; stol skips the
  // blanks and stops at the unit. Without such a line the result is -1.
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return -1;
}

TEST(Pathological, many_mixed_calls_give_the_first_result_each_time_and_keep_memory_flat) {
  const std::size_t calls = 100000 / SCALE;
  // Resident memory is first taken after a tenth of the calls, 10000 of 100000, so that growth
  // while the process settles is not counted.
  const std::size_t warm_up = calls / 10;
  struct Prepared {
    std::vector<vorlan::ArrayPtr> inputs;
    // Plain pointers to the arrays that inputs owns, valid only as long as it keeps them. Moving a
    // Prepared moves the vectors but leaves the arrays where they are.
    std::vector<const vxArray *> handles;
    std::string html, console;
    // Arrays that the host took back after the first call. The number need not be 0, but each
    // repeat has to give the same one.
    std::size_t arrays = 0;
  };
  std::vector<Prepared> prepared;
  for (const Call &c : MIXED_CALLS) {
    Prepared p;
    p.inputs.push_back(vorlan::parse_notation(c.data));
    p.inputs.push_back(vorlan::parse_notation(c.format));
    if (c.options != nullptr) p.inputs.push_back(vorlan::parse_notation(c.options));
    p.handles = ht_test::handles(p.inputs);
    // This first call sets the reference for the later calls of its kind, including those that end
    // in an error.
    const PluginRun first = run_plugin(p.handles);
    p.html = first.html;
    p.console = first.console;
    p.arrays = first.result.reclaimed.arrays;
    prepared.push_back(std::move(p));
  }
  vorlan::clear_construct_errors();

  const vorlan::AllocatorStats start = vorlan::allocator_stats();
  long rss_after_warm_up = 0;
  std::size_t mismatches = 0;
  for (std::size_t k = 0; k < calls; ++k) {
    // The kinds take turns, so that each call follows one of another kind: with five of them, call
    // 7 uses entry 2.
    Prepared &p = prepared[k % prepared.size()];
    const PluginRun run = run_plugin(p.handles);
    // The host keeps a record of each failed check; that is its memory, not the plug-in's.
    vorlan::clear_construct_errors();
    const bool same = run.html == p.html && run.console == p.console && run.block_change == 0 &&
                      !run.result.host_error && run.result.reclaimed.blocks == 0 &&
                      run.result.reclaimed.arrays == p.arrays;
    // The count goes up for each call that differs, because && reaches it only when same is false;
    // just the first three are printed.
    if (!same && ++mismatches <= 3)
      ADD_FAILURE() << "call " << k << " (" << MIXED_CALLS[k % prepared.size()].name
                    << ") differs from the first of its kind:\n"
                    << run.html << "\n" << run.console;
    if (k + 1 == warm_up) rss_after_warm_up = resident_kib();
  }
  const vorlan::AllocatorStats end = vorlan::allocator_stats();
  const long rss_end = resident_kib();
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(end.live_blocks, start.live_blocks);
  EXPECT_EQ(end.live_bytes, start.live_bytes);
  // Equal live counts would prove nothing if the allocator had not been used at all, so the total
  // has to rise.
  EXPECT_GT(end.allocations, start.allocations);
#ifndef HT_UNDER_SANITIZER
  // Under ASan, freed blocks wait in its quarantine, so resident memory grows anyway.
  EXPECT_LE(rss_end - rss_after_warm_up, 2048) << "resident memory grew by "
                                               << rss_end - rss_after_warm_up << " KiB";
#endif
  std::cout << "[ memory ] " << calls << " calls: utility blocks " << start.live_blocks << " -> "
            << end.live_blocks << ", bytes " << start.live_bytes << " -> " << end.live_bytes
            << ", allocations " << end.allocations - start.allocations << ", VmRSS "
            << rss_after_warm_up << " KiB after " << warm_up << " calls, " << rss_end
            << " KiB at the end\n";
  // Recorded in the sanitizer build too, where the growth is not checked.
  RecordProperty("rss_growth_kib", static_cast<int>(rss_end - rss_after_warm_up));
}

} // namespace
