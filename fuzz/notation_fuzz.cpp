// Fuzz target: the value notation. Whatever parses must print, parse back and print
// the same text again, unless the printer refuses the array (a HostError).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "vorlan/notation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  vorlan::ArrayPtr value;
  try {
    value = vorlan::parse_notation(text, "fuzz");
  } catch (const vorlan::NotationError &) {
    return 0;
  }
  ht_fuzz::check_round_trip(value);
  return 0;
}
