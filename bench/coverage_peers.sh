#!/usr/bin/env bash
# Sets html-table coverage beside the coverage reports its users would otherwise write:
# lcov's genhtml (without and with the sources) and gcovr (its summary page, and with a
# page per source file). Each reads the coverage of the same synthetic tree
# (bench/make_coverage_tree.cpp: C files of 200 lines, ten to a folder): genhtml and
# html-table the lcov tracefile, gcovr the same coverage in its own JSON format, which it
# merges with --add-tracefile (gcovr reads gcov's output or its JSON, not lcov
# tracefiles). Each run's wall time and peak resident memory (of its largest process)
# come from bench/run_measure.c, and for html-table, which forks workers, the peak of
# all its processes together from a run of its own under bench/sum_memory.c (the other
# tools run as one process); each tool's totals are
# checked against `lcov --summary` of the tracefile. Prints a markdown table.
#
#   bench/coverage_peers.sh                   2,000 and 20,000 files
#   SIZES=2000 bench/coverage_peers.sh        only these numbers of files
#   LINES=100 bench/coverage_peers.sh         lines per file (default 200)
#   TOOLS="genhtml html-table" bench/coverage_peers.sh
#                                             of genhtml-nosource genhtml gcovr
#                                             gcovr-details html-table
#   HT_COVERAGE_ARGS="--jobs 8" bench/coverage_peers.sh
#                                             html-table coverage's options besides the
#                                             tracefile and -o (its sources are where the
#                                             tracefile's absolute paths say)
#   REPS=5 bench/coverage_peers.sh            runs per tool and size, the best counting
#                                             (default 3); a run of more than SLOW
#                                             seconds (default 30) is not repeated
#   bench/coverage_peers.sh --table           the table again from the last run
#
# The trees and reports go to $BUILD_DIR/coverage_peers (default build/bench); a tree is
# written once per size and kept.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build/bench}"
out="$build/coverage_peers"
read -r -a sizes <<<"${SIZES:-2000 20000}"
read -r -a tools <<<"${TOOLS:-genhtml-nosource genhtml gcovr gcovr-details html-table}"
read -r -a ht_args <<<"${HT_COVERAGE_ARGS:-}"
lines="${LINES:-200}"
reps="${REPS:-3}"
slow="${SLOW:-30}"

prepare() {
  # shellcheck source=../scripts/deps.sh
  source "$root/scripts/deps.sh"
  ht_install_coverage_bench_deps
  cmake --preset release -B "$build" -DHT_BUILD_BENCHMARKS=ON >/dev/null
  if ! cmake --build "$build" -j8 --target ht_bench_coverage_tree ht_run_measure ht_sum_memory html-table html_table \
    >"$build/coverage_peers_build.log" 2>&1; then
    cat "$build/coverage_peers_build.log" >&2
    echo "FAILED: the build (above)" >&2
    exit 1
  fi
  mkdir -p "$out"
}

# Sets run to the command line of tool $1 for the tree $2, writing into the folder $3.
command_of() {
  local tool=$1 tree=$2 report=$3
  case "$tool" in
    genhtml-nosource) run=(/usr/bin/genhtml --branch-coverage --no-source -o "$report" "$tree/app.info") ;;
    genhtml) run=(/usr/bin/genhtml --branch-coverage -o "$report" "$tree/app.info") ;;
    gcovr) run=(/usr/bin/gcovr -r "$tree" -a "$tree/coverage.json" --html -o "$report/index.html" -s) ;;
    gcovr-details) run=(/usr/bin/gcovr -r "$tree" -a "$tree/coverage.json" --html-details -o "$report/index.html" -s) ;;
    # The tree's sources lie outside the folder it runs in: allowed, so that its pages show
    # them as genhtml's and gcovr's do.
    html-table) run=("$build/tools/html-table" coverage "$tree/app.info" -o "$report/index.html" --allow-sources "$tree"
                     "${ht_args[@]}") ;;
    *) echo "unknown tool: $tool" >&2; exit 2 ;;
  esac
}

# "lines HIT TOTAL functions HIT TOTAL branches HIT TOTAL" as tool $1 reports them, from
# its standard output $2 or its page in $3.
totals_of() {
  local tool=$1 stdout=$2 report=$3 text
  case "$tool" in
    genhtml*) text=$(sed -n '/^Overall coverage rate:/,$p' "$stdout") ;;
    gcovr*) text=$(grep -E '^(lines|functions|branches): ' "$stdout" || true) ;;
    # The page's total row: lines, functions and branches as "P% (HIT/TOTAL)".
    html-table) text=$(grep -m1 -F '<b>Total</b>' "$report/index.html" || true) ;;
  esac
  # Three "HIT of TOTAL", "HIT out of TOTAL" or "HIT/TOTAL" in the order lines,
  # functions, branches.
  grep -oE '\(([0-9]+)( of | out of |/)([0-9]+)' <<<"$text" | tr -d '(' | sed -E 's# (out )?of #/#' |
    awk -F/ '{ split("lines functions branches", kind, " "); printf "%s%s %s %s", (NR > 1 ? " " : ""), kind[NR], $1, $2 }
             END { print "" }'
}

# lcov's own totals of the tracefile $1, in the form totals_of prints.
lcov_totals() {
  lcov --summary "$1" --rc lcov_branch_coverage=1 2>&1 |
    grep -oE '\(([0-9]+) of ([0-9]+)' | tr -d '(' |
    awk '{ split("lines functions branches", kind, " "); printf "%s%s %s %s", (NR > 1 ? " " : ""), kind[NR], $1, $3 }
         END { print "" }'
}

measure() {
  prepare
  : >"$out/results.txt"
  local n folders tree expected tool report best_line line wall runs status totals checked failed=0 run m all_memory
  for n in "${sizes[@]}"; do
    folders=$((n / 10 > 0 ? n / 10 : 1))
    tree="$out/tree_${n}_$lines"
    if [[ ! -f "$tree/app.info" ]]; then
      rm -rf "$tree" && mkdir -p "$tree"
      "$build/bench/ht_bench_coverage_tree" "$n" "$folders" "$lines" "$tree" >"$tree/totals.txt"
    fi
    expected=$(lcov_totals "$tree/app.info")
    if [[ "$expected" != "$(cat "$tree/totals.txt")" ]]; then
      echo "FAILED: lcov --summary of $tree/app.info says $expected, the generator $(cat "$tree/totals.txt")" >&2
      exit 1
    fi
    echo "== $n files in $folders folders, $lines lines each: $expected"
    for tool in "${tools[@]}"; do
      report="$out/report_${tool}_$n"
      best_line="" runs=0
      while ((runs < reps)); do
        rm -rf "$report" && mkdir -p "$report"
        command_of "$tool" "$tree" "$report"
        line=$("$build/bench/ht_run_measure" "$out/stdout_${tool}_$n.txt" "${run[@]}")
        runs=$((runs + 1))
        read -r _ wall _ _ _ _ _ _ _ _ _ _ _ status <<<"$line"
        if [[ "$status" != 0 ]]; then
          echo "FAILED: $tool at $n files exited with $status ($out/stdout_${tool}_$n.txt)" >&2
          failed=1
          break
        fi
        if [[ -z "$best_line" || "$wall" -lt "$(awk '{ print $2 }' <<<"$best_line")" ]]; then best_line=$line; fi
        ((wall < slow * 1000000000)) || break
      done
      [[ -n "$best_line" && "$status" == 0 ]] || continue
      # The memory of all its processes together: html-table's in a run of its own
      # (sampling them takes time from the run); the other tools run as one process, so
      # their peak is that of the largest.
      read -r -a m <<<"$best_line"
      all_memory=${m[7]}
      if [[ "$tool" == html-table ]]; then
        rm -rf "$report" && mkdir -p "$report"
        all_memory=$("$build/bench/ht_sum_memory" "${run[@]}" | awk '{ print $2 }')
      fi
      totals=$(totals_of "$tool" "$out/stdout_${tool}_$n.txt" "$report")
      if [[ "$totals" == "$expected" ]]; then
        checked=yes
      else
        checked=NO
        echo "FAILED: $tool at $n files reports $totals, lcov --summary $expected" >&2
        failed=1
      fi
      # size tool wall_ns cpu_ns maxrss_kb runs files bytes totals-agree
      read -r -a m <<<"$best_line"
      echo "$n $tool ${m[1]} $((m[3] + m[5])) ${m[7]} $runs $(find "$report" -type f | wc -l)" \
        "$(du -sb "$report" | cut -f1) $checked $all_memory" | tee -a "$out/results.txt"
    done
  done
  versions >"$out/versions.txt"
  if ((failed)); then
    echo "FAILED: a tool failed or its totals differ from lcov --summary (above)" >&2
    exit 1
  fi
}

# The machine, the date and the tools' versions, as the table's preamble.
versions() {
  local cpu
  cpu=$(grep -m1 '^model name' /proc/cpuinfo | sed 's/^[^:]*: *//')
  echo "Measured on $(date -u +%Y-%m-%d) on a machine with $(nproc) cores (nproc), CPU \"$cpu\"," \
    "$(awk '/^MemTotal/ { printf "%.0f GB", $2 / 1048576 }' /proc/meminfo) of memory; C files of $lines lines, ten to a folder."
  echo "genhtml: lcov $(dpkg-query -W -f='${Version}' lcov), perl $(perl -e 'print $^V');" \
    "gcovr $(dpkg-query -W -f='${Version}' gcovr), $(/usr/bin/python3 --version);" \
    "html-table $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '(no git)'), release build," \
    "options: \`${HT_COVERAGE_ARGS:-(none)}\`."
}

[[ "${1:-}" == "--table" ]] || measure

echo
{
  cat "$out/versions.txt"
  echo
  awk '
    { key = $1 SUBSEP $2; wall[key] = $3; cpu[key] = $4; rss[key] = $5; runs[key] = $6
      files[key] = $7; bytes[key] = $8; agree[key] = $9; all[key] = $10
      if (!($1 in seen)) { seen[$1] = 1; size[++sizes] = $1 }
      if (!($2 in tool_seen)) { tool_seen[$2] = 1; tool[++tools] = $2 } }
    function ratio(a, b) { return b > 0 ? sprintf(a >= b / 10 ? "%.2f" : "%.3f", a / b) : "–" }
    function label(t) {
      if (t == "genhtml-nosource") return "genhtml --no-source"
      if (t == "genhtml") return "genhtml (with sources)"
      if (t == "gcovr") return "gcovr --html"
      if (t == "gcovr-details") return "gcovr --html-details"
      if (t == "html-table") return "**html-table coverage**"
      return t
    }
    END {
      print "| files | tool | wall (s) | CPU (s) | peak, largest process (MB) | peak, all processes (MB) | runs | files written | MB written | wall ÷ genhtml --no-source | wall ÷ genhtml | peak of all ÷ genhtml | totals = lcov --summary |"
      print "|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|"
      for (s = 1; s <= sizes; s++)
        for (t = 1; t <= tools; t++) {
          k = size[s] SUBSEP tool[t]
          if (!(k in wall)) continue
          nosource = size[s] SUBSEP "genhtml-nosource"; full = size[s] SUBSEP "genhtml"
          printf "| %d | %s | %.3f | %.3f | %.0f | %.0f | %d | %d | %.1f | %s | %s | %s | %s |\n", size[s], label(tool[t]),
                 wall[k] / 1e9, cpu[k] / 1e9, rss[k] / 1024, all[k] / 1024, runs[k], files[k], bytes[k] / 1e6,
                 ratio(wall[k], wall[nosource]), ratio(wall[k], wall[full]), ratio(all[k], all[full]), agree[k]
        }
    }' "$out/results.txt"
} | tee "$out/table.md"
