#!/usr/bin/env bash
# Checks the synthetic coverage tree at a small size:
#
#   bench/coverage_tree_check.sh MAKE_TREE HTML_TABLE DIR
#
# writes 30 files in 3 folders of 40 lines each into DIR with MAKE_TREE
# (ht_bench_coverage_tree), and fails (exit status 1) unless every source file has its
# 40 lines, and the totals the generator prints, those of `lcov --summary` and those on
# the total row of html-table coverage's page are the same. Run by ctest; the benchmark
# itself is bench/coverage_peers.sh.
set -euo pipefail

if [[ $# -ne 3 ]]; then
  echo "usage: coverage_tree_check.sh MAKE_TREE HTML_TABLE DIR" >&2
  exit 2
fi
make_tree=$1 command=$2 dir=$3
rm -rf "$dir" && mkdir -p "$dir"
generated=$("$make_tree" 30 3 40 "$dir")

failed=0
count=$(find "$dir/src" -name '*.c' | wc -l)
[[ "$count" == 30 ]] || { echo "FAILED: $count source files, not 30" >&2; failed=1; }
short=$(find "$dir/src" -name '*.c' -exec wc -l {} + | awk '$2 != "total" && $1 != 40' | head -3)
[[ -z "$short" ]] || { echo "FAILED: source files without 40 lines: $short" >&2; failed=1; }

# "lines HIT TOTAL functions HIT TOTAL branches HIT TOTAL" from three "HIT of TOTAL" or
# "HIT/TOTAL" in that order.
as_totals() {
  grep -oE '\(([0-9]+)( of |/)([0-9]+)' | tr -d '(' | sed -E 's# of #/#' |
    awk -F/ '{ split("lines functions branches", kind, " "); printf "%s%s %s %s", (NR > 1 ? " " : ""), kind[NR], $1, $2 }
             END { print "" }'
}
lcov_says=$(lcov --summary "$dir/app.info" --rc lcov_branch_coverage=1 2>&1 | as_totals || true)
"$command" coverage "$dir/app.info" --allow-sources "$dir" -o "$dir/page/index.html"
page_says=$(grep -m1 -F '<b>Total</b>' "$dir/page/index.html" | as_totals || true)
for said in "lcov --summary:$lcov_says" "html-table coverage:$page_says"; do
  if [[ "${said#*:}" != "$generated" ]]; then
    echo "FAILED: the generator printed '$generated', ${said%%:*} says '${said#*:}'" >&2
    failed=1
  fi
done
exit "$failed"
