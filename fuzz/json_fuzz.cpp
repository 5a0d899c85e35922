// Fuzz target: the JSON reader. Whatever reads must print as notation or be refused
// cleanly (a HostError); a printout must parse back and print the same again. The reader
// of a text in a std::string (up to its NUL) must give the same value or message as the
// reader of a view.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "readers/json.h"
#include "vorlan/notation.h"

namespace {

// The printout of what a reader made of the text, or its message.
template <class Read> std::string outcome(Read read) {
  try {
    vorlan::ArrayPtr value = read();
    try {
      return "value " + vorlan::to_notation(value.get());
    } catch (const vorlan::HostError &e) {
      return std::string("unprintable ") + e.what();
    }
  } catch (const vorlan::NotationError &e) {
    return std::string("error ") + e.what();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  const std::string owned(text);
  const std::string by_view = outcome([&] { return vorlan::parse_json(text, "fuzz.json"); });
  const std::string by_string = outcome([&] { return vorlan::parse_json_string(owned, "fuzz.json"); });
  HT_FUZZ_CHECK(by_view == by_string, by_view + "\n---\n" + by_string);
  // With the places of the arrays asked for: the same value, or the same message, and
  // the whole value's place within the text.
  vorlan::SourcePositions places;
  const std::string with_places = outcome([&] { return vorlan::parse_json(text, "fuzz.json", &places); });
  HT_FUZZ_CHECK(with_places == by_view, with_places + "\n---\n" + by_view);
  vorlan::ArrayPtr value;
  try {
    value = vorlan::parse_json(text, "fuzz.json", &places);
  } catch (const vorlan::NotationError &) {
    HT_FUZZ_CHECK(places.empty(), "places kept of a text that could not be read");
    return 0;
  }
  HT_FUZZ_CHECK(places.offset(value.get()).value_or(size) < size, "the value begins beyond the text");
  ht_fuzz::check_round_trip(value);
  return 0;
}
