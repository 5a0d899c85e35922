// Times how long headless Chromium takes to open a page and draw it: the time of a
// full-page screenshot after loading it, less that of an empty page, the best of three.
// For the test report of html-table tests against a plain list of the same tests.
//
//   node bench/tests_page_open.mjs PAGE.html [PAGE.html ...]
//
// Needs playwright-core (npm ci in tests/browser) and chromium (HT_CHROMIUM, or on PATH).
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { createRequire } from 'node:module';
import { execSync } from 'node:child_process';

const require = createRequire(new URL('../tests/browser/package.json', import.meta.url));
const playwright = require('playwright-core');

async function time_of(tab, file) {
  const start = process.hrtime.bigint();
  await tab.goto(pathToFileURL(file).href, { waitUntil: 'load', timeout: 300000 });
  await tab.screenshot({ fullPage: false });
  return Number(process.hrtime.bigint() - start) / 1e6;
}

const pages = process.argv.slice(2);
const dir = mkdtempSync(path.join(tmpdir(), 'ht-open-'));
const empty = path.join(dir, 'empty.html');
writeFileSync(empty, '<!DOCTYPE html><html><head><meta charset="utf-8"></head><body></body></html>\n');
const context = await playwright.chromium.launchPersistentContext(path.join(dir, 'profile'), {
  executablePath: process.env.HT_CHROMIUM || execSync('command -v chromium || command -v chromium-browser', { shell: '/bin/sh' }).toString().trim(),
  headless: true,
  chromiumSandbox: false,
  viewport: { width: 1200, height: 900 },
  args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update'],
});
try {
  const tab = context.pages()[0] ?? (await context.newPage());
  const best = async (file) => {
    let b = Infinity;
    for (let i = 0; i < 3; ++i) b = Math.min(b, await time_of(tab, file));
    return b;
  };
  const base = await best(empty);
  for (const file of pages) {
    const t = await best(file);
    const elements = await tab.evaluate(() => document.getElementsByTagName('*').length);
    console.log(`${file}: ${(t - base).toFixed(0)} ms (${t.toFixed(0)} ms less ${base.toFixed(0)} ms for an empty page), ${elements} elements`);
  }
} finally {
  await context.close();
  rmSync(dir, { recursive: true, force: true });
}
