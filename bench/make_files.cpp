// Writes the workloads for the html-table command: make_files ROWS DIR writes
// DIR/template.vl, DIR/template_red.vl and DIR/rows_ROWS.json.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/workload.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_files ROWS DIR\n");
    return 2;
  }
  const auto n = static_cast<std::size_t>(std::strtoull(argv[1], nullptr, 10));
  const std::string dir = argv[2];
  std::ofstream(dir + "/template.vl") << bench::kTemplateNotation << '\n';
  std::ofstream(dir + "/template_red.vl") << bench::kRedTemplateNotation << '\n';
  std::ofstream json(dir + "/rows_" + std::to_string(n) + ".json", std::ios::binary);
  json << bench::make_json(n);
  return json.good() ? 0 : 1;
}
