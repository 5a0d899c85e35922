// Fuzz target: the JSON reader. Whatever reads must print as notation or be refused
// cleanly (a HostError); a printout must parse back and print the same again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "vorlan/errors.h"
#include "vorlan/json.h"
#include "vorlan/notation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  vorlan::ArrayPtr value;
  try {
    value = vorlan::parse_json(text, "fuzz.json");
  } catch (const vorlan::NotationError &) {
    return 0;
  }
  HT_FUZZ_CHECK(value != nullptr, "parse_json returned no array");

  std::string printed;
  try {
    printed = vorlan::to_notation(value.get());
  } catch (const vorlan::HostError &) {
    return 0;
  }
  vorlan::ArrayPtr again;
  try {
    again = vorlan::parse_notation(printed, "printed");
  } catch (const vorlan::NotationError &e) {
    ht_fuzz::check_failed("the printout parses", std::string(e.what()) + "\n" + printed);
  }
  std::string reprinted;
  try {
    reprinted = vorlan::to_notation(again.get());
  } catch (const vorlan::HostError &e) {
    ht_fuzz::check_failed("the reparsed array prints", std::string(e.what()) + "\n" + printed);
  }
  HT_FUZZ_CHECK(reprinted == printed, "first: " + printed + "\nsecond: " + reprinted);
  return 0;
}
