#!/usr/bin/env bash
# Where the time of `html-table render` goes, step by step: reading the file, JSON to
# host arrays, escaping, the plug-in call, writing, teardown, and the page faults of each.
#
#   bench/profile.sh                 1,000,000 rows of the first workload (template.vl)
#   bench/profile.sh 200000 red      200,000 rows of the second one (template_red.vl)
#   FREQ=999 bench/profile.sh        samples per second of CPU time (default 1999)
#   BUILD_DIR=DIR bench/profile.sh   the build of bench/run.sh in DIR (default build/bench)
#
# Samples the command with perf (Debian's linux-perf, installed when missing) with call
# stacks, and sorts the samples into steps with bench/profile_phases.py; then lists the
# functions that take the most time themselves, and counts the page faults of a run
# without sampling. Without a working perf, counts instructions with valgrind's callgrind
# at a tenth of the rows instead.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build/bench}"
rows="${1:-1000000}"
workload="${2:-table}"
freq="${FREQ:-1999}"
out="$build/results"
files="$out/files"

case "$workload" in
  table) template="$files/template.vl" ;;
  red) template="$files/template_red.vl" ;;
  *) echo "usage: bench/profile.sh [ROWS] [table|red]" >&2; exit 2 ;;
esac

# shellcheck source=../scripts/deps.sh
source "$root/scripts/deps.sh"
ht_install_deps linux-perf || ht_install_deps valgrind || true
[[ -f "$build/build.ninja" ]] || cmake --preset release -B "$build" -DHT_BUILD_BENCHMARKS=ON >/dev/null
if ! cmake --build "$build" -j"$(nproc)" --target html-table html_table ht_bench_files >"$build/build.log" 2>&1; then
  cat "$build/build.log" >&2
  echo "FAILED: the build (above)" >&2
  exit 1
fi
mkdir -p "$files"
[[ -f "$files/rows_$rows.json" && -f "$files/template_red.vl" ]] || "$build/bench/ht_bench_files" "$rows" "$files"
run=("$build/tools/html-table" render "$template" --data "$files/rows_$rows.json")
report="$out/profile_${workload}_$rows.md"

if command -v perf >/dev/null && perf record -o /dev/null -q true >/dev/null 2>&1; then
  data="$out/profile_${workload}_$rows.data"
  perf record -q -F "$freq" --call-graph dwarf,32768 -o "$data" -- "${run[@]}" >/dev/null
  {
    echo "html-table render, $workload workload, $rows rows: CPU time by step (perf, $freq samples a second)"
    echo
    perf script -F ip,sym,dso -i "$data" 2>/dev/null | python3 "$root/bench/profile_phases.py" "$freq"
    echo
    echo "The functions that take the most time themselves:"
    echo
    echo '```'
    perf report -i "$data" --no-children --sort dso,symbol --stdio -g none 2>/dev/null |
      grep -v '^#' | grep -v '^$' | cut -c1-150 | head -30 || true
    echo '```'
    echo
    echo "A run without sampling:"
    echo
    echo '```'
    perf stat -e task-clock,page-faults -- "${run[@]}" 2>&1 >/dev/null |
      grep -E 'task-clock|page-faults|elapsed|user|sys' || true
    echo '```'
    # The samples end where the process exits; what the kernel then takes to release its
    # memory shows between exit_group and the end of the process.
    if command -v strace >/dev/null; then
      trace="$out/profile_exit.txt"
      strace -ttt -f -e trace=exit_group -o "$trace" "${run[@]}" >/dev/null
      awk '/exit_group/ { a = $2 } /exited/ { b = $2 }
           END { printf "\nThe process\x27s exit (the kernel releasing its memory): %.0f ms\n", (b - a) * 1000 }' "$trace"
    fi
  } | tee "$report"
else
  small=$(( rows / 10 ))
  [[ -f "$files/rows_$small.json" ]] || "$build/bench/ht_bench_files" "$small" "$files"
  echo "perf does not work here: instructions by callgrind at $small rows instead" >&2
  cg="$out/profile_${workload}_$small.callgrind"
  valgrind --tool=callgrind --callgrind-out-file="$cg" \
    "$build/tools/html-table" render "$template" --data "$files/rows_$small.json" >/dev/null
  callgrind_annotate --inclusive=yes "$cg" |
    grep -E 'PROGRAM TOTALS|read_input|parse_json|escape_data_texts|Plugin::call|Plugin::open|write_stdout|vorlan::text|ArrayDeleter|exit' |
    head -30 | tee "$report"
fi
