// Reliability of html_table.so end to end: every allocation of a call made to fail in
// turn, the capacities of the nesting limits, and value notation and JSON nested past
// what their parsers take.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/plugin_cases.h"
#include "vorlan/allocator.h"
#include "vorlan/array.h"
#include "readers/json.h"
#include "vorlan/notation.h"

namespace {

using ht_test::handles;
using ht_test::PluginRun;
using ht_test::run_plugin;

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A call whose every allocation is made to fail in turn.
struct FaultCase {
  const char *name;
  std::vector<vorlan::ArrayPtr> (*inputs)();
  // Host arrays a fault-free run leaves to the host: results of host functions that
  // values keep.
  std::size_t arrays_left = 0;
  // Host arrays that a failed run may leave to the host beyond those of the fault-free
  // run: results of host functions held by values on the expression stack when the
  // failure unwinds past them.
  std::size_t extra_arrays = 0;
};

std::vector<vorlan::ArrayPtr> coverage_inputs() {
  const std::string dir = std::string(HT_SOURCE_DIR) + "/examples/coverage/";
  std::vector<vorlan::ArrayPtr> in;
  in.push_back(vorlan::parse_json(slurp(dir + "coverage.json"), "coverage.json"));
  in.push_back(vorlan::parse_notation(slurp(dir + "coverage.vl"), "coverage.vl"));
  in.push_back(vorlan::parse_notation(slurp(dir + "options.vl"), "options.vl"));
  return in;
}

std::vector<vorlan::ArrayPtr> template_error_inputs() {
  std::vector<vorlan::ArrayPtr> in;
  in.push_back(vorlan::parse_notation("struct('items', struct('n', {1, 2, 3}))"));
  // Cells, a Cat and a loop before the element that fails, so that the report has a
  // path and a data context to build.
  in.push_back(vorlan::parse_notation(
      "{'$head', {'Cat', '$a', 7, '$b'}, '\\n', "
      "{'ForEach', '#items', '#n', {'If', {'%', '#n', 2, '>'}, '#missing'}}}"));
  return in;
}

std::vector<vorlan::ArrayPtr> host_operator_inputs() {
  std::vector<vorlan::ArrayPtr> in;
  in.push_back(vorlan::parse_notation("struct('v', [1 4 2 8])"));
  in.push_back(vorlan::parse_notation(
      "{'$max', {'&max', {'%', '#v', 0.5, '*'}}, '\\n', "
      "'$sum', {'&sum', {'%', '#v', 1, '+', 2, '*'}}, {'&in_covratios', 3, 4}}"));
  return in;
}

struct FaultParam {
  const FaultCase *call;
  vorlan::FailMode mode;
};

const char *mode_name(vorlan::FailMode mode) {
  return mode == vorlan::FailMode::Once ? "once" : "from_then_on";
}

void PrintTo(const FaultParam &p, std::ostream *out) { *out << p.call->name << ", " << mode_name(p.mode); }

class AllocationFailure : public ::testing::TestWithParam<FaultParam> {};

const FaultCase FAULT_CASES[] = {
    {"example_coverage_report", coverage_inputs, 0, 0},
    {"call_ending_in_a_template_error", template_error_inputs, 0, 0},
    {"host_operator_functions_on_an_array", host_operator_inputs, 3, 1},
};

std::vector<FaultParam> fault_params() {
  std::vector<FaultParam> out;
  for (const FaultCase &c : FAULT_CASES) {
    out.push_back({&c, vorlan::FailMode::Once});
    out.push_back({&c, vorlan::FailMode::FromThenOn});
  }
  return out;
}

TEST_P(AllocationFailure, each_failed_allocation_ends_the_call_cleanly_with_a_prefix) {
  const FaultCase &c = *GetParam().call;
  const vorlan::FailMode mode = GetParam().mode;
  const std::vector<vorlan::ArrayPtr> inputs = c.inputs();
  const std::vector<const vxArray *> in = handles(inputs);

  const PluginRun reference = run_plugin(in);
  ht_test::expect_clean_call(reference, c.name, c.arrays_left);
  ASSERT_FALSE(reference.html.empty());
  const std::size_t reference_arrays = c.arrays_left;

  std::uint64_t points = 0;
  std::size_t most_arrays = 0;
  for (std::uint64_t n = 1;; ++n) {
    ASSERT_LT(n, 100000u) << c.name << ": allocation failures never ran out";
    const vorlan::AllocatorStats before = vorlan::allocator_stats();
    vorlan::fail_allocation(n, mode);
    const PluginRun run = run_plugin(in);
    vorlan::clear_allocation_failure();
    const vorlan::AllocatorStats after = vorlan::allocator_stats();
    const std::string at = std::string(c.name) + ", allocation " + std::to_string(n);

    if (after.failed == before.failed) {
      // Past the call's last allocation: the run is the fault-free one.
      EXPECT_EQ(run.html, reference.html) << at;
      EXPECT_EQ(run.console, reference.console) << at;
      points = n - 1;
      break;
    }
    EXPECT_FALSE(run.result.host_error) << at << ": " << run.result.error;
    ASSERT_EQ(run.result.outputs.size(), 1u) << at;
    EXPECT_NE(run.result.outputs[0], nullptr) << at;
    EXPECT_NE(run.console.find("failed assertion in "), std::string::npos)
        << at << ": console was\n" << run.console;
    EXPECT_TRUE(reference.html.starts_with(run.html))
        << at << ": the HTML is no prefix of the fault-free HTML:\n" << run.html;
    // A failure inside the report of a template error leaves the same partial table.
    if (reference.html.ends_with("</table>\n")) {
      EXPECT_LT(run.html.size(), reference.html.size()) << at << ": a failed call wrote the whole table";
    }
    EXPECT_EQ(run.result.reclaimed.blocks, 0u) << at << ": " << run.result.reclaimed.bytes << " bytes";
    EXPECT_EQ(run.block_change, 0) << at;
    EXPECT_EQ(after.live_blocks, before.live_blocks) << at;
    EXPECT_EQ(after.live_bytes, before.live_bytes) << at;
    EXPECT_LE(run.result.reclaimed.arrays, reference_arrays + c.extra_arrays) << at;
    most_arrays = std::max(most_arrays, run.result.reclaimed.arrays);
    EXPECT_EQ(run.result.reclaimed.bad_destroys, 0u) << at;

    const PluginRun again = run_plugin(in);
    ht_test::expect_clean_call(again, at + ", the next fault-free call", c.arrays_left);
    EXPECT_EQ(again.html, reference.html) << at << ": the next fault-free call differs";
    EXPECT_EQ(again.console, reference.console) << at << ": the next fault-free call differs";
    if (HasFailure()) break; // one broken allocation point says enough
  }
  EXPECT_GT(points, 0u);
  RecordProperty("allocation_points", static_cast<int>(points));
  std::cout << "[ K ] " << c.name << " (" << mode_name(mode) << "): " << points
            << " allocation points; host arrays reclaimed: " << reference_arrays
            << " fault-free, at most " << most_arrays << " after a failure\n";
}

INSTANTIATE_TEST_SUITE_P(
    Calls, AllocationFailure, ::testing::ValuesIn(fault_params()),
    [](const ::testing::TestParamInfo<AllocationFailure::ParamType> &info) {
      return std::string(info.param.call->name) + "_" + mode_name(info.param.mode);
    });

// --- Nesting limits ---------------------------------------------------------------

// A cell of a nested template: "1" stands for the number 1, anything else is text.
vorlan::ArrayPtr template_cell(const std::string &text) {
  return text == "1" ? vorlan::make_scalar(1) : vorlan::make_string(text);
}

// {HEAD..., {HEAD..., ... INNERMOST ..., TAIL...}, TAIL...} nested `depth` deep, built
// inside out through the C++ API so that no parser limit applies.
vorlan::ArrayPtr nested(std::size_t depth, const std::vector<std::string> &head,
                        const std::vector<std::string> &tail, const std::string &innermost) {
  vorlan::ArrayPtr inner = template_cell(innermost);
  for (std::size_t level = 0; level < depth; ++level) {
    vorlan::ArrayPtr construct = vorlan::make_cell({1, head.size() + 1 + tail.size()});
    std::size_t i = 0;
    for (const std::string &text : head) vorlan::set_cell(construct.get(), i++, template_cell(text));
    vorlan::set_cell(construct.get(), i++, std::move(inner));
    for (const std::string &text : tail) vorlan::set_cell(construct.get(), i++, template_cell(text));
    inner = std::move(construct);
  }
  vorlan::ArrayPtr top = vorlan::make_cell({1, 1});
  vorlan::set_cell(top.get(), 0, std::move(inner));
  return top;
}

// struct('a', struct('a', ... struct('a', 1))) `depth` levels of 'a'.
vorlan::ArrayPtr nested_data(std::size_t depth) {
  vorlan::ArrayPtr inner = vorlan::make_struct({1, 1});
  for (std::size_t level = 0; level < depth; ++level) {
    vorlan::ArrayPtr outer = vorlan::make_struct({1, 1});
    vorlan::set_field(outer.get(), 0, "a", std::move(inner));
    inner = std::move(outer);
  }
  return inner;
}

struct LimitCase {
  const char *name;
  std::vector<std::string> head; // the cells before the nested one
  std::vector<std::string> tail; // the cells after it
  std::size_t capacity;          // deepest nesting that runs
  const char *message;           // the template error one level deeper
  bool named_data = false;       // data nested as deep, for ForEach over '#a'
  const char *innermost = "$x";
};

// Nestings that the plug-in cannot take at its capacity on a 1 MiB stack (the
// *_small_stack programs): the deepest that fit there, measured, are in
// docs/reliability.md. They stay skipped there until the plug-in's frames shrink.
// Every construct that evaluates a nested cell, so that the deepest recursion of each
// runs (also on the 1 MiB stack of the *_small_stack programs).
const LimitCase LIMITS[] = {
    {"cat", {"Cat"}, {"$y"}, 511, "Constructs nested more than 511 deep"},
    {"if", {"If", "1"}, {}, 511, "Constructs nested more than 511 deep"},
    {"postfix_expression", {"%"}, {"1", "+"}, 511, "Constructs nested more than 511 deep",
     false, "1"},
    {"host_function_call", {"&max"}, {}, 511, "Constructs nested more than 511 deep", false, "1"},
    {"report_function_call", {"&in_tocentry"}, {"1", "1"}, 511,
     "Constructs nested more than 511 deep"},
    {"index", {"#v"}, {}, 511, "Constructs nested more than 511 deep", false, "1"},
    {"cellformat", {"CellFormat"}, {}, 511, "Constructs nested more than 511 deep"},
    {"foreach_over_the_context", {"ForEach", "#."}, {}, 99,
     "ForEach loops nested more than 99 deep"},
    {"foreach_over_named_fields", {"ForEach", "#a"}, {}, 63,
     "Named ForEach loops nested more than 63 deep", true},
    {"forn", {"ForN", "1"}, {}, 100, "Loops nested more than 100 deep"},
};

void PrintTo(const LimitCase &c, std::ostream *out) { *out << c.name; }

class NestingLimit : public ::testing::TestWithParam<LimitCase> {
protected:
  PluginRun run(std::size_t depth) const {
    const LimitCase &c = GetParam();
    // v = 1 for the index: v(v(...v(1))) is 1 at every level.
    vorlan::ArrayPtr data = c.named_data ? nested_data(depth + 1) : vorlan::make_struct({1, 1});
    if (!c.named_data) vorlan::set_field(data.get(), 0, "v", vorlan::make_scalar(1));
    vorlan::ArrayPtr format = nested(depth, c.head, c.tail, c.innermost);
    const vxArray *in[] = {data.get(), format.get()};
    return run_plugin(in);
  }
};

TEST_P(NestingLimit, runs_at_its_capacity) {
  const PluginRun at = run(GetParam().capacity);
  ht_test::expect_clean_call(at, GetParam().name);
  EXPECT_EQ(at.console, "");
  EXPECT_TRUE(at.html.ends_with("</table>\n")) << at.html.substr(0, 200);
}

TEST_P(NestingLimit, one_level_deeper_and_far_deeper_is_a_template_error) {
  const LimitCase &c = GetParam();
  for (std::size_t depth : {c.capacity + 1, std::size_t{1000}, std::size_t{100000}}) {
    const PluginRun deeper = run(depth);
    const std::string at = std::string(c.name) + " nested " + std::to_string(depth) + " deep";
    ht_test::expect_clean_call(deeper, at);
    EXPECT_NE(deeper.console.find(c.message), std::string::npos) << at << ":\n"
                                                                 << deeper.console.substr(0, 2000);
    EXPECT_EQ(deeper.console.find("failed assertion"), std::string::npos) << at;
    EXPECT_FALSE(deeper.html.ends_with("</table>\n")) << at;
  }
  std::cout << "[ limit ] " << c.name << ": " << c.capacity << " levels run, "
            << c.capacity + 1 << " give \"" << c.message << "\"\n";
}

INSTANTIATE_TEST_SUITE_P(Limits, NestingLimit, ::testing::ValuesIn(LIMITS),
                         [](const ::testing::TestParamInfo<LimitCase> &info) {
                           return std::string(info.param.name);
                         });

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

struct ParserCase {
  const char *name;
  vorlan::ArrayPtr (*parse)(std::string_view, std::string_view);
  const char *open;
  const char *inner;
  const char *close;
};

const ParserCase PARSERS[] = {
    {"notation", vorlan::parse_notation, "{", "1", "}"},
    {"json", vorlan::parse_json, "[", "1", "]"},
};

void PrintTo(const ParserCase &c, std::ostream *out) { *out << c.name; }

class ParserNesting : public ::testing::TestWithParam<ParserCase> {};

TEST_P(ParserNesting, reads_1000_levels_and_refuses_more_with_line_and_column) {
  const ParserCase &p = GetParam();
  auto text = [&](std::size_t depth) {
    // A line break first, so that the line reported is not simply 1.
    return "\n" + repeated(p.open, depth) + p.inner + repeated(p.close, depth);
  };
  EXPECT_NO_THROW(p.parse(text(1000), "deep"));
  for (std::size_t depth : {std::size_t{1001}, std::size_t{100000}}) {
    try {
      p.parse(text(depth), "deep");
      ADD_FAILURE() << p.name << " nested " << depth << " deep was read";
    } catch (const vorlan::NotationError &error) {
      EXPECT_EQ(error.source(), "deep");
      EXPECT_EQ(error.line(), 2u) << error.what();
      EXPECT_EQ(error.column(), 1001u) << error.what();
      EXPECT_NE(std::string(error.what()).find("1000"), std::string::npos) << error.what();
      EXPECT_TRUE(std::string(error.what()).starts_with("deep:2:1001: ")) << error.what();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Parsers, ParserNesting, ::testing::ValuesIn(PARSERS),
                         [](const ::testing::TestParamInfo<ParserCase> &info) {
                           return std::string(info.param.name);
                         });

} // namespace
