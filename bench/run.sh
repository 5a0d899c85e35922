#!/usr/bin/env bash
# Builds the benchmarks in release mode in build/bench, runs them and prints the table of
# docs/performance.md.
#
#   bench/run.sh              everything
#   MIN_TIME=0.1 bench/run.sh shorter runs at 10,000 and 100,000 rows (default 0.5 s)
#   REPS=1 bench/run.sh       one run of each benchmark instead of the median of 3
#   SKIP_UNITS=1 bench/run.sh without the micro-benchmarks
#   bench/run.sh --table      the table again from the last run's results
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build/bench}"
min_time="${MIN_TIME:-0.5}"
reps="${REPS:-3}"
sizes=(10000 100000 1000000)
out="$build/results"

# Builds and runs everything, leaving the results in $out.
measure() {
  # Google Benchmark comes from Debian's packages, like the rest of the tool chain.
  # shellcheck source=../scripts/deps.sh
  source "$root/scripts/deps.sh"
  ht_install_deps libbenchmark-dev
  cmake --preset release -B "$build" -DHT_BUILD_BENCHMARKS=ON >/dev/null
  cmake --build "$build" -j"$(nproc)" --target ht_bench_render ht_bench_units ht_peak_memory \
    ht_bench_files html-table html_table >/dev/null
  mkdir -p "$out"
  bin="$build/bench"

  echo "== the workload through the plug-in and the baselines"
  "$bin/ht_bench_render" --benchmark_min_time="$min_time" \
    --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
    --benchmark_out="$out/render.csv" --benchmark_out_format=csv

  if [[ -z "${SKIP_UNITS:-}" ]]; then
    echo
    echo "== micro-benchmarks"
    "$bin/ht_bench_units" --benchmark_min_time="$min_time" | tee "$out/units.txt"
  fi

  echo
  echo "== peak memory, one process per size"
  : >"$out/memory.txt"
  for n in "${sizes[@]}"; do "$bin/ht_peak_memory" "$n" | tee -a "$out/memory.txt"; done

  echo
  echo "== html-table render, end to end (best of 3)"
  files="$out/files"
  mkdir -p "$files"
  : >"$out/command.txt"
  for n in "${sizes[@]}"; do
    [[ -f "$files/rows_$n.json" ]] || "$bin/ht_bench_files" "$n" "$files"
    best=""
    for _ in 1 2 3; do
      start=$(date +%s%N)
      "$build/tools/html-table" render "$files/template.vl" --data "$files/rows_$n.json" >/dev/null
      took=$(( $(date +%s%N) - start ))
      if [[ -z "$best" || "$took" -lt "$best" ]]; then best=$took; fi
    done
    echo "rows $n ns $best" | tee -a "$out/command.txt"
  done

}

[[ "${1:-}" == "--table" ]] || measure

# The table. ns per row of each renderer at each size from the CSV (column "ns_per_row",
# the median where there were repetitions).
echo
awk -F, -v sizes="${sizes[*]}" '
  FILENAME == ARGV[1] {
    if ($1 == "name") { for (i = 1; i <= NF; i++) { h = $i; gsub(/"/, "", h); col[h] = i }; next }
    if (!("ns_per_row" in col)) next
    name = $1; gsub(/"/, "", name); split(name, part, "/")
    # With repetitions only the medians count.
    if (name ~ /_(mean|stddev|cv)$/) next
    if ($col["error_occurred"] == "true") { ns[part[1], part[2]] = "ERROR"; next }
    ns[part[1], part[2]] = $col["ns_per_row"]
    next
  }
  FILENAME == ARGV[2] { split($0, f, " "); mem_data[f[2]] = f[4]; mem_out[f[2]] = f[6]; mem_peak[f[2]] = f[8]; next }
  FILENAME == ARGV[3] { split($0, f, " "); cmd[f[2]] = f[4]; next }
  END {
    n = split(sizes, size, " ")
    split("plugin snprintf to_chars memcpy200", renderer, " ")
    # The ratios to the snprintf renderer are taken size by size, from the same run.
    printf "| renderer | ns/row 10k | ns/row 100k | ns/row 1M | x snprintf 10k | 100k | 1M | 1M / 10k |\n"
    printf "|---|---:|---:|---:|---:|---:|---:|---:|\n"
    for (r = 1; r <= 4; r++) {
      name = renderer[r]
      printf "| %s", name
      for (s = 1; s <= n; s++) printf " | %.0f", ns[name, size[s]]
      for (s = 1; s <= n; s++) printf " | %.2f", ns[name, size[s]] / ns["snprintf", size[s]]
      printf " | %.2f |\n", ns[name, size[n]] / ns[name, size[1]]
    }
    printf "\n| rows | data (MB) | output (MB) | peak (MB) | data + 2.5 x output (MB) | peak within |\n"
    printf "|---:|---:|---:|---:|---:|---|\n"
    for (s = 1; s <= n; s++) {
      k = size[s]; bound = mem_data[k] + 2.5 * mem_out[k]
      printf "| %d | %.1f | %.1f | %.1f | %.1f | %s |\n", k, mem_data[k] / 1e6, mem_out[k] / 1e6,
             mem_peak[k] / 1e6, bound / 1e6, mem_peak[k] <= bound ? "yes" : "NO"
    }
    printf "\n| rows | html-table render (ms) | ns/row | parse_json (ms) | JSON share |\n"
    printf "|---:|---:|---:|---:|---:|\n"
    for (s = 1; s <= n; s++) {
      k = size[s]; json = ns["parse_json", k] * k
      printf "| %d | %.1f | %.0f | %.1f | %.0f%% |\n", k, cmd[k] / 1e6, cmd[k] / k, json / 1e6,
             100 * json / cmd[k]
    }
  }' "$out/render.csv" "$out/memory.txt" "$out/command.txt" | tee "$out/table.md"
