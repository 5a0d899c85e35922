#!/usr/bin/env bash
# Checks that the end-to-end baseline writes exactly the bytes of html-table render, for
# both workloads:
#
#   bench/e2e_check.sh HTML_TABLE BASELINE MAKE_FILES DIR ROWS [READER...]
#
# writes DIR/template.vl, DIR/template_red.vl and DIR/rows_ROWS.json with MAKE_FILES
# (ht_bench_files) unless they are there, renders them with the command HTML_TABLE and
# with BASELINE (ht_e2e_baseline) for each READER (default: sax), and compares the
# outputs byte for byte. A difference, or a run that fails, fails the check (exit status
# 1) with the first differing bytes shown. Run by bench/run.sh at every size it times,
# and by ctest at 2,000 rows.
set -euo pipefail

if [[ $# -lt 5 ]]; then
  echo "usage: e2e_check.sh HTML_TABLE BASELINE MAKE_FILES DIR ROWS [READER...]" >&2
  exit 2
fi
command=$1 baseline=$2 make_files=$3 dir=$4 rows=$5
shift 5
readers=("$@")
[[ ${#readers[@]} -gt 0 ]] || readers=(sax)

mkdir -p "$dir"
[[ -f "$dir/rows_$rows.json" && -f "$dir/template_red.vl" ]] || "$make_files" "$rows" "$dir"
json="$dir/rows_$rows.json"

failed=0
for workload in table red; do
  template="$dir/template.vl"
  [[ $workload == red ]] && template="$dir/template_red.vl"
  expected="$dir/check_command_${workload}_$rows.html"
  if ! "$command" render "$template" --data "$json" >"$expected"; then
    echo "MISMATCH: html-table render $template failed at $rows rows" >&2
    exit 1
  fi
  for reader in "${readers[@]}"; do
    mine="$dir/check_baseline_${workload}_${reader}_$rows.html"
    if ! "$baseline" --workload "$workload" --reader "$reader" "$json" >"$mine"; then
      echo "MISMATCH: ht_e2e_baseline --workload $workload --reader $reader failed at $rows rows" >&2
      failed=1
      continue
    fi
    if ! cmp -s "$expected" "$mine"; then
      # The first differing byte (counted from 1), and the text around it in both.
      # (cmp says "differ: byte N", or "EOF on FILE after byte N" when one is a prefix.)
      said=$(cmp "$expected" "$mine" 2>&1 || true)
      at=$(sed -n 's/.* byte \([0-9]*\).*/\1/p' <<<"$said")
      [[ "$said" != *EOF* ]] || at=$(( at + 1 ))
      from=$(( at > 80 ? at - 80 : 1 ))
      echo "MISMATCH: the baseline (--workload $workload --reader $reader) differs from html-table render" \
           "at byte $at of $(stat -c %s "$expected") ($rows rows; baseline: $(stat -c %s "$mine") bytes)" >&2
      echo "  command:  ...$(tail -c +"$from" "$expected" | head -c 160 | tr '\n' '|')" >&2
      echo "  baseline: ...$(tail -c +"$from" "$mine" | head -c 160 | tr '\n' '|')" >&2
      failed=1
      continue
    fi
    rm -f "$mine"
  done
  [[ $failed -ne 0 ]] || rm -f "$expected"
done
if [[ $failed -ne 0 ]]; then
  echo "FAILED: the end-to-end baseline does not write html-table's bytes at $rows rows" >&2
  exit 1
fi
echo "rows $rows: the baseline writes html-table's bytes (workloads table and red; readers ${readers[*]})"
