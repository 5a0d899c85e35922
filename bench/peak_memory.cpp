// Resident memory of one plug-in call on the workload, in a process of its own:
//   peak_memory N
// prints "rows N data_bytes D output_bytes O peak_bytes P", where D is what building the
// data added to the resident set, O the length of the HTML and P the resident set's
// high-water mark during the call above the process's start, data included.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/workload.h"
#include "vorlan/vorlan.h"

namespace {

// A line "Key:   1234 kB" of /proc/self/status, in bytes.
long long status_bytes(const char *key) {
  std::FILE *f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long long kb = -1;
  const std::size_t len = std::strlen(key);
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, key, len) == 0 && line[len] == ':') {
      kb = std::atoll(line + len + 1);
      break;
    }
  }
  std::fclose(f);
  return kb * 1024;
}

// Lowers the high-water mark to the current resident set, so that it shows the call's
// peak and not one left by building the data.
bool reset_high_water_mark() {
  std::FILE *f = std::fopen("/proc/self/clear_refs", "w");
  if (f == nullptr) return false;
  const bool ok = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: peak_memory ROWS\n");
    return 2;
  }
  const auto n = static_cast<std::size_t>(std::strtoull(argv[1], nullptr, 10));
  const vorlan::Plugin plugin = vorlan::Plugin::open(HT_PLUGIN_PATH);
  const vorlan::ArrayPtr format = vorlan::parse_notation(bench::kTemplateNotation, "bench");

  const long long start = status_bytes("VmRSS");
  const vorlan::ArrayPtr data = bench::make_data(n);
  const long long withData = status_bytes("VmRSS");
  if (!reset_high_water_mark()) {
    std::fprintf(stderr, "peak_memory: cannot reset the high-water mark\n");
    return 1;
  }

  const vxArray *inputs[] = {data.get(), format.get()};
  vorlan::CallResult result = plugin.call(1, inputs);
  const long long peak = status_bytes("VmHWM");
  if (!result.ok()) {
    std::fprintf(stderr, "peak_memory: the call failed: %s\n", result.error.c_str());
    return 1;
  }
  const std::size_t output = vorlan::numel(result.outputs[0].get());
  std::printf("rows %zu data_bytes %lld output_bytes %zu peak_bytes %lld\n", n,
              withData - start, output, peak - start);
  return 0;
}
