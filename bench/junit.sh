#!/usr/bin/env bash
# Times html-table tests on a results file of N test cases (default 100000): reading the
# JUnit XML and writing the test report, as one run of the command. Prints the best of
# REPS runs (default 5): wall and CPU time, peak resident memory, the file's and the
# page's sizes.
#   bench/junit.sh [N]      with BUILD_DIR=DIR for another build than build/bench
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build/bench}"
cases="${1:-100000}"
reps="${REPS:-5}"
cmake --preset release -B "$build" -DHT_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j8 --target ht_bench_junit_file ht_run_measure html-table html_table >/dev/null
work="$build/junit"
mkdir -p "$work"
"$build/bench/ht_bench_junit_file" "$work/results.xml" "$cases"
best=""
for _ in $(seq "$reps"); do
  line=$("$build/bench/ht_run_measure" /dev/null "$build/tools/html-table" tests "$work/results.xml" -o "$work/page/index.html")
  wall=$(awk '{print $2}' <<<"$line")
  if [[ -z "$best" || "$wall" -lt "$(awk '{print $2}' <<<"$best")" ]]; then best=$line; fi
done
read -r _ wall _ user _ sys _ rss _ <<<"$best"
printf 'html-table tests, %s cases (%s MB of XML, a %s MB page): %.0f ms wall, %.0f ms CPU, %.0f MB peak memory\n' \
  "$cases" "$(($(stat -c %s "$work/results.xml") / 1000000))" "$(($(stat -c %s "$work/page/index.html") / 1000000))" \
  "$(bc -l <<<"$wall / 1000000")" "$(bc -l <<<"($user + $sys) / 1000000")" "$(bc -l <<<"$rss / 1024")"
