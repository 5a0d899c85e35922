// Fuzz target: the JUnit XML reader. Whatever reads must print as notation (and parse
// back the same) or be refused cleanly (a NotationError); the counts of what reads are
// those of its cases, a file read twice counts twice, and the value taken out of a
// reader is the one it copies.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "readers/junit.h"
#include "vorlan/array.h"
#include "vorlan/errors.h"
#include "vorlan/notation.h"

namespace {

double number(const vxArray *s, std::size_t i, const char *field) {
  const vxArray *f = vorlan::field(s, i, field);
  HT_FUZZ_CHECK(f != nullptr && vorlan::numel(f) == 1, std::string("no number in the field ") + field);
  return vorlan::element(f, 0);
}

// The notation of an array, or the message of its refusal.
std::string printed(const vxArray *a) {
  try {
    return vorlan::to_notation(a);
  } catch (const vorlan::HostError &e) {
    return std::string("refused: ") + e.what();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  vorlan::ArrayPtr value;
  try {
    value = vorlan::parse_junit(text, "fuzz.xml");
  } catch (const vorlan::NotationError &) {
    return 0;
  }
  ht_fuzz::check_round_trip(value);
  const vxArray *suites = vorlan::field(value.get(), 0, "suites");
  double tests = 0;
  for (std::size_t i = 0, n = vorlan::numel(suites); i < n; ++i) {
    const double t = number(suites, i, "tests");
    HT_FUZZ_CHECK(t == static_cast<double>(vorlan::numel(vorlan::field(suites, i, "cases"))), "a suite's tests");
    HT_FUZZ_CHECK(t == number(suites, i, "passed") + number(suites, i, "failed") + number(suites, i, "errors") +
                           number(suites, i, "skipped"),
                  "a suite's counts");
    tests += t;
  }
  HT_FUZZ_CHECK(tests == number(value.get(), 0, "tests"), "the total of tests");
  vorlan::JunitReader twice;
  twice.read(text, "one.xml");
  twice.read(text, "two.xml");
  HT_FUZZ_CHECK(number(twice.value().get(), 0, "tests") == 2 * tests, "a file read twice counts twice");
  // What value() copies is what take_value() hands over.
  const vorlan::ArrayPtr copied = twice.value(), taken = twice.take_value();
  HT_FUZZ_CHECK(vorlan::numel(vorlan::field(copied.get(), 0, "suites")) == 2 * vorlan::numel(suites) &&
                    number(taken.get(), 0, "tests") == 2 * tests,
                "the value taken out is the value");
  HT_FUZZ_CHECK(printed(copied.get()) == printed(taken.get()), "value() and take_value() differ");
  return 0;
}
