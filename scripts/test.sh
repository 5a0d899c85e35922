#!/usr/bin/env bash
# Builds and runs every test: first the release build, then the build under
# AddressSanitizer and UndefinedBehaviorSanitizer with leak checks.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ht_install_deps
ht_ensure_comma_locale
ht_install_browser

jobs=$(nproc)
for preset in release asan; do
  echo "=== $preset ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
