// Fuzz target: the value notation. Whatever parses must print, parse back and print
// the same text again, unless the printer refuses the array (a HostError).
#include <cstddef>
#include <cstdint>
#include <string>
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
  // With the places of the arrays asked for, the same value, beginning within the text.
  vorlan::SourcePositions places;
  const vorlan::ArrayPtr placed = vorlan::parse_notation(text, "fuzz", &places);
  const auto printed = [](const vxArray *a) {
    try {
      return vorlan::to_notation(a);
    } catch (const vorlan::HostError &e) {
      return std::string("unprintable ") + e.what();
    }
  };
  HT_FUZZ_CHECK(printed(placed.get()) == printed(value.get()), "the value read with its places differs");
  HT_FUZZ_CHECK(places.offset(placed.get()).value_or(size) < size, "the value begins beyond the text");
  ht_fuzz::check_round_trip(value);
  return 0;
}
