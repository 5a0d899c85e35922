// The coverage pages' highlighting of C and C++ lines, timed on a file of one's choice:
//   ht_bench_highlight FILE [ROUNDS]
// Each round highlights every line of FILE into one string, as a page writer does, and the
// best round is reported in MB of source a second; the escaping alone beside it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tools/highlight.h"

namespace {

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  return lines;
}

template <typename Render>
double best_seconds(int rounds, std::size_t &out_bytes, Render render) {
  double best = 1e300;
  for (int round = 0; round < rounds; ++round) {
    std::string out;
    const auto start = std::chrono::steady_clock::now();
    render(out);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
    out_bytes = out.size();
  }
  return best;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ht_bench_highlight FILE [ROUNDS]\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (!file.eof() && file.fail()) {
    std::fprintf(stderr, "ht_bench_highlight: cannot read %s\n", argv[1]);
    return 2;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  const std::vector<std::string_view> lines = split_lines(text);
  const double megabytes = static_cast<double>(text.size()) / 1e6;

  std::size_t highlighted_bytes = 0;
  const double highlighted = best_seconds(rounds, highlighted_bytes, [&](std::string &out) {
    ht_cli::HighlightState state;
    for (const std::string_view line : lines) {
      ht_cli::append_highlighted_c(out, line, state);
      out.push_back('\n');
    }
  });
  std::size_t escaped_bytes = 0;
  const double escaped = best_seconds(rounds, escaped_bytes, [&](std::string &out) {
    for (const std::string_view line : lines) {
      ht_cli::append_source_html(out, line);
      out.push_back('\n');
    }
  });
  std::printf("%zu lines, %.2f MB of source\n", lines.size(), megabytes);
  std::printf("highlighted: %8.2f ms %8.1f MB/s  %zu bytes of HTML\n", highlighted * 1e3,
              megabytes / highlighted, highlighted_bytes);
  std::printf("escaped:     %8.2f ms %8.1f MB/s  %zu bytes of HTML\n", escaped * 1e3,
              megabytes / escaped, escaped_bytes);
  return 0;
}
