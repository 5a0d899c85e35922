#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when run as root and
# something is missing. Sourced by the other scripts.
ht_install_deps() {
  local packages=(cmake ninja-build g++ binutils libgtest-dev libcli11-dev rapidjson-dev "$@")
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
