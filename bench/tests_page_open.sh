#!/usr/bin/env bash
# Times the opening of html-table tests' page in headless Chromium (tests_page_open.mjs)
# against a plain HTML list of the same tests, for results files of N test cases as
# GoogleTest writes them (bench/make_junit.cpp): by default 8,946 and 44,730.
#   bench/tests_page_open.sh [N...]      with BUILD_DIR=DIR for another build than build/release
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build/release}"
[ $# -gt 0 ] || set -- 8946 44730
cmake --build "$build" -j4 --target ht_bench_junit_file html-table html_table >/dev/null
work="$build/tests-page-open"
mkdir -p "$work"
pages=()
for cases in "$@"; do
  "$build/bench/ht_bench_junit_file" "$work/r$cases.xml" "$cases"
  "$build/tools/html-table" tests "$work/r$cases.xml" --date 2026-12-25 -o "$work/report$cases/index.html"
  # The plain list: a line per test, its suite, name, status and time, nothing else.
  python3 - "$work/r$cases.xml" "$work/list$cases.html" <<'PY'
import html, sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
out = ['<!DOCTYPE html><html><head><meta charset="utf-8"><title>list</title></head><body><ul>']
for suite in root.iter('testsuite'):
    for case in suite.findall('testcase'):
        status = 'failed' if case.find('failure') is not None else 'skipped' if case.get('result') == 'skipped' else 'passed'
        out.append('<li>%s &rsaquo; %s: %s, %s s</li>' % (html.escape(suite.get('name', '')), html.escape(case.get('name', '')),
                                                       status, case.get('time', '0')))
out.append('</ul></body></html>')
open(sys.argv[2], 'w').write('\n'.join(out) + '\n')
PY
  pages+=("$work/list$cases.html" "$work/report$cases/index.html")
done
node "$root/bench/tests_page_open.mjs" "${pages[@]}"
