#!/usr/bin/env bash
# Renders the example coverage report (examples/coverage) with the html-table command as
# a page with its bar-graph images, into build/example/, and prints where it is.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ht_install_deps

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target html-table >/dev/null

mkdir -p build/example
build/release/tools/html-table render examples/coverage/coverage.vl \
  --data examples/coverage/coverage.json --options examples/coverage/options.vl \
  --page --title 'Coverage of engine_control' --output build/example/coverage.html
echo "The example coverage report: $PWD/build/example/coverage.html"
echo "(its images are in $PWD/build/example/images/; open the page in a browser)"
