#!/usr/bin/env bash
# Renders a small example table with the plug-in through our host and prints the HTML.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ht_install_deps

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target hello_table >/dev/null
build/release/examples/hello_table
