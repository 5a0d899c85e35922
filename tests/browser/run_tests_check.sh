#!/usr/bin/env bash
# Renders the test report of the JUnit XML fixtures with html-table tests, several files
# at once, and checks it in headless Chromium against the files (check_tests_page.mjs),
# saving a screenshot beside it; then the same for all the fixtures with --failures-only.
#
#   run_tests_check.sh HTML_TABLE_COMMAND SOURCE_DIR WORK_DIR
#
# Exits 77, which CTest counts as skipped, when node 20 or later, the browser or the
# installed node packages (npm ci in tests/browser) are missing.
set -euo pipefail
command=$1 source_dir=$2 work_dir=$3
browser_dir=$source_dir/tests/browser
fixtures=$source_dir/tests/fixtures/junit

# shellcheck source=require_browser.sh
source "$browser_dir/require_browser.sh"

rm -rf "$work_dir"
mkdir -p "$work_dir"

# The files with failures, errors, skipped and flaky tests, as the runners wrote them
# (surefire.xml by hand, as Surefire writes).
mixed=("$fixtures/ctest-mixed.xml" "$fixtures/gtest-mixed.xml" "$fixtures/node.xml" "$fixtures/pytest.xml"
       "$fixtures/surefire.xml" "$fixtures/surefire-rerun.xml" "$fixtures/gotestsum-rerun.xml"
       "$fixtures/mocha-pending.xml")
"$command" tests "${mixed[@]}" --output "$work_dir/mixed/index.html"
for image in blue red trans; do
  [ -s "$work_dir/mixed/images/$image.gif" ] || { echo "no mixed/images/$image.gif beside the page"; exit 1; }
done
results=()
for file in "${mixed[@]}"; do results+=(--results "$file"); done
node "$browser_dir/check_tests_page.mjs" --page "$work_dir/mixed/index.html" "${results[@]}" \
  --screenshot "$work_dir/mixed/screenshot-tests.png"

# A big run, 1,200 tests in 12 suites, one in 100 failed: its passed tests folded under
# their suites' rows.
{
  echo '<testsuites>'
  for s in $(seq 0 11); do
    echo "<testsuite name=\"Suite$s\">"
    for t in $(seq 0 99); do
      if [ $((t % 100)) -eq 7 ]; then
        echo "<testcase name=\"case_$t\" classname=\"Suite$s\" file=\"s$s.cc\" line=\"$t\" time=\"0.00$((t % 10))\"><failure message=\"s$s.cc:$t&#10;boom\">s$s.cc:$t\nboom</failure></testcase>"
      else
        echo "<testcase name=\"case_$t\" classname=\"Suite$s\" file=\"s$s.cc\" line=\"$t\" time=\"0.00$((t % 10))\"/>"
      fi
    done
    echo '</testsuite>'
  done
  echo '</testsuites>'
} >"$work_dir/big.xml"
"$command" tests "$work_dir/big.xml" --output "$work_dir/big/index.html"
node "$browser_dir/check_tests_page.mjs" --page "$work_dir/big/index.html" --results "$work_dir/big.xml"

# Against an earlier run: one that failed and passed other tests, and had one more.
cat >"$work_dir/baseline.xml" <<'XML'
<testsuites>
  <testsuite name="com.example.CalculatorTest">
    <testcase name="adds" classname="com.example.CalculatorTest"><failure message="was broken"/></testcase>
    <testcase name="divides" classname="com.example.CalculatorTest"><failure message="still"/></testcase>
    <testcase name="parses" classname="com.example.CalculatorTest"/>
    <testcase name="gone" classname="com.example.CalculatorTest"/>
  </testsuite>
  <testsuite name="example.com/calc">
    <testcase name="TestParse" classname="example.com/calc"/>
  </testsuite>
</testsuites>
XML
"$command" tests "$fixtures/surefire.xml" "$fixtures/gotestsum-rerun.xml" --baseline "$work_dir/baseline.xml" \
  --output "$work_dir/compared/index.html"
node "$browser_dir/check_tests_page.mjs" --page "$work_dir/compared/index.html" --results "$fixtures/surefire.xml" \
  --results "$fixtures/gotestsum-rerun.xml" --baseline "$work_dir/baseline.xml"

# Every fixture, only the failing tests, under a title of its own.
all=("$fixtures"/*.xml)
"$command" tests "${all[@]}" --failures-only --title "Failures" --output "$work_dir/failures/index.html"
results=()
for file in "${all[@]}"; do results+=(--results "$file"); done
node "$browser_dir/check_tests_page.mjs" --page "$work_dir/failures/index.html" "${results[@]}" \
  --failures-only --title "Failures"
