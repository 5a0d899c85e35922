#!/usr/bin/env bash
# Times html-table coverage's changed-line site (--baseline and --diff) beside genhtml's
# plain site with sources, in one run, on a synthetic tree (bench/make_coverage_tree.cpp)
# and a change of one file in ten (bench/make_change.py: a line rewritten, two added, one
# deleted), whose diff git writes (git diff --no-index). Prints a markdown table: each
# tool's wall time (html-table's plain site of the current run too, for scale), and
# genhtml's time over html-table's changed-line site.
#
#   bench/coverage_diff.sh                    2,000 and 20,000 files
#   SIZES=2000 bench/coverage_diff.sh         only these numbers of files
#   REPS=5 bench/coverage_diff.sh             runs per tool and size, the best counting
#                                             (default 3); a run of 30 s is not repeated
#
# The trees and reports go to $BUILD_DIR/coverage_diff (default build/bench).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build/bench}"
out="$build/coverage_diff"
read -r -a sizes <<<"${SIZES:-2000 20000}"
reps="${REPS:-3}"

cmake --preset release -B "$build" -DHT_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j4 --target ht_bench_coverage_tree html-table html_table >"$build/coverage_diff_build.log" 2>&1 ||
  { cat "$build/coverage_diff_build.log" >&2; exit 1; }
mkdir -p "$out"

seconds() { # the best wall time of REPS runs of a command (one when it takes 30 s), in seconds
  local start end best=0 run
  for ((run = 0; run < reps; run++)); do
    rm -rf "$report"
    start=$(date +%s%N)
    "$@" >/dev/null 2>"$out/stderr.txt" || { cat "$out/stderr.txt" >&2; exit 1; }
    end=$(date +%s%N)
    ((best == 0 || end - start < best)) && best=$((end - start))
    ((end - start < 30000000000)) || break
  done
  awk -v ns=$best 'BEGIN { printf "%.3f", ns / 1e9 }'
}

rows=()
for n in "${sizes[@]}"; do
  tree="$out/tree_$n"
  if [[ ! -f "$tree/base/app.info" ]]; then
    rm -rf "$tree" && mkdir -p "$tree/base"
    "$build/bench/ht_bench_coverage_tree" "$n" $((n / 10)) 200 "$tree/base" >/dev/null
  fi
  changed=$(python3 "$root/bench/make_change.py" "$tree/base" "$tree/current")
  (cd "$tree" && git diff --no-index base/src current/src >change.diff || [[ $? == 1 ]])
  report="$out/html-table_$n"
  ht=$(seconds "$build/tools/html-table" coverage "$tree/current/app.info" --baseline "$tree/base/app.info" \
    --diff "$tree/change.diff" --allow-sources "$tree" -o "$out/html-table_$n/index.html")
  "$build/tools/html-table" coverage "$tree/current/app.info" --baseline "$tree/base/app.info" \
    --diff "$tree/change.diff" --allow-sources "$tree" -o - --summary 2>&1 >/dev/null | grep -E 'changed|categories' |
    sed "s/^/$n files: /"
  report="$out/html-table-plain_$n"
  plain=$(seconds "$build/tools/html-table" coverage "$tree/current/app.info" --allow-sources "$tree" \
    -o "$out/html-table-plain_$n/index.html")
  report="$out/genhtml_$n"
  gh=$(seconds genhtml --branch-coverage -o "$out/genhtml_$n" "$tree/current/app.info")
  rows+=("| $n | $changed | $gh | $plain | $ht | $(awk -v a="$gh" -v b="$ht" 'BEGIN { printf "%.0f", a / b }') |")
done

echo
echo "Measured on $(date -u +%Y-%m-%d), $(nproc) cores; html-table $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?')."
echo
echo "| files | files changed | genhtml with sources (s) | html-table, plain site (s) | html-table --baseline --diff (s) | genhtml ÷ html-table --diff |"
echo "|---:|---:|---:|---:|---:|---:|"
printf '%s\n' "${rows[@]}"
