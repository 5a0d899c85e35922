// A failed check in a fuzz target: print why and abort, so that libFuzzer (or the
// replay driver) reports the input with a stack.
#ifndef HT_FUZZ_FUZZ_CHECK_H
#define HT_FUZZ_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>
#include <string>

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

#endif
