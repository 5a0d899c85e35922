// Calling the plug-in's units directly, with the run state of one call around them.
#ifndef HT_TESTS_SUPPORT_PLUGIN_FIXTURE_H
#define HT_TESTS_SUPPORT_PLUGIN_FIXTURE_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "html_table/values.h"
#include "support/decimal_comma.h"
#include "utils/errors.h"
#include "vorlan/array.h"
#include "vorlan/console.h"

/// Sets the run state up as the entry point does before the first template element:
/// the run reset, the options zeroed, the root data at ctxStack[0] named "data", room in
/// gOutHtml and the row numbered -1 finished, with the fixture's JumpContext registered.
/// TearDown releases what the end of a call releases and checks that no block of the
/// utility allocator is left over. The console is captured and the native stack dump is
/// off.
class PluginFixture : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  /// Parses notation into an array that the fixture keeps until the test ends.
  const vxArray *array_of(std::string_view notation);
  /// Keeps an array until the test ends.
  const vxArray *keep(vorlan::ArrayPtr array);
  /// Makes the array of notation the root data (ctxStack[0]); until then the root data is
  /// a 1x1 structure without fields.
  const vxArray *use_data(std::string_view notation);

  /// Runs code that must take the error exit to the fixture's context, and returns the
  /// console text it printed, with the line numbers of assertion reports shown as "N".
  /// Fails the test when the code returns normally.
  std::string failure_of(const std::function<void()> &code);

  /// The HTML written so far.
  static std::string html();

  vorlan::ConsoleCapture console;
  JumpContext context;

private:
  std::vector<vorlan::ArrayPtr> arrays_;
  std::size_t liveBlocksBefore_ = 0;
};

/// The console text of a template error: message, element path ("{2}{4}"), data context
/// ("data.items(1).") and the (empty) script stack of our host.
std::string template_error_report(std::string_view message, std::string_view path,
                                  std::string_view dataContext);

/// The console text of a failed check in file (as "html_table/values.cpp"), its line shown
/// as "N": the expression, the script stack header, and what the product's error
/// constructor prints for the text (the message, or the expression when there is none).
std::string assertion_report(std::string_view file, std::string_view expression,
                             std::string_view text);

/// Whether console text is a template error report (and not a failed check).
bool is_template_error(const std::string &consoleText);

/// Values made directly, owned by the caller.
ValuePtr int_value(std::int32_t n);
ValuePtr real_value(double x);
ValuePtr string_value(std::string_view text);
ValuePtr list_value(const std::vector<std::string> &texts);
ValuePtr array_value(const vxArray *array);

/// The strings of a string or list value, in order.
std::vector<std::string> strings_of(const DataValue *value);

#endif
