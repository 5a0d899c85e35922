#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when run as root and
# something is missing. Sourced by the other scripts.
ht_install_deps() {
  local packages=(cmake ninja-build g++ binutils libgtest-dev libcli11-dev rapidjson-dev libbenchmark-dev lcov libexpat1-dev libxml2-dev "$@")
  local missing=()
  local p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]} (run as root, or install them)" >&2
    return 1
  fi
  echo "installing: ${missing[*]}" >&2
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

# Tests check that numbers do not follow the process's locale; they need a locale with
# a decimal comma. Generates de_DE.UTF-8 when run as root and it is missing.
ht_ensure_comma_locale() {
  locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' && return 0
  [ "$(id -u)" -eq 0 ] || { echo "no de_DE.UTF-8 locale: the locale tests will be skipped" >&2; return 0; }
  ht_install_deps locales
  localedef -i de_DE -f UTF-8 de_DE.UTF-8 >/dev/null 2>&1 ||
    echo "could not generate de_DE.UTF-8: the locale tests will be skipped" >&2
}

# The browser check of the example report needs Debian's chromium and the node
# packages of tests/browser (playwright-core, from its lock file). Without them that
# one test is skipped.
ht_install_browser() {
  if ! command -v chromium >/dev/null 2>&1; then
    if [ "$(id -u)" -eq 0 ]; then
      ht_install_deps chromium || echo "could not install chromium: the browser check will be skipped" >&2
    else
      echo "no chromium: the browser check will be skipped" >&2
    fi
  fi
  if command -v npm >/dev/null 2>&1 && [ ! -d tests/browser/node_modules ]; then
    npm ci --prefix tests/browser --no-audit --no-fund >/dev/null ||
      echo "could not install tests/browser's packages: the browser check will be skipped" >&2
  fi
}

# The coverage benchmark (bench/coverage_peers.sh) sets html-table coverage beside
# genhtml (lcov, above) and gcovr; the tests do not need gcovr.
ht_install_coverage_bench_deps() {
  ht_install_deps gcovr
}
