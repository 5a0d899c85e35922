// The console, the bounded formatter and the native stack dump.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "host/kz.h"
#include "host/vlx.h"
#include "vorlan/vorlan.h"

namespace {

// Wraps the variable arguments in the va_list that kzVsnprintf takes and passes its return value
// through, so a test can check both the count and the buffer.
int format_into(char *buf, size_t size, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = kzVsnprintf(buf, size, format, args);
  va_end(args);
  return n;
}

TEST(console_test, printf_formats_and_returns_the_length) {
  vorlan::ConsoleCapture console;
  // Eight characters of text plus the line break give 9. 0.25 is exact in binary, so the tie at
  // one decimal goes to the even digit: 0.2, not 0.3.
  EXPECT_EQ(vlxPrintf("%s %d %.1f\n", "n", 42, 0.25), 9);
  std::string long_text(5000, 'x');
  vlxPrintf("%s", long_text.c_str());
  EXPECT_EQ(console.text(), "n 42 0.2\n" + long_text);
}

TEST(console_test, warnings_read_warning_colon_text_and_a_line_break) {
  vorlan::ConsoleCapture console;
  vlxWarnMsgTxt("low on coffee");
  EXPECT_EQ(console.text(), "Warning: low on coffee\n");
}

TEST(console_test, captures_nest_and_restore_the_previous_sink) {
  vorlan::ConsoleCapture outer;
  {
    vorlan::ConsoleCapture inner;
    vlxPrintf("inner");
    EXPECT_EQ(inner.text(), "inner");
  }
  vlxPrintf("outer");
  EXPECT_EQ(outer.text(), "outer");
}

TEST(console_test, bounded_formatter_cuts_and_terminates) {
  char buf[8];
  // The count is the full length, 10, although the 8-byte buffer keeps only seven characters and
  // the terminating null.
  EXPECT_EQ(format_into(buf, sizeof buf, "%s", "0123456789"), 10);
  EXPECT_STREQ(buf, "0123456");
}

TEST(console_test, stack_dump_prints_frames_unless_turned_off) {
  vorlan::ConsoleCapture console;
  kzStackDump(-1, 0, 0);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test; the rest of the dump varies.
  EXPECT_EQ(console.text().rfind("Native call stack:\n  #0 ", 0), 0u) << console.text();
  console.clear();
  vorlan::set_native_stack_dump(false);
  kzStackDump(-1, 0, 0);
  // Turned back on before the check so that later tests in the same process still get a dump.
  vorlan::set_native_stack_dump(true);
  EXPECT_EQ(console.text(), "");
}

} // namespace
