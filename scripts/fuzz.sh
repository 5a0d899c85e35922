#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan and UBSan, the plug-in and host included)
# and runs each of them for SECONDS (default 60), all at once, then prints executions,
# coverage and findings per target.
#
#   scripts/fuzz.sh [SECONDS]
#
# Environment: HT_FUZZ_BUILD_DIR (default build/fuzz), HT_FUZZ_TARGETS (default all
# five), HT_FUZZ_JOBS (parallel build jobs); HT_FUZZ_MAX_LEN, HT_FUZZ_MALLOC_MB and
# HT_FUZZ_RSS_MB replace the per-target input and memory ceilings below for every target
# run. Each target fuzzes a work corpus under the build directory, seeded from
# fuzz/corpus/TARGET, so the checked-in corpus stays small; findings land in
# BUILD/fuzz-work/TARGET/artifacts. libFuzzer stops at its first finding, so a target is
# started again on its grown corpus until its time is up.
set -euo pipefail

seconds=${1:-60}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${HT_FUZZ_BUILD_DIR:-$root/build/fuzz}
targets=${HT_FUZZ_TARGETS:-notation json lcov plugin_template plugin_data junit}
# Restarts after findings, per target: enough to keep fuzzing past a few findings
# without spinning on one that is hit at once.
max_runs=20

# Ceilings per target: -max_len (bytes), -malloc_limit_mb (the largest single block) and
# -rss_limit_mb (the whole process), so that an input needing memory out of proportion to
# its size stops the run as a finding (an oom- file). Measured with ASan and the 64 MB
# quarantine set below: the peak RSS of a 150 s run on a grown corpus (900 to 1,300
# inputs), and the largest block (found with -malloc_limit_mb) and the RSS on its own of
# the biggest input each target must take:
#   notation         peak 391 MB; zeros(2048, 2048), the notation's 4194304-number
#                    limit, printed and read back: a 64 MiB block, 303 MB
#   json             peak 313 MB with the 300-object seed; 362 one-key objects with
#                    distinct keys, the most the structure budget lets through: a 24 MiB
#                    block, 240 MB
#   lcov             peak 269 MB; a path 843 folders deep beside another file, 1.07 MB
#                    of entries' paths (within their budget), printed and read back:
#                    a 2 MiB block, 148 MB
#   plugin_template  peak 236 MB; zeros(2048, 2048): a 32 MiB block, 44 MB
#   plugin_data      peak 292 MB; zeros(2048, 2048): a 32 MiB block, 44 MB
#   junit            peak 211 MB (a 300 s run, 988,000 inputs, 622 in the corpus); no
#                    input takes a block of 1 MiB (-malloc_limit_mb=1 passes the whole
#                    corpus); the most a case or suite per 11 bytes asks for (the
#                    seed-many-* inputs, 4 KB) is 43 MB on its own, 35 MB for any input
# Each ceiling is twice its figure: the RSS rounded up to a multiple of 256 MB, the block
# to a power of two of at least 64 MB. -max_len is libFuzzer's usual 4096 (the corpora's
# largest inputs have 2.2 KB, 2.6 KB for lcov), and 8192 for json, which holds the 4.8 KB
# distinct-key seed and more: without the budget, 865 such objects (8.2 KB) take a
# 96 MiB block and 611 MB.
# The fourth column is extra flags. The 300-object json seed and its mutants take over a
# second each with ASan; scaling an input's energy by its time keeps them from taking
# most of the run (in 60 s: 35,000 executions without it, 198,000 with it, 549,000
# without the two distinct-key seeds). So do lcov's seed of paths just within their
# budget (a megabyte of paths) and its mutants: 13,000 executions in 180 s without it,
# 67,000 with it.
limits() {
  case $1 in
    #                     max_len malloc_mb rss_mb flags
    notation)        echo 4096    128       1024 ;;
    json)            echo 8192    64        768    -entropic_scale_per_exec_time=1 ;;
    lcov)            echo 4096    64        768    -entropic_scale_per_exec_time=1 ;;
    plugin_template) echo 4096    64        512 ;;
    plugin_data)     echo 4096    64        768 ;;
    junit)           echo 4096    64        512 ;;
  esac
}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHT_SANITIZE=ON -DHT_FUZZ=ON -DHT_BUILD_TESTS=OFF \
  -DHT_BUILD_BENCHMARKS=OFF >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log"; exit 1; }
fuzzers=()
for t in $targets; do fuzzers+=("fuzz_$t"); done
cmake --build "$build" --target "${fuzzers[@]}" ${HT_FUZZ_JOBS:+-j "$HT_FUZZ_JOBS"}

# ASan keeps 256 MB of freed memory in quarantine by default, which puts the RSS of every
# target at 520 to 790 MB after two minutes, whatever its inputs; 64 MB still holds many
# runs' worth of freed blocks and keeps the RSS ceilings about what the inputs need.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:quarantine_size_mb=64}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_target() {
  local name=$1 work=$build/fuzz-work/$1
  mkdir -p "$work/corpus" "$work/artifacts"
  cp -n "$root/fuzz/corpus/$name/"* "$work/corpus/" 2>/dev/null || true
  : >"$work/log"
  local max_len malloc_mb rss_mb flags
  read -r max_len malloc_mb rss_mb flags < <(limits "$name")
  max_len=${HT_FUZZ_MAX_LEN:-$max_len} malloc_mb=${HT_FUZZ_MALLOC_MB:-$malloc_mb}
  rss_mb=${HT_FUZZ_RSS_MB:-$rss_mb}
  echo "fuzz_$name: -max_len=$max_len -malloc_limit_mb=$malloc_mb -rss_limit_mb=$rss_mb $flags"
  local deadline=$((SECONDS + seconds)) runs=0 remaining
  while remaining=$((deadline - SECONDS)); ((remaining > 0 && runs < max_runs)); do
    runs=$((runs + 1))
    "$build/fuzz/fuzz_$name" -max_total_time="$remaining" -dict="$root/fuzz/dict/$name.dict" \
      -max_len="$max_len" -malloc_limit_mb="$malloc_mb" -rss_limit_mb="$rss_mb" -timeout=30 \
      $flags -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" \
      >>"$work/log" 2>&1 || true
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
