#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan and UBSan, the plug-in and host included)
# and runs each of them for SECONDS (default 60), all at once, then prints executions,
# coverage and findings per target.
#
#   scripts/fuzz.sh [SECONDS]
#
# Environment: HT_FUZZ_BUILD_DIR (default build/fuzz), HT_FUZZ_TARGETS (default all
# four), HT_FUZZ_JOBS (parallel build jobs). Each target fuzzes a work corpus under the
# build directory, seeded from fuzz/corpus/TARGET, so the checked-in corpus stays small;
# findings land in BUILD/fuzz-work/TARGET/artifacts. libFuzzer stops at its first
# finding, so a target is started again on its grown corpus until its time is up.
set -euo pipefail

seconds=${1:-60}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${HT_FUZZ_BUILD_DIR:-$root/build/fuzz}
targets=${HT_FUZZ_TARGETS:-notation json plugin_template plugin_data}
# Restarts after findings, per target: enough to keep fuzzing past a few findings
# without spinning on one that is hit at once.
max_runs=20

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHT_SANITIZE=ON -DHT_FUZZ=ON -DHT_BUILD_TESTS=OFF \
  -DHT_BUILD_BENCHMARKS=OFF >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log"; exit 1; }
fuzzers=()
for t in $targets; do fuzzers+=("fuzz_$t"); done
cmake --build "$build" --target "${fuzzers[@]}" ${HT_FUZZ_JOBS:+-j "$HT_FUZZ_JOBS"}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_target() {
  local name=$1 work=$build/fuzz-work/$1
  mkdir -p "$work/corpus" "$work/artifacts"
  cp -n "$root/fuzz/corpus/$name/"* "$work/corpus/" 2>/dev/null || true
  : >"$work/log"
  local deadline=$((SECONDS + seconds)) runs=0 remaining
  while remaining=$((deadline - SECONDS)); ((remaining > 0 && runs < max_runs)); do
    runs=$((runs + 1))
    "$build/fuzz/fuzz_$name" -max_total_time="$remaining" -dict="$root/fuzz/dict/$name.dict" \
      -rss_limit_mb=2048 -timeout=30 -print_final_stats=1 \
      -artifact_prefix="$work/artifacts/" "$work/corpus" >>"$work/log" 2>&1 || true
  done
}

for t in $targets; do run_target "$t" & done
wait

printf '%-16s %12s %8s %8s %8s  %s\n' target executions cov ft corpus findings
for t in $targets; do
  work=$build/fuzz-work/$t
  execs=$(awk '/stat::number_of_executed_units/ {n += $2} END {print n + 0}' "$work/log")
  last=$(grep -E '^#[0-9]+.*cov: ' "$work/log" | tail -n 1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corpus=$(find "$work/corpus" -type f | wc -l)
  findings=$(find "$work/artifacts" -type f \( -name 'crash-*' -o -name 'leak-*' \
    -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  printf '%-16s %12s %8s %8s %8s  %s\n' "$t" "$execs" "${cov:--}" "${ft:--}" "$corpus" "$findings"
  find "$work/artifacts" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
    -o -name 'oom-*' \) -printf '    %p\n'
done
