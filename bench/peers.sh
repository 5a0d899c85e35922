#!/usr/bin/env bash
# Renders the benchmark workload with other template engines (ctemplate, Jinja2,
# mustache.js, nunjucks, handlebars), checks that each writes exactly the bytes of
# html-table render, and prints their ns per row as a table. The engines are installed
# here when missing (Debian packages, and npm packages from bench/peers' lock file);
# nothing else of the project needs them.
#
#   bench/peers.sh                      10,000, 100,000 and 1,000,000 rows
#   SIZES="10000 100000" bench/peers.sh only these sizes
#   REPS=1 bench/peers.sh               one run per engine and size instead of the
#                                       median of 5 (of 3 at 1,000,000 rows)
#   ENGINES="ctemplate jinja2" bench/peers.sh
#   bench/peers.sh --table              the table again from the last run's results
#
# Results go to $BUILD_DIR/peers (default build/bench/peers).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build/bench}"
out="$build/peers"
peers="$root/bench/peers"
read -r -a sizes <<<"${SIZES:-10000 100000 1000000}"
read -r -a engines <<<"${ENGINES:-ctemplate jinja2 mustache nunjucks handlebars}"
python=/usr/bin/python3 # Debian's, which has python3-jinja2

# Runs per engine and size: fewer at the largest size, where one Jinja2 run takes
# seconds.
reps_for() {
  if [[ -n "${REPS:-}" ]]; then echo "$REPS"; elif (($1 >= 1000000)); then echo 3; else echo 5; fi
}

# Installs what is missing and builds our command, the workload's files and the
# ctemplate program.
prepare() {
  # shellcheck source=../scripts/deps.sh
  source "$root/scripts/deps.sh"
  ht_install_deps pkg-config libctemplate-dev python3-jinja2
  command -v node >/dev/null 2>&1 || ht_install_deps nodejs
  command -v npm >/dev/null 2>&1 || ht_install_deps npm
  [[ -d "$peers/node_modules" ]] || npm ci --prefix "$peers" --no-audit --no-fund >/dev/null

  cmake --preset release -B "$build" -DHT_BUILD_BENCHMARKS=ON >/dev/null
  cmake --build "$build" -j"$(nproc)" --target ht_bench_files html-table html_table >/dev/null
  mkdir -p "$out/files" "$out/html"
  # shellcheck disable=SC2046 # pkg-config's flags are words
  g++ -O3 -std=c++20 -Wall -Wextra "$peers/ctemplate_bench.cpp" -o "$out/ctemplate_bench" \
    $(pkg-config --cflags --libs libctemplate)
}

# Runs engine $1 on the file of $2 rows, writing its HTML to $3; prints its result line.
run_engine() {
  local engine=$1 n=$2 html=$3 json="$out/files/rows_$2.json" reps
  reps=$(reps_for "$n")
  case "$engine" in
    ctemplate) "$out/ctemplate_bench" "$json" "$html" "$reps" ;;
    jinja2) "$python" "$peers/jinja2_bench.py" "$json" "$html" "$reps" ;;
    mustache | nunjucks | handlebars)
      # The 1,000,000-row output and its data need more than node's default heap.
      node --max-old-space-size=8192 "$peers/js_bench.js" "$engine" "$json" "$html" "$reps" ;;
    *) echo "unknown engine: $engine" >&2; return 2 ;;
  esac
}

measure() {
  prepare
  : >"$out/results.txt"
  local n engine ref html failed=0
  for n in "${sizes[@]}"; do
    [[ -f "$out/files/rows_$n.json" ]] || "$build/bench/ht_bench_files" "$n" "$out/files"
    ref="$out/html/reference_$n.html"
    "$build/tools/html-table" render "$out/files/template.vl" --data "$out/files/rows_$n.json" >"$ref"
    for engine in "${engines[@]}"; do
      html="$out/html/${engine}_$n.html"
      run_engine "$engine" "$n" "$html" | tee -a "$out/results.txt"
      # Only an HTML that differs is kept (the 1,000,000-row files are 200 MB each).
      if cmp "$ref" "$html"; then
        rm "$html"
      else
        echo "FAILED: $engine's HTML at $n rows differs from html-table render's ($html, $ref)" >&2
        failed=1
      fi
    done
  done
  if ((failed)); then
    echo "FAILED: some engine wrote other HTML than html-table render; its figures do not count" >&2
    exit 1
  fi
  versions >"$out/versions.txt"
}

# The machine, the date and what was installed, as the table's preamble.
versions() {
  local cpu
  cpu=$(grep -m1 '^model name' /proc/cpuinfo | sed 's/^[^:]*: *//')
  echo "Measured on $(date -u +%Y-%m-%d) on a machine with $(nproc) cores (nproc), CPU \"$cpu\"."
  echo
  echo "| engine | version |"
  echo "|---|---|"
  echo "| ctemplate | libctemplate-dev $(dpkg-query -W -f='${Version}' libctemplate-dev), g++ $(g++ -dumpfullversion) -O3 |"
  echo "| Jinja2 | python3-jinja2 $(dpkg-query -W -f='${Version}' python3-jinja2), $("$python" --version) |"
  local p
  for p in mustache nunjucks handlebars; do
    echo "| $p | $(node -p "require('$peers/node_modules/$p/package.json').version"), node $(node --version) |"
  done
}

[[ "${1:-}" == "--table" ]] || measure

# The table: ns per row of each engine at each size; the last column is the linearity
# ratio, ns per row at the largest size over the smallest.
echo
{
  cat "$out/versions.txt"
  echo
  awk -v sizes="${sizes[*]}" -v engines="${engines[*]}" '
    { ns[$1, $2] = $3 }
    function label(n) { return n >= 1000000 ? n / 1000000 "M" : n >= 1000 ? n / 1000 "k" : n }
    END {
      ns_count = split(sizes, size, " ")
      e_count = split(engines, engine, " ")
      printf "| renderer |"
      for (s = 1; s <= ns_count; s++) printf " ns/row %s |", label(size[s])
      printf " %s ÷ %s |\n|---|", label(size[ns_count]), label(size[1])
      for (s = 0; s <= ns_count; s++) printf "---:|"
      printf "\n"
      for (e = 1; e <= e_count; e++) {
        printf "| %s |", engine[e]
        for (s = 1; s <= ns_count; s++) printf " %s |", ((engine[e], size[s]) in ns) ? ns[engine[e], size[s]] : "–"
        first = ns[engine[e], size[1]]; last = ns[engine[e], size[ns_count]]
        if (ns_count > 1 && first > 0 && last > 0) printf " %.2f |\n", last / first
        else printf " – |\n"
      }
    }' "$out/results.txt"
} | tee "$out/table.md"
