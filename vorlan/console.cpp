// The host console (vlxPrintf, vlxWarnMsgTxt), the bounded formatter and the native
// stack dump.
#include "vorlan/console.h"

#include <execinfo.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "host/kz.h"
#include "host/vlx.h"
#include "vorlan/internal.h"

namespace vorlan {

namespace {

struct ConsoleState {
  ConsoleSink sink;
  bool native_stack_dump = true;
};

ConsoleState &console() {
  static ConsoleState s;
  return s;
}

std::string vformat(const char *format, va_list args) {
  // The first vsnprintf pass consumes the list it is given, so measuring runs on a copy and leaves
  // args intact for the pass that writes.
  va_list measure;
  va_copy(measure, args);
  int n = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  // A formatting error (negative) and an empty result both give an empty string, so vlxPrintf then
  // writes nothing.
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  // The extra byte lets vsnprintf put its terminating NUL where the string already keeps its own.
  std::vsnprintf(out.data(), out.size() + 1, format, args);
  return out;
}

} // namespace

ConsoleSink set_console_sink(ConsoleSink sink) {
  return std::exchange(console().sink, std::move(sink));
}

void console_write(std::string_view text) {
  if (text.empty()) return;
  ConsoleState &s = console();
  if (s.sink) {
    s.sink(text);
  } else {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }
}

// The sink holds this object's address, so the capture must stay in place while installed. Nested
// captures must end in reverse order, since each puts back the sink it found.
ConsoleCapture::ConsoleCapture()
    : previous_(set_console_sink([this](std::string_view t) { text_.append(t); })) {}

ConsoleCapture::~ConsoleCapture() { set_console_sink(std::move(previous_)); }

void set_native_stack_dump(bool on) { console().native_stack_dump = on; }

} // namespace vorlan

extern "C" {

int vlxPrintf(const char *format, ...) {
  vorlan::detail::CallState &call = vorlan::detail::call_state();
  // Counted before the null check, so a call with a null format counts as a print too.
  if (call.active) ++call.prints;
  if (format == nullptr) return 0;
  va_list args;
  va_start(args, format);
  std::string text = vorlan::vformat(format, args);
  va_end(args);
  vorlan::console_write(text);
  if (vorlan::detail::gHostVariant.printers_return_minus_one) [[unlikely]]
    return -1;
  return static_cast<int>(text.size());
}

void vlxWarnMsgTxt(const char *text) {
  std::string line = "Warning: ";
  line += text ? text : "";
  line += '\n';
  vorlan::console_write(line);
}

int kzVsnprintf(char *buf, size_t size, const char *format, va_list args) {
  const int n = std::vsnprintf(buf, size, format, args);
  if (vorlan::detail::gHostVariant.printers_return_minus_one) [[unlikely]]
    return -1;
  // As with vsnprintf, n is the full length the text needs, so a value of size or more means buf
  // holds a cut text.
  return n;
}

// The three arguments are ignored. At most 12 frames are taken and this one is skipped, so up to
// 11 lines appear, numbered from 0.
void kzStackDump(int, int, int) {
  if (!vorlan::console().native_stack_dump) return;
  void *frames[12];
  int n = backtrace(frames, 12);
  char **names = backtrace_symbols(frames, n);
  std::string text = "Native call stack:\n";
  // Frame 0 is this function.
  for (int k = 1; k < n; ++k) {
    text += "  #" + std::to_string(k - 1) + ' ';
    text += names ? names[k] : "?";
    text += '\n';
  }
  // backtrace_symbols returns a single block, so one free releases all the names; it is null when
  // the allocation failed.
  std::free(names);
  vorlan::console_write(text);
}

} // extern "C"
