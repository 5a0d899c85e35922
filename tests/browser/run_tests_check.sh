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

skip() { echo "SKIP: $*"; exit 77; }
command -v node >/dev/null || skip "node is not installed"
node -e 'process.exit(Number(process.versions.node.split(".")[0]) >= 20 ? 0 : 1)' ||
  skip "node $(node --version) is older than the 20 that playwright-core needs"
[ -d "$browser_dir/node_modules/playwright-core" ] ||
  skip "playwright-core is not installed: run npm ci in tests/browser"
if [ -n "${HT_CHROMIUM:-}" ]; then
  [ -x "$HT_CHROMIUM" ] || skip "HT_CHROMIUM=$HT_CHROMIUM is not an executable"
else
  command -v chromium >/dev/null || command -v chromium-browser >/dev/null ||
    skip "no chromium on PATH (apt-get install chromium, or set HT_CHROMIUM)"
fi

rm -rf "$work_dir"
mkdir -p "$work_dir"

# The five files with failures, errors and skipped tests, as the runners wrote them.
mixed=("$fixtures/ctest-mixed.xml" "$fixtures/gtest-mixed.xml" "$fixtures/node.xml" "$fixtures/pytest.xml"
       "$fixtures/surefire.xml")
"$command" tests "${mixed[@]}" --output "$work_dir/mixed/index.html"
for image in blue red trans; do
  [ -s "$work_dir/mixed/images/$image.gif" ] || { echo "no mixed/images/$image.gif beside the page"; exit 1; }
done
results=()
for file in "${mixed[@]}"; do results+=(--results "$file"); done
node "$browser_dir/check_tests_page.mjs" --page "$work_dir/mixed/index.html" "${results[@]}" \
  --screenshot "$work_dir/mixed/screenshot-tests.png"

# Every fixture, only the failing tests, under a title of its own.
all=("$fixtures"/*.xml)
"$command" tests "${all[@]}" --failures-only --title "Failures" --output "$work_dir/failures/index.html"
results=()
for file in "${all[@]}"; do results+=(--results "$file"); done
node "$browser_dir/check_tests_page.mjs" --page "$work_dir/failures/index.html" "${results[@]}" \
  --failures-only --title "Failures"
