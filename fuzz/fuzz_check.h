// A failed check in a fuzz target: print why and abort, so that libFuzzer (or the
// replay driver) reports the input with a stack.
#ifndef HT_FUZZ_FUZZ_CHECK_H
#define HT_FUZZ_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>
#include <string>

#include "vorlan/errors.h"
#include "vorlan/notation.h"

namespace ht_fuzz {

[[noreturn]] inline void check_failed(const char *what, const std::string &detail) {
  std::fprintf(stderr, "fuzz check failed: %s\n%s\n", what, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

} // namespace ht_fuzz

#define HT_FUZZ_CHECK(condition, detail)                                                  \
  do {                                                                                    \
    if (!(condition)) ::ht_fuzz::check_failed(#condition, (detail));                      \
  } while (0)

namespace ht_fuzz {

/// An array that was read must print as notation or be refused cleanly (a HostError:
/// an array that has no notation); a printout must parse back and print the same again.
inline void check_round_trip(const vorlan::ArrayPtr &value) {
  HT_FUZZ_CHECK(value != nullptr, "the reader returned no array");
  std::string printed;
  try {
    printed = vorlan::to_notation(value.get());
  } catch (const vorlan::HostError &) {
    return;
  }
  vorlan::ArrayPtr again;
  try {
    again = vorlan::parse_notation(printed, "printed");
  } catch (const vorlan::NotationError &e) {
    check_failed("the printout parses", std::string(e.what()) + "\n" + printed);
  }
  std::string reprinted;
  try {
    reprinted = vorlan::to_notation(again.get());
  } catch (const vorlan::HostError &e) {
    check_failed("the reparsed array prints", std::string(e.what()) + "\n" + printed);
  }
  HT_FUZZ_CHECK(reprinted == printed, "first: " + printed + "\nsecond: " + reprinted);
}

} // namespace ht_fuzz

#endif
