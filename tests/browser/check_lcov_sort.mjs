// Opens a summary or folder page of `html-table coverage` in headless Chromium and checks
// what its script and stylesheet do, against the rows as the page first shows them:
// each header that sorts, clicked once and twice, orders the entries within each folder
// (up, then down; NA last either way), keeps every folder's contents below it and starts
// a row group at each top-level folder but the first row; the filter box shows exactly
// the entries whose path holds the text typed, with the folders above them, the rows
// that are no entries, and the separators of the row groups that show; every bar is
// labelled with its percent; in a dark scheme the page is dark, its text light. The
// page's HTML itself has no box and no button: without its script it reads as the
// command wrote it. Optionally saves screenshots of the page, light and dark.
//
//   node check_lcov_sort.mjs --page PAGE.html [--filter TEXT]... [--screenshot LIGHT.png]
//                            [--dark-screenshot DARK.png] [--width PIXELS] [--height PIXELS]
//
// Exit status: 0 when every check holds, 1 when one fails, 77 when no browser or no
// playwright-core is there, 2 for a usage mistake.
import { readFileSync } from 'node:fs';

import { check_pages_in_chromium, luminance } from './page_check.mjs';

function usage(message) {
  console.error(`check_lcov_sort.mjs: ${message}`);
  process.exit(2);
}

function parse_args(argv) {
  const args = { filters: [], width: 900, height: 700 };
  for (let i = 0; i < argv.length; i += 2) {
    const [key, value] = [argv[i], argv[i + 1]];
    if (value === undefined) usage(`${key} needs a value`);
    if (key === '--page') args.page = value;
    else if (key === '--filter') args.filters.push(value);
    else if (key === '--screenshot') args.screenshot = value;
    else if (key === '--dark-screenshot') args.darkScreenshot = value;
    else if (key === '--width' || key === '--height') {
      if (!/^[1-9][0-9]{0,4}$/.test(value)) usage(`${key} needs a number of pixels, not ${value}`);
      args[key.slice(2)] = Number(value);
    } else usage(`unknown option ${key}`);
  }
  if (!args.page) usage('--page is required');
  return args;
}

// Runs in the page: the rows of its table of entries below the heading row, separators
// left out, in the order shown, each with the number of separators above it (its row
// group), whether it shows, and its cells' texts; the headers' texts and aria-sort; each
// bar's label; the page's colours.
function read_entries() {
  const table = document.querySelector('table.entries');
  if (!table) return null;
  const ENTRY = /^\d+\. ((?: \. \. \. )*)([\s\S]*)$/;
  const rows = [];
  const separators = [];
  let group = 0;
  for (const tr of [...table.rows].slice(1)) {
    if (tr.cells.length === 1) {
      group += 1;
      separators.push({ group, shown: getComputedStyle(tr).display !== 'none' });
      continue;
    }
    const first = tr.cells[0].textContent.trim();
    const m = ENTRY.exec(first);
    rows.push({
      first,
      entry: m !== null,
      depth: m ? m[1].length / 7 : -1,
      name: m ? m[2] : first,
      group,
      shown: getComputedStyle(tr).display !== 'none',
      cells: [...tr.cells].map((td) => td.textContent.replace(/[\s\u00a0]+/g, ' ').trim()),
      labels: [...tr.cells].map((td) => td.querySelector('[role=img]')?.getAttribute('aria-label') ?? null),
      images: [...tr.cells].map((td) => td.querySelectorAll('img').length),
    });
  }
  const colour = (e) => getComputedStyle(e).backgroundColor;
  return {
    rows,
    separators,
    headers: [...table.rows[0].cells].map((td) => ({
      text: td.textContent.replace(/[\s\u00a0]+/g, ' ').trim(),
      sort: td.getAttribute('aria-sort'),
      button: td.querySelector('button') !== null,
    })),
    boxes: document.querySelectorAll('input[type=search]').length,
    body: colour(document.body),
    text: getComputedStyle(document.body).color,
    red: [...table.rows].filter((tr) => tr.hasAttribute('bgcolor')).map(colour),
  };
}


// Each entry's path (its folders' names, then its own) and that of its folder, from the
// rows' order and depths.
function paths(rows) {
  const open = [];
  return rows.map((row) => {
    if (!row.entry) return { path: null, parent: null };
    open.length = row.depth;
    const parent = row.depth > 0 ? open[row.depth - 1] : '';
    open[row.depth] = parent + row.name;
    return { path: open[row.depth], parent };
  });
}

const names = new Intl.Collator(undefined, { numeric: true });

// A cell's ratio of hit to total ("77.7% (7/9)"), or null for NA.
function ratio(text) {
  const m = /\((\d+)\/(\d+)\)/.exec(text);
  return m && Number(m[2]) > 0 ? Number(m[1]) / Number(m[2]) : null;
}

async function main() {
  const args = parse_args(process.argv.slice(2));
  const html = readFileSync(args.page, 'utf8');
  await check_pages_in_chromium({
    width: args.width,
    height: args.height,
    label: `sorting, filtering and the dark scheme of ${args.page}`,
    body: async (checks, visit, tab) => {
      checks.that(!/<input|<button/i.test(html), 'the page as written has no box and no button');
      const before = await visit(args.page, read_entries, args.screenshot);
      if (!checks.that(before !== null, 'the page has a table of entries')) return;
      const original = paths(before.rows);
      const path_of = new Map(before.rows.map((row, i) => [row.first, original[i].path]));
      checks.that(before.rows.some((row) => row.entry), 'the table has entries');
      checks.equal(before.boxes, 1, 'one filter box');

      // Every bar is labelled with its percent, which the cell beside it shows.
      const VERBS = ['lines hit', 'functions called', 'branches taken'];
      for (const row of before.rows) {
        VERBS.forEach((verb, m) => {
          const percent = row.cells[1 + 2 * m]?.split(' ')[0];
          const expected = percent === 'NA' ? null : `${percent} of ${verb}`;
          checks.equal(row.labels[2 + 2 * m], expected, `${row.first}: the label of the bar of ${verb.split(' ')[0]}`);
          if (row.images[2 + 2 * m] > 0) checks.that(expected !== null, `${row.first}: a bar without a label`);
        });
      }

      // The rows that are no entries (the total) stay after the entries.
      const tail = before.rows.filter((row) => !row.entry).map((row) => row.first).join('|');
      const grouped = before.rows.some((row) => row.group > 0);
      const sortable = before.headers.map((h, c) => [h, c]).filter(([h]) => h.button).map(([, c]) => c);
      checks.equal(sortable.join(','), before.headers.map((h, c) => (h.text ? c : -1)).filter((c) => c >= 0).join(','),
                   'every header with a text sorts');
      for (const [k, column] of sortable.entries()) {
        for (const direction of [1, -1]) {
          await tab.locator('table.entries button').nth(k).click();
          const after = await tab.evaluate(read_entries);
          const what = `sorted by ${before.headers[column].text} ${direction > 0 ? 'up' : 'down'}`;
          checks.equal(after.headers[column].sort, direction > 0 ? 'ascending' : 'descending', `${what}: aria-sort`);
          checks.equal(after.headers.filter((h) => h.sort).length, 1, `${what}: one header sorted`);
          checks.equal([...after.rows.map((r) => r.first)].sort().join('|'), [...before.rows.map((r) => r.first)].sort().join('|'),
                       `${what}: the same rows`);
          checks.equal(after.rows.filter((row) => !row.entry).map((row) => row.first).join('|'), tail,
                       `${what}: the total row last`);
          checks.that(after.rows.findIndex((row) => !row.entry) === after.rows.filter((row) => row.entry).length ||
                        !after.rows.some((row) => !row.entry), `${what}: the entries come first`);
          const shown = paths(after.rows);
          after.rows.forEach((row, i) => {
            if (row.entry) checks.equal(shown[i].path, path_of.get(row.first), `${what}: ${row.first} under its folder`);
          });
          // Siblings in order: each entry against the one before it in its folder.
          const key = (row) => (column === 0 ? row.name : ratio(row.cells[column]));
          const last_of = new Map();
          after.rows.forEach((row, i) => {
            if (!row.entry) return;
            const previous = last_of.get(shown[i].parent);
            last_of.set(shown[i].parent, row);
            if (!previous) return;
            const [x, y] = [key(previous), key(row)];
            const ok = y === null || (x !== null && direction * (column === 0 ? names.compare(x, y) : x - y) <= 0);
            checks.that(ok, `${what}: ${previous.first} before ${row.first}`);
          });
          if (grouped) {
            const entries = after.rows.filter((row) => row.entry);
            checks.equal(entries[0].group, 0, `${what}: the first row in the heading's group`);
            for (let i = 1; i < entries.length; i += 1) {
              const starts = entries[i].depth === 0 && entries[i].name.endsWith('/');
              checks.equal(entries[i].group - entries[i - 1].group, starts ? 1 : 0, `${what}: the row group of ${entries[i].first}`);
            }
          }
        }
      }

      // The filter: what it shows, for each text, after the sorts.
      for (const text of [...args.filters, 'no entry has this in its name', '']) {
        await tab.fill('input[type=search]', text);
        const after = await tab.evaluate(read_entries);
        const shown = paths(after.rows);
        const kept = new Set();
        after.rows.forEach((row, i) => {
          if (!row.entry || !shown[i].path.toLowerCase().includes(text.toLowerCase())) return;
          for (let p = shown[i].path; p; p = p.replace(/[^/]*\/?$/, '')) kept.add(p);
        });
        after.rows.forEach((row, i) => {
          const expected = !row.entry || [...kept].some((p) => p === shown[i].path);
          checks.equal(row.shown, expected, `filter "${text}": ${row.first} ${expected ? 'shown' : 'hidden'}`);
        });
        // A separator shows where a row of the group below it shows.
        for (const separator of after.separators) {
          const expected = after.rows.some((row) => row.group === separator.group && row.shown);
          checks.equal(separator.shown, expected, `filter "${text}": the separator above group ${separator.group}`);
        }
      }

      // The dark scheme, the page opened anew: a dark page with light text, and red rows
      // still told apart.
      await tab.emulateMedia({ colorScheme: 'dark' });
      const dark = await visit(args.page, read_entries, args.darkScreenshot);
      checks.that(luminance(dark.body) < 0.05, `dark scheme: the background is dark (${dark.body})`);
      checks.that(luminance(dark.text) > 0.6, `dark scheme: the text is light (${dark.text})`);
      for (const red of dark.red) {
        checks.that(luminance(red) < 0.1 && luminance(red) !== luminance(dark.body), `dark scheme: a red row is dark red (${red})`);
      }
      await tab.emulateMedia({ colorScheme: 'light' });
    },
  });
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
