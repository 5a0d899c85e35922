// Opens the site that `html-table coverage CURRENT.info --baseline BASE.info --diff
// CHANGE.diff --output DIR/index.html` made in headless Chromium and checks what a reader
// of a change sees: the summary's header names the baseline and the diff and leads to the
// view of the changed files; its columns Changed lines and Categories; on each changed
// file's page, every line with a count shows its category's code (UNC, GNC, ...) with its
// meaning on hover, readable in the light and the dark scheme (the code's colour apart
// from its background's); the legend's link to the first UNC (and LBC) line leads to a
// row of that category, and from each such line its code leads to the next, the last to
// none, so that following them visits every line of the category once, in order.
//
//   node check_lcov_diff.mjs --site DIR/index.html [--screenshot FILE.png] [--file-screenshot FILE.png]
//                            [--dark-screenshot FILE.png]
//
// --screenshot photographs the summary, --file-screenshot the first changed file's page,
// --dark-screenshot that page in the dark scheme.
//
// Exit status: 0 when every check holds, 1 when one fails, 77 when no browser or no
// playwright-core is there, 2 for a usage mistake.
import { fileURLToPath } from 'node:url';

import { check_pages_in_chromium, contrast, normalize } from './page_check.mjs';

function usage(message) {
  console.error(`check_lcov_diff.mjs: ${message}`);
  process.exit(2);
}

function parse_args(argv) {
  const args = {};
  for (let i = 0; i < argv.length; i += 2) {
    const [key, value] = [argv[i], argv[i + 1]];
    if (value === undefined) usage(`${key} needs a value`);
    if (key === '--site') args.site = value;
    else if (key === '--screenshot') args.screenshot = value;
    else if (key === '--dark-screenshot') args.darkScreenshot = value;
    else if (key === '--file-screenshot') args.fileScreenshot = value;
    else usage(`unknown option ${key}`);
  }
  if (!args.site) usage('--site is required');
  return args;
}

// Runs in the summary: its header text, the link to the changed files' view, and the
// header cells of its table of entries.
function read_summary() {
  const table = document.querySelector('table.entries');
  const view = [...document.querySelectorAll('a[href]')].find((a) => a.innerText.includes('on a page of their own'));
  return {
    header: document.querySelector('p')?.innerText ?? '',
    view: view ? view.href : null,
    columns: [...(table?.rows[0]?.cells ?? [])].map((td) => td.innerText.trim()),
    total: [...(table?.rows[table.rows.length - 1]?.cells ?? [])].map((td) => td.innerText.trim()),
  };
}

// Runs in the changed files' view: the links of its rows to the file pages.
function read_view() {
  const table = document.querySelector('table.entries');
  return [...(table?.rows ?? [])].flatMap((tr) => [...tr.querySelectorAll('a[href]')].map((a) => a.href));
}

// Runs in a file page: each row of its lines with a number, its category mark (code,
// title, colours, size), the link of the mark, and the legend's links to the first UNC
// and LBC lines.
function read_file_page() {
  const rows = [];
  for (const pre of document.querySelectorAll('pre[id^=refobj]')) {
    const tr = pre.closest('tr');
    const mark = tr.cells[0].querySelector('.k');
    const link = mark?.querySelector('a[href]');
    const box = mark?.getBoundingClientRect();
    rows.push({
      id: pre.id,
      hits: tr.cells[1].innerText.trim(),
      code: mark ? mark.innerText.trim() : '',
      title: mark ? mark.title : '',
      colour: mark ? getComputedStyle(mark).color : '',
      background: mark ? getComputedStyle(mark).backgroundColor : '',
      visible: box ? box.width > 0 && box.height > 0 : false,
      next: link ? new URL(link.href).hash.slice(1) : null,
    });
  }
  const first = {};
  for (const a of document.querySelectorAll('p.legend a[href]')) {
    const m = a.innerText.match(/^The first (UNC|LBC) line$/);
    if (m) first[m[1]] = new URL(a.href).hash.slice(1);
  }
  return { heading: document.querySelector('h1')?.innerText ?? '', rows, first };
}



const MEANINGS = {
  UNC: 'uncovered new code', LBC: 'lost baseline coverage', UIC: 'uncovered included code',
  UBC: 'uncovered baseline code', GBC: 'gained baseline coverage', GIC: 'gained included coverage',
  GNC: 'gained new coverage', CBC: 'covered baseline code',
};

function check_page(checks, page, scheme) {
  const label = `${page.heading} (${scheme})`;
  for (const row of page.rows) {
    if (row.hits === '') {
      checks.equal(row.code, '', `${label}: ${row.id} has no count and no category`);
      continue;
    }
    if (!checks.that(row.code in MEANINGS, `${label}: ${row.id}'s category ${JSON.stringify(row.code)}`)) continue;
    checks.that(row.title.startsWith(MEANINGS[row.code]), `${label}: ${row.id}'s mark says ${MEANINGS[row.code]}`);
    checks.that(row.visible, `${label}: ${row.id}'s mark is shown`);
    checks.that(contrast(row.colour, row.background) >= 4.5,
                `${label}: ${row.id}'s mark is readable (${row.colour} on ${row.background})`);
    // Zero hits are new or baseline code left uncovered: never a code that says covered.
    if (row.hits === '0') checks.that(row.code.startsWith('U') || row.code === 'LBC', `${label}: ${row.id} ran 0 times`);
  }
  // From the legend's first line of a category, from each to the next: every line of it.
  for (const code of ['UNC', 'LBC']) {
    const lines = page.rows.filter((r) => r.code === code).map((r) => r.id);
    const visited = [];
    for (let at = page.first[code] ?? null; at !== null && visited.length <= lines.length; ) {
      visited.push(at);
      at = page.rows.find((r) => r.id === at)?.next ?? null;
    }
    checks.equal(visited.join(' '), lines.join(' '), `${label}: the way through the ${code} lines`);
  }
}

async function main() {
  const args = parse_args(process.argv.slice(2));
  await check_pages_in_chromium({
    height: 900,
    label: `the changed lines of ${args.site}`,
    body: async (checks, visit, tab) => {
      const summary = await visit(args.site, read_summary, args.screenshot ? { path: args.screenshot, height: 700 } : undefined);
      checks.that(/Baseline: \S/.test(summary.header) && /Diff: \S/.test(summary.header),
                  `the header names the baseline and the diff: ${normalize(summary.header)}`);
      checks.that(summary.columns.includes('Changed lines') && summary.columns.includes('Categories'),
                  `the summary's columns: ${summary.columns.join(', ')}`);
      checks.that(/^\d+\.\d%/.test(summary.total[summary.columns.indexOf('Changed lines')] ?? ''),
                  `the total's changed lines: ${summary.total.join(' | ')}`);
      if (!checks.that(summary.view !== null, 'the summary leads to the changed files')) return;
      const pages = await visit(fileURLToPath(summary.view), read_view);
      checks.that(pages.length > 0, 'the view lists the changed files');
      for (const scheme of ['light', 'dark']) {
        await tab.emulateMedia({ colorScheme: scheme });
        for (const [i, href] of pages.entries()) {
          const path = i > 0 ? undefined : scheme === 'dark' ? args.darkScreenshot : args.fileScreenshot;
          const shot = path ? { path, height: 1150 } : undefined;
          check_page(checks, await visit(fileURLToPath(href.split('#')[0]), read_file_page, shot), scheme);
        }
      }
      await tab.emulateMedia({ colorScheme: 'light' });
    },
  });
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
