// Fuzz target: the JUnit XML reader. Whatever reads must print as notation (and parse
// back the same) or be refused cleanly (a NotationError); the counts of what reads are
// those of its cases, and a file read twice counts twice.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "readers/junit.h"
#include "vorlan/array.h"

namespace {

double number(const vxArray *s, std::size_t i, const char *field) {
  const vxArray *f = vorlan::field(s, i, field);
  HT_FUZZ_CHECK(f != nullptr && vorlan::numel(f) == 1, std::string("no number in the field ") + field);
  return vorlan::element(f, 0);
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
  return 0;
}
