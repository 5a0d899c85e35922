// Fuzz target: the JSON reader. Whatever reads must print as notation or be refused
// cleanly (a HostError); a printout must parse back and print the same again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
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
  ht_fuzz::check_round_trip(value);
  return 0;
}
