// The plug-in's hot units called directly, with the run state of one call around them,
// and the host services they lean on: field lookup and the utility allocator.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/kz.h"
#include "host/vx.h"
#include "html_fcns/html_fcns.h"
#include "html_table/context.h"
#include "html_table/element.h"
#include "html_table/entry.h"
#include "html_table/options.h"
#include "html_table/values.h"
#include "html_table/writer.h"
#include "utils/errors.h"
#include "utils/strutils.h"
#include "vorlan/vorlan.h"

namespace {

// One row of the workload as the root data.
constexpr const char *kRowData = "struct('name', 'block_7', 'depth', 3, 'total', 40, 'hit', 29)";

// The run state as the entry point sets it up before the first template element, with
// the load-time bar-graph switches; released again at the end of the benchmark.
class RunState {
public:
  RunState() {
    data_ = vorlan::parse_notation(kRowData, "bench");
    push_jump_context(&context_);
    begin_run(data_.get(), nullptr);
    gTableOptions.twoColorBarGraphs = 1;
    gTableOptions.barGraphBorder = 0;
    fmtDepth = 1;
    fmtPath[0] = 0;
  }
  ~RunState() {
    end_run();
    strbuf_release(&gOutHtml);
    pop_jump_context(&context_);
  }
  RunState(const RunState &) = delete;
  RunState &operator=(const RunState &) = delete;

  // Keeps the output from growing without bound across iterations.
  static void trim_output() {
    if (gOutHtml.length > (1u << 20)) {
      gOutHtml.length = 0;
      gOutHtml.string[0] = '\0';
      cellsInRow = 0;
    }
  }

private:
  vorlan::ArrayPtr data_;
  JumpContext context_;
};

// strbuf_append of a 7-character piece until the buffer holds range(0) characters,
// from an empty buffer: the way gOutHtml and the cell texts grow.
void BM_StrbufAppend(benchmark::State &state) {
  const auto total = static_cast<std::uint32_t>(state.range(0));
  std::int64_t appends = 0;
  for (auto _ : state) {
    StringBuffer buffer;
    while (buffer.length < total) {
      strbuf_append(&buffer, " <td > ");
      ++appends;
    }
    benchmark::DoNotOptimize(buffer.string);
    strbuf_release(&buffer);
  }
  state.SetItemsProcessed(appends);
}
BENCHMARK(BM_StrbufAppend)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20);

void BM_ResolveTag(benchmark::State &state, const char *tag) {
  RunState run;
  for (auto _ : state) benchmark::DoNotOptimize(resolve_tag(tag));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_ResolveTag, first_field, "#name");
BENCHMARK_CAPTURE(BM_ResolveTag, last_field, "#hit");

// evaluate_element of one element, the value released as the entry point does; the
// report functions are reached the way templates call them.
void BM_EvaluateElement(benchmark::State &state, const char *notation) {
  RunState run;
  const vorlan::ArrayPtr element = vorlan::parse_notation(notation, "bench");
  for (auto _ : state) {
    DataValue *value = evaluate_element(element.get());
    benchmark::DoNotOptimize(value);
    value_free(value);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_EvaluateElement, field, "'#name'");
BENCHMARK_CAPTURE(BM_EvaluateElement, literal, "'$Total'");
BENCHMARK_CAPTURE(BM_EvaluateElement, number, "7");
BENCHMARK_CAPTURE(BM_EvaluateElement, in_tabstr, "{'&in_tabstr', '#name', '#depth'}");
BENCHMARK_CAPTURE(BM_EvaluateElement, in_covratios, "{'&in_covratios', '#hit', '#total'}");
BENCHMARK_CAPTURE(BM_EvaluateElement, in_covpercent, "{'&in_covpercent', '#hit', '#total'}");
BENCHMARK_CAPTURE(BM_EvaluateElement, in_covperratios,
                  "{'&in_covperratios', '#hit', '#total'}");
BENCHMARK_CAPTURE(BM_EvaluateElement, in_bargraph, "{'&in_bargraph', '#hit', '#total'}");
BENCHMARK_CAPTURE(BM_EvaluateElement, in_href, "{'&in_href', '#name', 12}");

// format_ratio alone, into a reused text.
void BM_FormatRatio(benchmark::State &state) {
  const auto mode = static_cast<RatioMode>(state.range(0));
  StringBuffer text;
  for (auto _ : state) {
    if (text.string != nullptr) {
      text.length = 0;
      text.string[0] = '\0';
    }
    format_ratio(&text, mode, 29, 40);
    benchmark::DoNotOptimize(text.string);
  }
  strbuf_release(&text);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatRatio)->Arg(RATIO_PERCENT)->Arg(RATIO_COUNTS)->Arg(RATIO_PERCENT_COUNTS);

void BM_WriteValue(benchmark::State &state, int kind) {
  RunState run;
  ValuePtr value(value_new());
  if (kind == DATA_STR_TYPE) {
    value_make_string(value.get());
    strbuf_append(&value->strArray[0], "block_7");
  } else if (kind == DATA_INT_TYPE) {
    value->type = DATA_INT_TYPE;
    value->intValue = 29;
  } else {
    value->type = DATA_DOUBLE_TYPE;
    value->doubleValue = 72.5;
  }
  for (auto _ : state) {
    write_value(value.get(), 1, nullptr);
    RunState::trim_output();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_WriteValue, string, static_cast<int>(DATA_STR_TYPE));
BENCHMARK_CAPTURE(BM_WriteValue, integer, static_cast<int>(DATA_INT_TYPE));
BENCHMARK_CAPTURE(BM_WriteValue, real, static_cast<int>(DATA_DOUBLE_TYPE));

// vxGetField of the last field of a structure with range(0) fields.
void BM_GetField(benchmark::State &state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  std::vector<std::string> names;
  for (std::size_t k = 0; k < count; ++k) names.push_back("field_" + std::to_string(k));
  const vorlan::ArrayPtr s = vorlan::make_struct({1, 1}, names);
  const std::string last = names.back();
  for (auto _ : state) benchmark::DoNotOptimize(vxGetField(s.get(), 0, last.c_str()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetField)->Arg(4)->Arg(1000);

// kzMalloc and kzFree of blocks from 32 to 300 bytes, 64 live at a time.
void BM_KzMallocFree(benchmark::State &state) {
  constexpr int kBatch = 64;
  void *blocks[kBatch];
  for (auto _ : state) {
    for (int k = 0; k < kBatch; ++k) blocks[k] = kzMalloc(32 + static_cast<std::size_t>(k * 37) % 269);
    benchmark::DoNotOptimize(blocks);
    for (int k = 0; k < kBatch; ++k) kzFree(blocks[k]);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_KzMallocFree);

// kzRealloc growing one block by 16 bytes at a time up to 1 MB.
void BM_KzReallocGrow(benchmark::State &state) {
  constexpr std::size_t kLimit = 1 << 20;
  for (auto _ : state) {
    void *p = kzMalloc(16);
    for (std::size_t size = 32; size <= kLimit; size += 16) {
      p = kzRealloc(p, size);
      if (p == nullptr) {
        state.SkipWithError("kzRealloc failed");
        return;
      }
    }
    benchmark::DoNotOptimize(p);
    kzFree(p);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kLimit / 16 - 1));
}
BENCHMARK(BM_KzReallocGrow)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
  vorlan::set_native_stack_dump(false);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
