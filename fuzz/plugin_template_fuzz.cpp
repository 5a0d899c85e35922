// Fuzz target: the input, in the value notation, is the template of a call of
// html_table.so against fixed data and options. The call must return a table without a
// host error or an unreleased block, and leave nothing behind for the next call.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plugin_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const ht_fuzz::Host &host = ht_fuzz::host();
  vorlan::ArrayPtr format;
  try {
    format = vorlan::parse_notation(
        std::string_view(reinterpret_cast<const char *>(data), size), "template");
  } catch (const vorlan::NotationError &) {
    return 0;
  }
  if (!ht_fuzz::Budget(100000).fits(format.get())) return 0;
  ht_fuzz::run_and_check(host.data.get(), format.get());
  return 0;
}
