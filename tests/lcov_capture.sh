#!/usr/bin/env bash
# Captures real tracefiles from the sample program (fixtures/lcov/sample), built with
# gcc --coverage and run twice, and checks what html-table makes of them against lcov's
# own summaries: the totals of each run, of both runs merged (by html-table coverage and
# by lcov -a), of each file, and the total row of the coverage page; and those of a
# tracefile with negative counts (fixtures/lcov/negative.info), as gcov writes some.
#
#   lcov_capture.sh HTML_TABLE_COMMAND SOURCE_DIR WORK_DIR
#
# Exits 77, which CTest counts as skipped, where lcov or gcc is missing.
set -euo pipefail
command=$1 source_dir=$2 work_dir=$3
sample=$source_dir/tests/fixtures/lcov/sample

skip() { echo "SKIP: $*"; exit 77; }
command -v lcov >/dev/null || skip "lcov is not installed (apt-get install lcov)"
command -v gcc >/dev/null || skip "gcc is not installed"

rm -rf "$work_dir"
mkdir -p "$work_dir"
cd "$work_dir"
rc=(--rc lcov_branch_coverage=1)
# lcov 1.16's geninfo warns about subroutines it defines twice; nothing to do with us.
lcov_quiet() { lcov --quiet "$@" 2> >(grep -v ' redefined at ' >&2); }

# capture NAME ARGUMENTS...: builds the sample into NAME/, runs it with the arguments
# and writes NAME.info.
capture() {
  local name=$1
  shift
  mkdir -p "$name"
  gcc --coverage -O0 -I"$sample" -o "$name/sample" "$sample/main.c" "$sample/text/words.c" "$sample/stats/mean.c"
  (cd "$name" && ./sample "$@" >/dev/null)
  lcov_quiet --capture --directory "$name" --base-directory "$sample" --no-external "${rc[@]}" \
    --test-name "$name" --output-file "$name.info"
}

# lcov's totals of a tracefile: "lines H/T functions H/T branches H/T".
lcov_totals() {
  lcov --summary "$1" "${rc[@]}" 2>&1 |
    sed -n -e 's/^ *\([a-z]*\)\.*: .*(\([0-9]*\) of \([0-9]*\) .*/\1 \2\/\3/p' \
           -e 's/^ *\([a-z]*\)\.*: no data found/\1 0\/0/p' |
    tr '\n' ' ' | sed 's/ $//'
}

cat > totals.vl <<'EOF'
{{'Cat', '$lines ', '#lines.hit', '$/', '#lines.total', '$ functions ', '#functions.hit', '$/', ...
  '#functions.total', '$ branches ', '#branches.hit', '$/', '#branches.total'}, '\n', ...
 {'ForEach', '#entries', {'If', '#isFile', {'Cat', '#path', '$: lines ', '#lines.hit', '$/', ...
   '#lines.total', '$ functions ', '#functions.hit', '$/', '#functions.total', '$ branches ', ...
   '#branches.hit', '$/', '#branches.total'}}, '\n'}}
EOF
echo "struct()" > plain.vl
# The cells of a table, one per line.
cells() { sed -n 's/.*<td > \(.*\) <\/td>.*/\1/p'; }

failures=0
same() { # WHAT EXPECTED ACTUAL
  if [ "$2" == "$3" ]; then
    echo "ok: $1: $3"
  else
    echo "FAILED: $1: lcov says '$2', html-table '$3'"
    failures=$((failures + 1))
  fi
}

capture run1
capture run2 "Hello wide world" again
lcov_quiet -a run1.info -a run2.info "${rc[@]}" --output-file both.info

for run in run1 run2 both; do
  same "$run.info totals" "$(lcov_totals $run.info)" "$("$command" render totals.vl --data $run.info | cells | head -1)"
done
# Negative counts, as gcov writes some on runs of many threads: lcov reads each as 0.
negative=$source_dir/tests/fixtures/lcov/negative.info
same "negative.info totals" "$(lcov_totals "$negative")" "$("$command" render totals.vl --data "$negative" | cells | head -1)"
"$command" render totals.vl --data "$negative" | cells | tail -n +2 > negative-files.txt
while IFS= read -r line; do
  path=${line%%: *}
  lcov_quiet -e "$negative" "*/$path" "${rc[@]}" --output-file one.info 2> >(grep -v 'negative counts' >&2)
  same "negative.info: $path" "$(lcov_totals one.info)" "${line#*: }"
done < negative-files.txt
# Two tracefiles merged by the command, as lcov -a merges them.
"$command" coverage run1.info run2.info --template totals.vl --options plain.vl --output merged.html
same "run1.info and run2.info merged" "$(lcov_totals both.info)" "$(cells < merged.html | head -1)"

# Each file of the merged runs, as lcov -e extracts it; and the header of its page on
# the site, its totals "H of T" of lines, functions and branches.
"$command" render totals.vl --data both.info | cells | tail -n +2 > files.txt
[ -s files.txt ] || { echo "FAILED: no file entries"; failures=$((failures + 1)); }
"$command" coverage both.info --source-root "$sample" --output site/index.html
while IFS= read -r line; do
  path=${line%%: *}
  lcov_quiet -e both.info "*/$path" "${rc[@]}" --output-file one.info
  same "$path" "$(lcov_totals one.info)" "${line#*: }"
  page=$(ls site/files/*-"${path##*/}".html)
  read -r lh lt fh ft bh bt <<< "$(sed -n 's|^<tr><td><b>[A-Za-z]*</b></td>.*<td>\([0-9]*\) of \([0-9]*\)</td></tr>$|\1 \2|p' "$page" | tr '\n' ' ')"
  same "the page of $path" "$(lcov_totals one.info)" "lines $lh/$lt functions $fh/$ft branches $bh/$bt"
done < files.txt

# The coverage page's total row: each count as "P% (H/T)", the percentage with one
# decimal, rounded down.
"$command" coverage both.info --output page/index.html --no-source
total_row=$(grep -F '<b>Total</b>' page/index.html)
read -r _ lines _ functions _ branches <<< "$(lcov_totals both.info)"
for count in "$lines" "$functions" "$branches"; do
  percent=$(awk -v h="${count%/*}" -v t="${count#*/}" 'BEGIN { printf "%.1f%%", int(h * 1000 / t) / 10 }')
  ratio="$percent</font> (${count%/*}/${count#*/})"
  if [[ $total_row == *">$ratio</font>"* ]]; then
    echo "ok: the page's total row shows $ratio"
  else
    echo "FAILED: the page's total row lacks $ratio: $total_row"
    failures=$((failures + 1))
  fi
done
# --summary: lcov --summary's lines, the percentages aside (the site's are rounded down).
for run in run1 both; do
  same "$run.info --summary" \
    "$(lcov --summary $run.info "${rc[@]}" 2>&1 | sed -n '/^Summary/,$p' | sed 's/: [0-9.]*%/: P%/')" \
    "$("$command" coverage $run.info --no-source --output summary/index.html --summary 2>&1 >/dev/null |
       sed 's/: [0-9.]*%/: P%/')"
done

for image in blue red trans; do
  [ -s "page/images/$image.gif" ] || { echo "FAILED: no images/$image.gif"; failures=$((failures + 1)); }
done

[ "$failures" -eq 0 ] || { echo "$failures checks failed"; exit 1; }
echo "every count agrees with lcov --summary"
