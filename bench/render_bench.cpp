// The workloads through the loader beside hand-written renderers of the same HTML, and the
// JSON reading of their data. Every baseline's output is compared with the plug-in's at
// each size before it is timed; a difference fails the run.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/workload.h"
#include "readers/json.h"
#include "vorlan/vorlan.h"

namespace {

// 200,000 for the end-to-end comparison of bench/run.sh.
const std::vector<std::size_t> kSizes = {10'000, 100'000, 200'000, 1'000'000};

struct Workload {
  vorlan::ArrayPtr data;
  // The plug-in's output for each template, kept for the comparisons.
  std::string html;
  std::string html_red;
};

const vorlan::Plugin &plugin() {
  static const vorlan::Plugin p = vorlan::Plugin::open(HT_PLUGIN_PATH);
  return p;
}

const vxArray *format(bench::Workload which) {
  static const vorlan::ArrayPtr table = vorlan::parse_notation(bench::kTemplateNotation, "bench");
  static const vorlan::ArrayPtr red = vorlan::parse_notation(bench::kRedTemplateNotation, "bench_red");
  return which == bench::Workload::Red ? red.get() : table.get();
}

std::string call_plugin(const vxArray *data, bench::Workload which) {
  const vxArray *inputs[] = {data, format(which)};
  vorlan::CallResult result = plugin().call(1, inputs);
  if (!result.ok() || result.outputs.empty() || result.outputs[0] == nullptr) {
    std::fprintf(stderr, "FATAL: the plug-in call failed: %s\n", result.error.c_str());
    std::exit(1);
  }
  return vorlan::text(result.outputs[0].get());
}

// Built once per size, outside every timed loop.
Workload &workload(std::size_t n) {
  static std::map<std::size_t, Workload> cache;
  auto it = cache.find(n);
  if (it == cache.end()) {
    Workload w;
    w.data = bench::make_data(n);
    w.html = call_plugin(w.data.get(), bench::Workload::Table);
    w.html_red = call_plugin(w.data.get(), bench::Workload::Red);
    it = cache.emplace(n, std::move(w)).first;
  }
  return it->second;
}

bool gMismatch = false;

// A baseline that writes other bytes than the plug-in measures something else: say where
// they part and fail the whole run.
bool same_as_plugin(benchmark::State &state, const char *name, const std::string &mine,
                    bench::Workload which) {
  const Workload &w = workload(static_cast<std::size_t>(state.range(0)));
  const std::string &theirs = which == bench::Workload::Red ? w.html_red : w.html;
  if (mine == theirs) return true;
  std::size_t at = 0;
  while (at < mine.size() && at < theirs.size() && mine[at] == theirs[at]) ++at;
  const std::size_t from = at > 80 ? at - 80 : 0;
  std::fprintf(stderr,
               "MISMATCH: %s differs from the plug-in at byte %zu (sizes %zu and %zu)\n"
               "  %s: ...%s\n  plug-in: ...%s\n",
               name, at, mine.size(), theirs.size(), name, mine.substr(from, 160).c_str(),
               theirs.substr(from, 160).c_str());
  gMismatch = true;
  state.SkipWithError("output differs from the plug-in's");
  return false;
}

void set_counters(benchmark::State &state, std::size_t bytes) {
  const auto n = static_cast<double>(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
  state.counters["ns_per_row"] = benchmark::Counter(
      n * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["output_bytes"] = static_cast<double>(bytes);
}

void BM_Plugin(benchmark::State &state, bench::Workload which) {
  const Workload &w = workload(static_cast<std::size_t>(state.range(0)));
  const vxArray *inputs[] = {w.data.get(), format(which)};
  std::size_t bytes = 0;
  for (auto _ : state) {
    vorlan::CallResult result = plugin().call(1, inputs);
    if (!result.ok()) {
      state.SkipWithError(result.error.c_str());
      break;
    }
    bytes = vorlan::numel(result.outputs[0].get());
    benchmark::DoNotOptimize(result);
  }
  set_counters(state, bytes);
}

template <std::string (*Render)(std::size_t)>
void BM_Baseline(benchmark::State &state, const char *name, bench::Workload which) {
  const auto n = static_cast<std::size_t>(state.range(0));
  if (!same_as_plugin(state, name, Render(n), which)) return;
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string html = Render(n);
    bytes = html.size();
    benchmark::DoNotOptimize(html.data());
  }
  set_counters(state, bytes);
}

// The floor: 200 bytes per row copied into memory fresh from the system.
void BM_Memcpy200(benchmark::State &state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  char row[200];
  std::memset(row, 'x', sizeof row);
  const std::size_t size = n * sizeof row;
  for (auto _ : state) {
    // Straight from the system, as a growing output's new pages are: the page faults
    // count, which a reused heap block would hide.
    void *mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
      state.SkipWithError("mmap failed");
      return;
    }
    char *out = static_cast<char *>(mapped);
    for (std::size_t k = 0; k < n; ++k) std::memcpy(out + k * sizeof row, row, sizeof row);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
    munmap(mapped, size);
  }
  set_counters(state, n * sizeof row);
}

void BM_ParseJson(benchmark::State &state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::string json = bench::make_json(n);
  for (auto _ : state) {
    vorlan::ArrayPtr data = vorlan::parse_json_string(json, "rows.json"); // as the command reads it
    benchmark::DoNotOptimize(data.get());
  }
  set_counters(state, json.size()); // output_bytes: here the JSON text read
}

// Keeps the 1,000,000-row runs to a few iterations; the smaller sizes follow
// --benchmark_min_time.
void sized(benchmark::internal::Benchmark *b, std::size_t n) {
  b->Arg(static_cast<std::int64_t>(n))->Unit(benchmark::kMillisecond)->UseRealTime();
  if (n >= 1'000'000) b->Iterations(2);
}

} // namespace

int main(int argc, char **argv) {
  vorlan::set_native_stack_dump(false);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  for (std::size_t n : kSizes) {
    using bench::Workload;
    sized(benchmark::RegisterBenchmark("plugin", BM_Plugin, Workload::Table), n);
    sized(benchmark::RegisterBenchmark("snprintf", BM_Baseline<bench::render_snprintf>,
                                       "snprintf", Workload::Table), n);
    sized(benchmark::RegisterBenchmark("to_chars", BM_Baseline<bench::render_to_chars>,
                                       "to_chars", Workload::Table), n);
    // The second template (red rows, table-of-contents entries) on the same data.
    sized(benchmark::RegisterBenchmark("plugin_red", BM_Plugin, Workload::Red), n);
    sized(benchmark::RegisterBenchmark("snprintf_red", BM_Baseline<bench::render_red_snprintf>,
                                       "snprintf_red", Workload::Red), n);
    sized(benchmark::RegisterBenchmark("memcpy200", BM_Memcpy200), n);
    sized(benchmark::RegisterBenchmark("parse_json", BM_ParseJson), n);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gMismatch) {
    std::fprintf(stderr, "FAILED: a baseline's output differs from the plug-in's\n");
    return 1;
  }
  return 0;
}
