// What the browser checks of both pages share: the checks' tally, the texts and numbers
// as the plug-in writes them, and a run of headless Chromium on one page.
//
// The browser is HT_CHROMIUM when set, otherwise chromium (or chromium-browser) on PATH.
// It runs with its sandbox unless run as root or HT_CHROMIUM_NO_SANDBOX is set.
import { accessSync, constants, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

// The exit status that CTest counts as skipped.
export const SKIP = 77;
export const RED_ROW = 'rgb(255, 208, 208)'; // bgcolor=#FFD0D0
export const BAR_WIDTH = 50;

// The C library's "%.0f": halfway cases round to the even neighbour.
export function percent(hit, total) {
  const p = (hit * 100) / total;
  const floor = Math.floor(p);
  const rounded = p - floor === 0.5 ? (floor % 2 === 0 ? floor : floor + 1) : Math.round(p);
  return `${rounded}%`;
}

// The percent texts of html-table coverage: one decimal, rounded down.
export function floored_percent(hit, total) {
  const tenths = Math.floor((hit * 1000) / total);
  return `${Math.floor(tenths / 10)}.${tenths % 10}%`;
}

// The relative luminance of a CSS rgb() colour, 0 black to 1 white; a transparent one,
// which leaves the colour to the browser, counts as white.
export function luminance(css) {
  const values = css.match(/[\d.]+/g) ?? ['0', '0', '0'];
  if (values.length > 3 && Number(values[3]) === 0) return 1;
  const [r, g, b] = values.slice(0, 3).map((v) => {
    const c = Number(v) / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

// The contrast ratio of two colours as WCAG counts it, 1 to 21.
export function contrast(a, b) {
  const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
  return (x + 0.05) / (y + 0.05);
}

export function normalize(text) {
  return text.replace(/[\s\u00a0]+/g, ' ').trim();
}

export class Checks {
  constructor() {
    this.passed = 0;
    this.failures = [];
  }
  that(ok, what) {
    if (ok) this.passed += 1;
    else this.failures.push(what);
    return ok;
  }
  equal(actual, expected, what) {
    return this.that(actual === expected, `${what}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(actual)}`);
  }
}

function find_chromium() {
  if (process.env.HT_CHROMIUM) return process.env.HT_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir || '.', name);
      try {
        accessSync(candidate, constants.X_OK);
        return candidate;
      } catch {
        // not here; keep looking
      }
    }
  }
  return null;
}

// Opens `page` (a file) in headless Chromium at `height` pixels high, reads its table
// with `read_table` (run in the page: it must need nothing from outside but `read_arg`,
// which it is given, a value that JSON can carry), checks that no
// request failed and that the page's console stayed clean, then calls check(checks,
// table) when there is a table; saves a screenshot when asked. Prints each failed check
// and a line `${label}: N checks held, M did not`, and exits 0 when all held, 1 when one
// did not, SKIP without a browser or playwright-core.
export async function check_page_in_chromium({ page: file, height, read_table, read_arg, check, screenshot, label }) {
  await check_pages_in_chromium({
    height,
    label,
    body: async (checks, visit) => {
      const table = await visit(file, read_table, screenshot ? { path: screenshot, full: true } : undefined, read_arg);
      if (checks.that(table !== null, 'the page has a table')) check(checks, table);
    },
  });
}

// Runs `body(checks, visit, tab)` with headless Chromium (a viewport `width` pixels wide,
// 900 unless given, and `height` high), where visit(file, evaluate, screenshot, arg)
// opens the file in a tab, checks that no request failed and that the page's console
// stayed clean, and returns what evaluate(arg) (run in the page) returns. With
// `screenshot` it also saves a screenshot: of the window for a path, of the top
// `height` pixels of the page for { path, height }, of the whole page for
// { path, full: true }; `tab`, Playwright's page that visit opens files in, is for
// clicking and typing on the page last visited. Reports and exits as
// check_page_in_chromium does.
export async function check_pages_in_chromium({ width = 900, height, body, label }) {
  const chromium_path = find_chromium();
  if (!chromium_path) {
    console.log('SKIP: no chromium on PATH and HT_CHROMIUM not set');
    process.exit(SKIP);
  }
  let playwright;
  try {
    playwright = await import('playwright-core');
  } catch {
    console.log('SKIP: playwright-core is not installed (npm ci in tests/browser)');
    process.exit(SKIP);
  }
  const profile = mkdtempSync(path.join(tmpdir(), 'ht-chromium-'));
  const checks = new Checks();
  let context;
  try {
    // A fresh profile each run. Playwright adds --headless, and --no-sandbox unless the
    // sandbox is asked for: Chromium refuses to run sandboxed as root, but a user keeps it.
    context = await playwright.chromium.launchPersistentContext(profile, {
      executablePath: chromium_path,
      headless: true,
      chromiumSandbox: process.getuid?.() !== 0 && !process.env.HT_CHROMIUM_NO_SANDBOX,
      viewport: { width, height },
      args: [
        '--disable-gpu',
        '--disable-quic',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
      ],
      timeout: 60000,
    });
    const tab = context.pages()[0] ?? (await context.newPage());
    let failed_requests = [];
    let console_errors = [];
    tab.on('requestfailed', (request) => failed_requests.push(request.url()));
    tab.on('console', (message) => {
      if (message.type() === 'error') console_errors.push(message.text());
    });
    tab.on('pageerror', (error) => console_errors.push(String(error)));
    const visit = async (file, evaluate, screenshot, arg) => {
      failed_requests = [];
      console_errors = [];
      await tab.goto(pathToFileURL(path.resolve(file)).href, { waitUntil: 'load' });
      const result = await tab.evaluate(evaluate, arg);
      checks.equal(failed_requests.join(' '), '', `${file}: requests that failed`);
      checks.equal(console_errors.join(' '), '', `${file}: errors on the page console`);
      if (typeof screenshot === 'string') {
        await tab.screenshot({ path: screenshot, fullPage: false });
        console.log(`screenshot: ${screenshot}`);
      } else if (screenshot?.full) {
        await tab.screenshot({ path: screenshot.path, fullPage: true });
        console.log(`screenshot: ${screenshot.path}`);
      } else if (screenshot) {
        const page_height = await tab.evaluate(() => document.documentElement.scrollHeight);
        const clip = { x: 0, y: 0, width, height: Math.min(screenshot.height, page_height) };
        await tab.screenshot({ path: screenshot.path, fullPage: true, clip });
        console.log(`screenshot: ${screenshot.path}`);
      }
      return result;
    };
    await body(checks, visit, tab);
  } finally {
    if (context) await context.close();
    rmSync(profile, { recursive: true, force: true });
  }
  for (const failure of checks.failures) console.log(`FAILED: ${failure}`);
  console.log(`${label}: ${checks.passed} checks held, ${checks.failures.length} did not`);
  process.exit(checks.failures.length === 0 ? 0 : 1);
}

// Runs in a page of the coverage site: its heading, links, anchors, header totals ("38
// of 40" per measure, from the first table), and the rows of its last table with their
// texts (as shown, and with what is folded away), background colour and links.
export function read_site_page() {
  const tables = [...document.querySelectorAll('table')];
  const totals = {};
  for (const tr of tables[0]?.rows ?? []) {
    const cells = [...tr.cells].map((td) => td.innerText.trim());
    totals[cells[0]] = cells[2];
  }
  const last = tables[tables.length - 1];
  return {
    heading: document.querySelector('h1')?.innerText ?? '',
    links: [...document.querySelectorAll('a[href]')].map((a) => ({ href: a.href, text: a.innerText })),
    anchors: [...document.querySelectorAll('[id]')].map((e) => e.id),
    totals,
    rows: [...(last?.rows ?? [])].map((tr) => ({
      red: getComputedStyle(tr).backgroundColor,
      cells: [...tr.cells].map((td) => td.innerText),
      texts: [...tr.cells].map((td) => td.textContent),
      hrefs: [...tr.querySelectorAll('a[href]')].map((a) => a.href),
    })),
  };
}
