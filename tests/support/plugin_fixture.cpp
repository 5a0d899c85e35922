/*
 * Surrounds a unit test with the run state of one plug-in call and supplies the values and
 * expected console texts that such tests compare. SetUp counts the live blocks, registers the jump
 * context and begins a run; TearDown undoes this in reverse order and compares the count again. In
 * between, failure_of turns an error exit into its console text, and the report builders spell out
 * the same form, with N for a line number.
 */
#include "support/plugin_fixture.h"

#include <regex>
#include <utility>

#include "html_table/context.h"
#include "html_table/element.h"
#include "html_table/entry.h"
#include "html_table/options.h"
#include "html_table/writer.h"
#include "vorlan/allocator.h"
#include "vorlan/functions.h"
#include "vorlan/notation.h"

void PluginFixture::SetUp() {
  vorlan::set_native_stack_dump(false);
  vorlan::clear_construct_errors();
  vorlan::set_last_error("");
  // Counted before the context is registered and the run begins, so blocks allocated by those
  // steps must also be gone in TearDown.
  liveBlocksBefore_ = vorlan::allocator_stats().live_blocks;

  push_jump_context(&context);
  begin_run(array_of("struct()"), nullptr);
  // The two bar-graph switches as they are at load.
  gTableOptions.twoColorBarGraphs = 1;
  gTableOptions.barGraphBorder = 0;
}

void PluginFixture::TearDown() {
  // Disarmed first, so that an allocation failure a test left armed cannot strike during the
  // clean-up below.
  vorlan::clear_allocation_failure();
  end_run();
  strbuf_release(&gOutHtml);
  pop_jump_context(&context);
  EXPECT_EQ(gJumpLevel, 0);
  EXPECT_EQ(gCurJump, nullptr);
  EXPECT_EQ(vorlan::allocator_stats().live_blocks, liveBlocksBefore_)
      << "blocks of the utility allocator were not released";
  vorlan::set_native_stack_dump(true);
}

const vxArray *PluginFixture::keep(vorlan::ArrayPtr array) {
  arrays_.push_back(std::move(array));
  // The handle stays good as arrays_ grows, because growth moves the owning pointers and not the
  // arrays.
  return arrays_.back().get();
}

const vxArray *PluginFixture::array_of(std::string_view notation) {
  return keep(vorlan::parse_notation(notation, "test"));
}

const vxArray *PluginFixture::use_data(std::string_view notation) {
  ctxStack[0] = array_of(notation);
  return ctxStack[0];
}

std::string PluginFixture::failure_of(const std::function<void()> &code) {
  console.clear();
  try {
    code();
  } catch (const ErrorExit &exit) {
    EXPECT_EQ(exit.target, &context.jumpBuffer) << "the error exit aimed at another context";
    static const std::regex assertionLine("(failed assertion in [^ ]+ at line )[0-9]+:");
    return std::regex_replace(console.text(), assertionLine, "$1N:");
  }
  // Not fatal: the caller still gets the text, and its own comparison runs as well.
  ADD_FAILURE() << "expected an error exit; the console showed:\n" << console.text();
  return console.text();
}

std::string PluginFixture::html() {
  return gOutHtml.string != nullptr ? gOutHtml.string : "";
}

// An empty path leaves "FORMAT" alone on its line. The literals are compared exactly, down to the
// space after "In the data context:".
std::string template_error_report(std::string_view message, std::string_view path,
                                  std::string_view dataContext) {
  std::string report = "ERROR: ";
  report += message;
  report += "\n\nOccured while interpreting the format element:\n    FORMAT";
  report += path;
  report += "\n\nIn the data context: \n    ";
  report += dataContext;
  report += "\n\nVORLAN v-file stack trace:\n";
  return report;
}

std::string assertion_report(std::string_view file, std::string_view expression,
                             std::string_view text) {
  std::string report = "failed assertion in ";
  report += file;
  report += " at line N:\n\t";
  report += expression;
  report += "\nVORLAN v-file stack trace:\nAssertion: ";
  report += text;
  report += "\n";
  return report;
}

// The first test is a prefix match, since rfind from position 0 can only find the text at the very
// start.
bool is_template_error(const std::string &consoleText) {
  return consoleText.rfind("ERROR: ", 0) == 0 &&
         consoleText.find("\nOccured while interpreting the format element:\n") !=
             std::string::npos &&
         consoleText.find("failed assertion") == std::string::npos;
}

ValuePtr int_value(std::int32_t n) {
  ValuePtr value(value_new());
  value->type = DATA_INT_TYPE;
  value->intValue = n;
  return value;
}

ValuePtr real_value(double x) {
  ValuePtr value(value_new());
  value->type = DATA_DOUBLE_TYPE;
  value->doubleValue = x;
  return value;
}

ValuePtr string_value(std::string_view text) {
  ValuePtr value(value_new());
  value_make_string(value.get());
  // The copy into a std::string supplies the terminating zero that a string_view need not have.
  strbuf_append(&value->strArray[0], std::string(text).c_str());
  return value;
}

ValuePtr list_value(const std::vector<std::string> &texts) {
  ValuePtr value(value_new());
  value_make_string_array(value.get(), static_cast<std::int32_t>(texts.size()));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    strbuf_append(&value->strArray[i], texts[i].c_str());
  }
  return value;
}

ValuePtr array_value(const vxArray *array) {
  ValuePtr value(value_new());
  value->type = DATA_ARRAY_TYPE;
  // The value only borrows the array; the cast is there because the field is not const.
  value->array = const_cast<vxArray *>(array);
  return value;
}

std::vector<std::string> strings_of(const DataValue *value) {
  std::vector<std::string> texts;
  for (std::int32_t i = 0; i < value->strCount; ++i) {
    const char *text = value->strArray[i].string;
    // A buffer without storage reads as an empty text, so the result keeps one entry per string.
    texts.emplace_back(text != nullptr ? text : "");
  }
  return texts;
}


