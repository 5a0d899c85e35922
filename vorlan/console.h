// The host console: where vlxPrintf and vlxWarnMsgTxt write.
#ifndef VORLAN_CONSOLE_H
#define VORLAN_CONSOLE_H

#include <functional>
#include <string>
#include <string_view>

namespace vorlan {

using ConsoleSink = std::function<void(std::string_view)>;

/// Sends console text to `sink`; an empty sink sends it to standard error (the default).
/// Returns the sink that was in place.
ConsoleSink set_console_sink(ConsoleSink sink);

/// Writes text to the console as vlxPrintf does.
void console_write(std::string_view text);

/// Captures the console while it lives and restores the previous sink afterwards.
class ConsoleCapture {
public:
  ConsoleCapture();
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture &) = delete;
  ConsoleCapture &operator=(const ConsoleCapture &) = delete;

  /// Everything written since construction or the last clear().
  const std::string &text() const { return text_; }
  void clear() { text_.clear(); }

private:
  std::string text_;
  ConsoleSink previous_;
};

/// Whether kzStackDump prints the native call stack (on by default). Tests that compare
/// console text exactly turn it off; it then prints nothing.
void set_native_stack_dump(bool on);

} // namespace vorlan

#endif
