// A locale whose numbers are written with a decimal comma, for the tests that show the
// plug-in and the host write and read numbers as in the C locale whatever the process's.
#ifndef HT_TESTS_SUPPORT_DECIMAL_COMMA_H
#define HT_TESTS_SUPPORT_DECIMAL_COMMA_H

#include <clocale>
#include <string>

/// Switches LC_NUMERIC to a German locale with a decimal comma while it lives and
/// restores the previous one after; active() is false when no such locale is installed
/// (the test script generates de_DE.UTF-8 when run as root).
class DecimalCommaLocale {
public:
  DecimalCommaLocale() {
    const char *old = std::setlocale(LC_NUMERIC, nullptr);
    saved_ = old != nullptr ? old : "C";
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr &&
        std::setlocale(LC_NUMERIC, "de_DE.utf8") == nullptr)
      return;
    active_ = std::string(std::localeconv()->decimal_point) == ",";
  }
  ~DecimalCommaLocale() { std::setlocale(LC_NUMERIC, saved_.c_str()); }
  DecimalCommaLocale(const DecimalCommaLocale &) = delete;
  DecimalCommaLocale &operator=(const DecimalCommaLocale &) = delete;

  bool active() const { return active_; }

private:
  std::string saved_;
  bool active_ = false;
};

#endif
