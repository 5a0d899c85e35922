#!/usr/bin/env bash
# Installs the build under a fresh prefix, as the README shows, and runs the installed
# command from the PATH: it must find the plug-in installed beside it.
#   install_check.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
test -f "$work/prefix/lib/html_table/html_table.so"
export PATH="$work/prefix/bin:$PATH"
unset HTML_TABLE_PLUGIN
[[ $(command -v html-table) == "$work/prefix/bin/html-table" ]]
html-table --version
table=$(echo "{'\$installed'}" | html-table render -)
expected=$'<table >\n <tr>  <td > installed </td> </tr> \n</table>'
if [[ $table != "$expected" ]]; then
  echo "unexpected table: $table" >&2
  exit 1
fi
