#!/usr/bin/env bash
# Builds and runs every test: first the release build, then the build under
# AddressSanitizer and UndefinedBehaviorSanitizer with leak checks.
#
# Prints a short account for each build: the build's errors when it fails (otherwise
# "build: ok"), the test counts, every failed test with its output, every skipped test with
# its reason. The last line gives the counts of both builds together. ctest's whole
# console text stays in build/PRESET/Testing/ctest.log, the tests' outputs in
# build/PRESET/Testing/results.xml. HT_JOBS sets the parallel jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ht_install_deps
ht_ensure_comma_locale
ht_install_browser

jobs=${HT_JOBS:-$(nproc)}
status=0
passed=0 failed=0 skipped=0
for preset in release asan; do
  echo "=== $preset ==="
  dir=build/$preset
  mkdir -p "$dir/Testing"
  if ! cmake --preset "$preset" >"$dir/Testing/configure.log" 2>&1; then
    cat "$dir/Testing/configure.log"
    echo "$preset: cmake --preset $preset failed"
    exit 1
  fi
  log=$dir/Testing/build.log
  if ! cmake --build --preset "$preset" -j "$jobs" >"$log" 2>&1; then
    # Everything but ninja's progress lines: the failed commands and their messages.
    grep -v '^\[[0-9]*/[0-9]*\] ' "$log" || true
    echo "$preset: the build failed (its whole output: $log)"
    exit 1
  fi
  echo "build: ok"
  results=$PWD/$dir/Testing/results.xml
  rm -f "$results"
  ctest_status=0
  ctest --preset "$preset" -j "$jobs" --output-junit "$results" >"$dir/Testing/ctest.log" 2>&1 ||
    ctest_status=$?
  if [ ! -f "$results" ]; then
    tail -n 20 "$dir/Testing/ctest.log"
    echo "$preset: ctest ran no tests (its whole output: $dir/Testing/ctest.log)"
    exit 1
  fi
  report=$(python3 scripts/test_report.py "$results" "$dir/Testing/ctest.log") || status=1
  echo "$report"
  # Its first line: "tests: N passed, N failed, N skipped".
  read -r _ p _ f _ s _ <<<"$report" || true
  [[ "$p$f$s" =~ ^[0-9]+$ ]] || p=0 f=1 s=0 status=1
  if [ "$ctest_status" -ne 0 ]; then
    status=1
    # A failure that no test shows (ctest's own error): ctest's closing lines say it.
    [ "$f" -ne 0 ] || tail -n 20 "$dir/Testing/ctest.log"
  fi
  passed=$((passed + p)) failed=$((failed + f)) skipped=$((skipped + s))
done
echo "=== release and asan ==="
echo "$passed passed, $failed failed, $skipped skipped"
exit "$status"
