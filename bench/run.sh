#!/usr/bin/env bash
# Builds the benchmarks in release mode in build/bench, runs them and prints the tables of
# docs/performance.md.
#
#   bench/run.sh              everything
#   MIN_TIME=0.1 bench/run.sh shorter runs at 10,000 and 100,000 rows (default 0.5 s)
#   REPS=1 bench/run.sh       one run of each benchmark instead of the median of 3
#   SKIP_UNITS=1 bench/run.sh without the micro-benchmarks
#   E2E_REPS=7 bench/run.sh   runs of html-table and of the end-to-end baseline per size
#                             and workload, the best of which counts (default 5, at least 3)
#   E2E_ONLY=1 bench/run.sh   only the end-to-end comparison (the other tables from the last run)
#   E2E_SIZES="200000" bench/run.sh  the sizes of the end-to-end comparison (default 200000 1000000)
#   BUILD_DIR=DIR bench/run.sh  build and keep the results in DIR instead of build/bench
#   bench/run.sh --table      the tables again from the last run's results
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build/bench}"
min_time="${MIN_TIME:-0.5}"
reps="${REPS:-3}"
sizes=(10000 100000 1000000)
# The end-to-end comparison of html-table render with ht_e2e_baseline.
read -r -a e2e_sizes <<<"${E2E_SIZES:-200000 1000000}"
e2e_reps="${E2E_REPS:-5}"
[[ "$e2e_reps" -ge 3 ]] || { echo "E2E_REPS must be at least 3" >&2; exit 2; }
out="$build/results"

# Builds and runs everything, leaving the results in $out.
measure() {
  # Google Benchmark comes from Debian's packages, like the rest of the tool chain.
  # shellcheck source=../scripts/deps.sh
  source "$root/scripts/deps.sh"
  ht_install_deps libbenchmark-dev
  cmake --preset release -B "$build" -DHT_BUILD_BENCHMARKS=ON >/dev/null
  # The build's output only when it fails.
  if ! cmake --build "$build" -j"$(nproc)" --target ht_bench_render ht_bench_units ht_peak_memory \
    ht_bench_files ht_e2e_baseline ht_run_measure html-table html_table >"$build/build.log" 2>&1; then
    cat "$build/build.log" >&2
    echo "FAILED: the build (above)" >&2
    exit 1
  fi
  mkdir -p "$out"
  bin="$build/bench"

  files="$out/files"
  mkdir -p "$files"

  # E2E_ONLY: the end-to-end comparison alone; the other results stay from the last run.
  if [[ -z "${E2E_ONLY:-}" ]]; then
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

  fi

  echo
  echo "== html-table render beside the end-to-end baseline (best of $e2e_reps, output to /dev/null)"
  # Each size's outputs are first compared byte for byte (bench/e2e_check.sh); a
  # difference ends the run. The runs of the two alternate, so that what else the machine
  # does weighs on both alike.
  : >"$out/e2e.txt"
  : >"$out/e2e_runs.txt"
  for n in "${e2e_sizes[@]}"; do
    bash "$root/bench/e2e_check.sh" "$build/tools/html-table" "$bin/ht_e2e_baseline" "$bin/ht_bench_files" \
      "$files" "$n"
    for workload in table red; do
      template="$files/template.vl"
      [[ $workload == red ]] && template="$files/template_red.vl"
      for _ in $(seq "$e2e_reps"); do
        for who in command baseline; do
          if [[ $who == command ]]; then
            run=("$build/tools/html-table" render "$template" --data "$files/rows_$n.json")
          else
            run=("$bin/ht_e2e_baseline" --workload "$workload" "$files/rows_$n.json")
          fi
          # wall_ns W user_ns U sys_ns S maxrss_kb M minflt F majflt J status X
          read -r -a m <<<"$("$bin/ht_run_measure" /dev/null "${run[@]}")"
          if [[ "${m[13]}" != 0 ]]; then
            echo "FAILED: ${run[*]} exited with ${m[13]}" >&2
            exit 1
          fi
          echo "$workload $n $who ${m[1]} $(( m[3] + m[5] )) ${m[7]} ${m[9]}" >>"$out/e2e_runs.txt"
        done
      done
    done
  done
  # Per workload, size and program: the best wall time, the best CPU time, the lowest
  # peak resident set and its page faults. And per workload and size, the median of the
  # ratios of the runs taken in pairs (a run of the command and the baseline's run right
  # after it), which the machine's slower spells, lasting seconds, move much less.
  awk '{ k = $1 " " $2 " " $3
         if (!(k in wall) || $4 < wall[k]) wall[k] = $4
         if (!(k in cpu) || $5 < cpu[k]) cpu[k] = $5
         if (!(k in rss) || $6 < rss[k]) { rss[k] = $6; flt[k] = $7 }
         p = $1 " " $2
         if ($3 == "command") last[p] = $4
         else if (p in last) { pairs[p]++; ratio[p, pairs[p]] = last[p] / $4; delete last[p] } }
       END { for (k in wall) print k, wall[k], cpu[k], rss[k], flt[k]
             for (p in pairs) {
               n = pairs[p]
               for (i = 2; i <= n; i++)
                 for (j = i; j > 1 && ratio[p, j - 1] > ratio[p, j]; j--) {
                   t = ratio[p, j]; ratio[p, j] = ratio[p, j - 1]; ratio[p, j - 1] = t
                 }
               median = n % 2 ? ratio[p, (n + 1) / 2] : (ratio[p, n / 2] + ratio[p, n / 2 + 1]) / 2
               print p, "pairs", median
             } }' "$out/e2e_runs.txt" |
    sort -k1,1r -k2,2n -k3,3 | tee "$out/e2e.txt"
  rm -f "$out/e2e_runs.txt"
}

[[ "${1:-}" == "--table" ]] || measure
# Results missing (a first run with E2E_ONLY, say) leave their tables empty.
mkdir -p "$out"
for f in render.csv memory.txt command.txt e2e.txt; do [[ -f "$out/$f" ]] || : >"$out/$f"; done

# The table. ns per row of each renderer at each size from the CSV (column "ns_per_row",
# the median where there were repetitions).
echo
awk -F, -v sizes="${sizes[*]}" -v e2e_sizes="${e2e_sizes[*]}" '
  function ratio(a, b) { return b > 0 ? sprintf("%.2f", a / b) : "-" }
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
  # workload rows who wall_ns cpu_ns maxrss_kb minflt
  FILENAME == ARGV[4] {
    split($0, f, " ")
    if (f[3] == "pairs") { paired[f[1], f[2]] = f[4]; next }
    e2e[f[1], f[2], f[3]] = 1; e2e_lines++
    wall[f[1], f[2], f[3]] = f[4]; cpu[f[1], f[2], f[3]] = f[5]; rss[f[1], f[2], f[3]] = f[6]; next
  }
  END {
    n = split(sizes, size, " ")
    split("plugin snprintf to_chars memcpy200 plugin_red snprintf_red", renderer, " ")
    # The ratios to the snprintf renderer of the same template are taken size by size,
    # from the same run.
    printf "| renderer | ns/row 10k | ns/row 100k | ns/row 1M | x snprintf 10k | 100k | 1M | 1M / 10k |\n"
    printf "|---|---:|---:|---:|---:|---:|---:|---:|\n"
    for (r = 1; r <= 6; r++) {
      name = renderer[r]
      base = name ~ /_red$/ ? "snprintf_red" : "snprintf"
      printf "| %s", name
      for (s = 1; s <= n; s++) printf " | %.0f", ns[name, size[s]]
      for (s = 1; s <= n; s++) printf " | %s", ratio(ns[name, size[s]], ns[base, size[s]])
      printf " | %s |\n", ratio(ns[name, size[n]], ns[name, size[1]])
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
      printf "| %d | %.1f | %.0f | %.1f | %s%% |\n", k, cmd[k] / 1e6, cmd[k] / k, json / 1e6,
             (cmd[k] > 0 ? sprintf("%.0f", 100 * json / cmd[k]) : "-")
    }
    # The command beside the end-to-end baseline, and the plug-in call beside the snprintf
    # renderer of the same workload at the same size (ht_bench_render).
    if (e2e_lines == 0) exit
    printf "\n| workload | rows | html-table (ms) | baseline (ms) | x wall | x wall, median of pairs | x CPU | html-table peak (MB) | baseline peak (MB) | x memory | plug-in x snprintf |\n"
    printf "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n"
    m = split(e2e_sizes, esize, " ")
    split("table red", workload, " ")
    for (w = 1; w <= 2; w++) {
      for (s = 1; s <= m; s++) {
        k = esize[s]; wl = workload[w]
        if (!((wl, k, "command") in e2e)) continue
        suffix = wl == "red" ? "_red" : ""
        c = wl SUBSEP k SUBSEP "command"; b = wl SUBSEP k SUBSEP "baseline"
        printf "| %s | %d | %.0f | %.0f | %s | %s | %s | %.1f | %.1f | %s | %s |\n", wl, k,
               wall[c] / 1e6, wall[b] / 1e6, ratio(wall[c], wall[b]),
               ((wl, k) in paired ? sprintf("%.2f", paired[wl, k]) : "-"), ratio(cpu[c], cpu[b]),
               rss[c] * 1024 / 1e6, rss[b] * 1024 / 1e6, ratio(rss[c], rss[b]),
               ratio(ns["plugin" suffix, k], ns["snprintf" suffix, k])
      }
    }
  }' "$out/render.csv" "$out/memory.txt" "$out/command.txt" "$out/e2e.txt" | tee "$out/table.md"
