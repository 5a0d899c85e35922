# Sourced by the browser checks: exits 77, which CTest counts as skipped, when node 20 or
# later, the browser or the installed node packages (npm ci in tests/browser) are
# missing. Expects $browser_dir, the folder of this file.
skip() { echo "SKIP: $*"; exit 77; }
command -v node >/dev/null || skip "node is not installed"
node -e 'process.exit(Number(process.versions.node.split(".")[0]) >= 20 ? 0 : 1)' ||
  skip "node $(node --version) is older than the 20 that playwright-core needs"
[ -d "$browser_dir/node_modules/playwright-core" ] ||
  skip "playwright-core is not installed: run npm ci in tests/browser"
if [ -n "${HT_CHROMIUM:-}" ]; then
  [ -x "$HT_CHROMIUM" ] || skip "HT_CHROMIUM=$HT_CHROMIUM is not an executable"
else
  command -v chromium >/dev/null || command -v chromium-browser >/dev/null ||
    skip "no chromium on PATH (apt-get install chromium, or set HT_CHROMIUM)"
fi
