#!/usr/bin/env bash
# Renders the example coverage report as a page with its images, then checks it in
# headless Chromium (check_coverage.mjs) and saves a screenshot beside it; then the same
# for the coverage page of an lcov tracefile (check_lcov_page.mjs), and for the site of
# two tracefiles (check_lcov_site.mjs, check_lcov_site_records.mjs), what its file pages
# show a reader (check_lcov_file.mjs) and the same of a file written by hand for what the
# captures lack, and a site of folder pages in folder pages under a summary of an awkward
# name; and the sorting and filtering of a summary of folders in folders, of names with
# numbers and of NA (check_lcov_sort.mjs).
#
#   run_coverage_check.sh HTML_TABLE_COMMAND SOURCE_DIR WORK_DIR
#
# Exits 77, which CTest counts as skipped, when node 20 or later, the browser or the
# installed node packages (npm ci in tests/browser) are missing.
set -euo pipefail
command=$1 source_dir=$2 work_dir=$3
browser_dir=$source_dir/tests/browser
example=$source_dir/examples/coverage

# shellcheck source=require_browser.sh
source "$browser_dir/require_browser.sh"

rm -rf "$work_dir"
mkdir -p "$work_dir"
"$command" render "$example/coverage.vl" --data "$example/coverage.json" \
  --options "$example/options.vl" --page --title 'Coverage of engine_control' --output "$work_dir/coverage.html"
# The images its bars use: blue and red (no transparent part).
for image in blue red; do
  [ -s "$work_dir/images/$image.gif" ] || { echo "no images/$image.gif beside the page"; exit 1; }
done

node "$browser_dir/check_coverage.mjs" --page "$work_dir/coverage.html" \
  --data "$example/coverage.json" --screenshot "$work_dir/screenshot-coverage.png"

# The coverage page of a tracefile captured from the sample program (html-table
# coverage), checked against the tracefile by check_lcov_page.mjs.
tracefile=$source_dir/tests/fixtures/lcov/sample-run1.info
"$command" coverage "$tracefile" --red-below 50 --output "$work_dir/lcov/index.html"
for image in blue red trans; do
  [ -s "$work_dir/lcov/images/$image.gif" ] || { echo "no lcov/images/$image.gif beside the page"; exit 1; }
done
node "$browser_dir/check_lcov_page.mjs" --page "$work_dir/lcov/index.html" --tracefile "$tracefile" \
  --red-below 50 --title "Coverage of sample" --screenshot "$work_dir/lcov/screenshot-lcov.png"

# The whole site of two tracefiles, their sources beside them, with folders on pages
# of their own (check_lcov_site.mjs): every link, the file pages' red rows, the totals.
run2=$source_dir/tests/fixtures/lcov/sample-run2.info
"$command" coverage "$tracefile" "$run2" --source-root "$source_dir/tests/fixtures/lcov/sample" \
  --max-rows 3 --date 2026-12-25 --output "$work_dir/site/index.html"
node "$browser_dir/check_lcov_site.mjs" --site "$work_dir/site/index.html" --tracefile "$tracefile" \
  --tracefile "$run2" --screenshot "$work_dir/site/screenshot-summary.png" \
  --file-screenshot "$work_dir/site/screenshot-file.png"
# Its summary's and a folder page's sorting, filter and dark scheme (check_lcov_sort.mjs).
node "$browser_dir/check_lcov_sort.mjs" --page "$work_dir/site/index.html" --filter mean \
  --screenshot "$work_dir/site/screenshot-summary-light.png" --dark-screenshot "$work_dir/site/screenshot-summary-dark.png"
folder_pages=("$work_dir"/site/folders/*.html)
node "$browser_dir/check_lcov_sort.mjs" --page "${folder_pages[0]}" --filter .h
# The same site's file pages against the tracefiles' DA, BRDA and FN/FNDA records.
node "$browser_dir/check_lcov_site_records.mjs" --site "$work_dir/site/index.html" --tracefile "$tracefile" \
  --tracefile "$run2" --source-root "$source_dir/tests/fixtures/lcov/sample"
# And what a reader sees of them (check_lcov_file.mjs): each line's state, each branch's
# mark, the rows one line high, the sorting of the functions, the links around a page,
# the highlighting and both schemes; with screenshots of main.c's page, light and dark.
node "$browser_dir/check_lcov_file.mjs" --site "$work_dir/site/index.html" --tracefile "$tracefile" \
  --tracefile "$run2" --source-root "$source_dir/tests/fixtures/lcov/sample" --file-page main.c \
  --screenshot "$work_dir/site/screenshot-file-light.png" --dark-screenshot "$work_dir/site/screenshot-file-dark.png"

# What the captures lack, in a small C++ file written by hand beside its tracefile: a line
# of 18 branches, some never evaluated, and one of 12; four blocks of lines not covered;
# five functions to sort, their names mangled. Checked highlighted and demangled, then
# with --no-highlight and --no-demangle.
marks=$source_dir/tests/fixtures/lcov/marks.info
"$command" coverage "$marks" --source-root "$source_dir/tests/fixtures/lcov/marks" --date 2026-12-25 \
  --output "$work_dir/marks/index.html"
node "$browser_dir/check_lcov_file.mjs" --site "$work_dir/marks/index.html" --tracefile "$marks" \
  --source-root "$source_dir/tests/fixtures/lcov/marks" \
  --screenshot "$work_dir/marks/light.png" --dark-screenshot "$work_dir/marks/dark.png"
node "$browser_dir/check_lcov_site_records.mjs" --site "$work_dir/marks/index.html" --tracefile "$marks" \
  --source-root "$source_dir/tests/fixtures/lcov/marks" --demangled
node "$browser_dir/check_lcov_site.mjs" --site "$work_dir/marks/index.html" --tracefile "$marks"
"$command" coverage "$marks" --source-root "$source_dir/tests/fixtures/lcov/marks" --date 2026-12-25 \
  --no-highlight --no-demangle --output "$work_dir/marks-plain/index.html"
node "$browser_dir/check_lcov_file.mjs" --site "$work_dir/marks-plain/index.html" --tracefile "$marks" \
  --source-root "$source_dir/tests/fixtures/lcov/marks" --no-highlight
node "$browser_dir/check_lcov_site_records.mjs" --site "$work_dir/marks-plain/index.html" --tracefile "$marks" \
  --source-root "$source_dir/tests/fixtures/lcov/marks"

# A site of folder pages of folder pages (--max-rows 2) under a summary whose name holds
# bytes that a link must encode ('#', '?', '%', ' '): every link followed in the browser.
tree=$work_dir/tree.info
: > "$tree"
for top in a b; do
  for mid in x y z; do
    for file in f g; do
      printf 'SF:/p/%s/%s/%s.c\nFN:2,%s\nFNDA:1,%s\nDA:2,1\nDA:3,0\nend_of_record\n' \
        "$top" "$mid" "$file" "$file" "$file" >> "$tree"
    done
  done
done
"$command" coverage "$tree" --no-source --max-rows 2 --date 2026-12-25 --output "$work_dir/deep/cov#1 ?%41.html"
node "$browser_dir/check_lcov_site.mjs" --site "$work_dir/deep/cov#1 ?%41.html" --tracefile "$tree"
node "$browser_dir/check_lcov_file.mjs" --site "$work_dir/deep/cov#1 ?%41.html" --tracefile "$tree"

# A tree to sort: top-level files and folders, a folder in a folder, names that sort by
# their numbers (b9.c before b10.c), files without functions or branches (NA), rows red
# and not.
sortable=$work_dir/sortable.info
record() { # record PATH FUNCTION_CALLS|- BRANCH_TAKEN|- LINE_HITS...
  local file=$1 calls=$2 taken=$3 n=0
  shift 3
  printf 'SF:/p/%s\n' "$file"
  [ "$calls" = - ] || printf 'FN:1,f\nFNDA:%s,f\n' "$calls"
  [ "$taken" = - ] || printf 'BRDA:1,0,0,1\nBRDA:1,0,1,%s\n' "$taken"
  for hits in "$@"; do n=$((n + 1)); printf 'DA:%d,%s\n' "$n" "$hits"; done
  printf 'end_of_record\n'
}
{
  record zeta.c 1 - 1 1 1 0
  record lib/a.c 0 0 1 0 0 0
  record lib/b10.c - - 1 1 1 1
  record lib/b9.c - 1 1 1 0 0
  record lib/sub/c.c - - 0 0
  record app/main.c 2 - 3 3
  record alpha.c - - 1 0 0
} > "$sortable"
"$command" coverage "$sortable" --no-source --date 2026-12-25 --output "$work_dir/sortable/index.html"
node "$browser_dir/check_lcov_sort.mjs" --page "$work_dir/sortable/index.html" --filter lib/ --filter C.C --filter b \
  --screenshot "$work_dir/sortable/light.png" --dark-screenshot "$work_dir/sortable/dark.png"

# The site of a change (check_lcov_diff.mjs): the sample program and its second version
# (sample-v2.diff, applied to a copy for the sources the pages show), their captured
# tracefiles as baseline and current; the categories' marks and the ways through the
# UNC and LBC lines, light and dark.
fixtures=$source_dir/tests/fixtures/lcov
rm -rf "$work_dir/sample-v2" && cp -r "$fixtures/sample" "$work_dir/sample-v2"
(cd "$work_dir/sample-v2" && git apply "$fixtures/sample-v2.diff")
"$command" coverage "$fixtures/sample-v2.info" --baseline "$fixtures/sample-v1.info" --diff "$fixtures/sample-v2.diff" \
  --source-prefix "/work/next/tests/fixtures/lcov/sample=$work_dir/sample-v2" --date 2026-12-25 \
  --baseline-date 2026-12-24 --output "$work_dir/change/index.html" 2>"$work_dir/change.err" || {
  cat "$work_dir/change.err"; exit 1; }
node "$browser_dir/check_lcov_diff.mjs" --site "$work_dir/change/index.html" \
  --screenshot "$work_dir/change/screenshot-summary.png" --dark-screenshot "$work_dir/change/screenshot-file-dark.png"
