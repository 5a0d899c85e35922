#include "coverage.h"

#include <charconv>
#include <new>
#include <system_error>

#include "inputs.h"
#include "vorlan/lcov.h"

namespace ht_cli {

std::optional<double> parse_percent(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !(value >= 0 && value <= 100))
    return std::nullopt;
  return value;
}

vorlan::ArrayPtr read_tracefiles(const std::vector<std::string> &paths, double red_below,
                                 std::size_t max_bytes) {
  vorlan::LcovReader reader;
  for (const std::string &path : paths) {
    const std::string name = input_name(path);
    try {
      reader.read(read_input(path, max_bytes), name);
    } catch (const vorlan::NotationError &e) {
      throw CommandError(e.what());
    } catch (const std::bad_alloc &) {
      throw CommandError(name + ": not enough memory to read it");
    }
  }
  vorlan::ArrayPtr data = reader.value();
  vorlan::set_field(data.get(), 0, "redBelow", vorlan::make_scalar(red_below));
  return data;
}

} // namespace ht_cli
