// End-to-end cases: html_table.so loaded through our host and called with inputs
// written in the value notation; its HTML and console text are compared exactly.
#ifndef HT_TESTS_SUPPORT_PLUGIN_CASES_H
#define HT_TESTS_SUPPORT_PLUGIN_CASES_H

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorlan/array.h"
#include "vorlan/loader.h"

namespace ht_test {

/// One call of the plug-in and what it must give back.
struct PluginCase {
  const char *name;              // the behaviour, usable as a test name: [A-Za-z0-9_]
  const char *format;            // the template (input 2)
  const char *data = "struct()"; // the data (input 1); nullptr stands for struct() too
  const char *options = nullptr; // the options (input 3); nullptr: the call has two inputs
  const char *html = "";         // the result, exactly
  const char *console = "";      // the console text, exactly but for the placeholders
  // Host arrays the design leaves to the host to reclaim (results of host functions
  // that a value keeps, arguments of a failed host call).
  std::size_t arrays_left = 0;
};

/// In expected console text: one or more decimal digits (a source line number).
inline constexpr std::string_view LINE_PLACEHOLDER = "{LINE}";
/// In expected console text: any text, line breaks included (a message of our own whose
/// wording is not fixed).
inline constexpr std::string_view ANY_PLACEHOLDER = "{ANY}";

/// The plug-in under test, opened on first use and kept open for the whole program.
const vorlan::Plugin &plugin();

/// What one call of the plug-in gave.
struct PluginRun {
  vorlan::CallResult result;
  std::string html;    // text of the first output; empty when there is none
  std::string console; // everything printed on the host console during the call
  long block_change = 0; // live utility-allocator blocks after the call minus before
};

/// Calls the plug-in (`loaded`, or else the one under test) with nout outputs and the
/// inputs (only lent), with the console captured and the native stack dump off.
PluginRun run_plugin(std::span<const vxArray *const> inputs, int nout = 1,
                     const vorlan::Plugin *loaded = nullptr);

/// Parses the case's data, template and options (when given), in that order. A notation
/// that does not parse is recorded as a test failure naming the case; the result is
/// then empty.
std::vector<vorlan::ArrayPtr> parse_inputs(const PluginCase &c);

/// Borrowed handles of the arrays, in order, as Plugin::call takes them.
std::vector<const vxArray *> handles(const std::vector<vorlan::ArrayPtr> &arrays);

/// Success when actual equals expected. With placeholders, LINE_PLACEHOLDER and
/// ANY_PLACEHOLDER in expected stand for what they describe. On a mismatch the message
/// names `what`, shows both texts with visible escapes, one source line each, and the
/// first position where they part.
::testing::AssertionResult text_matches(std::string_view what, std::string_view expected,
                                        std::string_view actual, bool placeholders);

/// Checks that the call ended as an ordinary result: no host error, one char output,
/// no utility-allocator block more or less, and no array left for the host to reclaim
/// but the arrays_left that the design leaves to it.
void expect_clean_call(const PluginRun &run, std::string_view name, std::size_t arrays_left = 0);

/// Runs the case and checks its HTML, its console text and a clean call.
void check_case(const PluginCase &c);

/// Test name of a parameterised case: its name.
std::string case_name(const ::testing::TestParamInfo<PluginCase> &info);

/// Shows a case by its name when GoogleTest prints a parameter.
void PrintTo(const PluginCase &c, std::ostream *out);

} // namespace ht_test

#endif
