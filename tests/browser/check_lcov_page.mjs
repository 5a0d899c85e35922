// Opens the page that `html-table coverage` made of lcov tracefiles in headless Chromium
// and checks what a reader sees against the tracefiles themselves, read here on their
// own: one row per folder and file in table-of-contents order with its name, depth and
// the ratios of lines, functions and branches; every bar image loaded and as wide as
// its ratio; exactly the rows with a measure below the threshold red; a row group per top-level folder;
// the total row. Optionally saves a screenshot.
//
//   node check_lcov_page.mjs --page PAGE.html --tracefile A.info [--tracefile B.info ...]
//                            [--red-below PERCENT] [--title TITLE] [--screenshot FILE.png]
//
// The browser is HT_CHROMIUM when set, otherwise chromium (or chromium-browser) on PATH.
// Exit status: 0 when every check holds, 1 when one fails, 77 when no browser or no
// playwright-core is there (the test is then skipped), 2 for a usage mistake.
import { readFileSync } from 'node:fs';
import path from 'node:path';

import { BAR_WIDTH, RED_ROW, check_page_in_chromium, floored_percent, normalize } from './page_check.mjs';

const KINDS = ['lines', 'functions', 'branches'];

function usage(message) {
  console.error(`check_lcov_page.mjs: ${message}`);
  console.error('usage: check_lcov_page.mjs --page PAGE --tracefile A.info [...] [--red-below P] [--title T] [--screenshot PNG]');
  process.exit(2);
}

function parse_args(argv) {
  const args = { tracefiles: [], redBelow: 50 };
  for (let i = 0; i < argv.length; i += 2) {
    const [key, value] = [argv[i], argv[i + 1]];
    if (value === undefined) usage(`${key} needs a value`);
    if (key === '--page') args.page = value;
    else if (key === '--tracefile') args.tracefiles.push(value);
    else if (key === '--red-below') args.redBelow = Number(value);
    else if (key === '--title') args.title = value;
    else if (key === '--screenshot') args.screenshot = value;
    else usage(`unknown option ${key}`);
  }
  if (!args.page || args.tracefiles.length === 0) usage('--page and --tracefile are required');
  return args;
}

// The tracefiles' files: per source file the summed counts of its lines, functions (by
// name, or by start line for lcov 2's FNL/FNA) and branches. Summaries are not needed:
// captured tracefiles have detail records.
function read_tracefiles(files) {
  const sources = new Map();
  for (const file of files) {
    let current = null;
    let function_lines = new Map();
    for (const line of readFileSync(file, 'utf8').split(/\r?\n/)) {
      const colon = line.indexOf(':');
      const key = line.slice(0, colon);
      const rest = line.slice(colon + 1);
      if (key === 'SF') {
        const name = path.posix.normalize(rest);
        if (!sources.has(name)) sources.set(name, { lines: new Map(), functions: new Map(), branches: new Map() });
        current = sources.get(name);
        function_lines = new Map();
      } else if (line === 'end_of_record') {
        current = null;
      } else if (current) {
        const add = (map, k, n) => map.set(k, (map.get(k) ?? 0) + n);
        const f = rest.split(',');
        if (key === 'DA') add(current.lines, f[0], Number(f[1]));
        else if (key === 'FN') add(current.functions, `name ${f.slice(/^\d+$/.test(f[1]) && f.length > 2 ? 2 : 1).join(',')}`, 0);
        else if (key === 'FNDA') add(current.functions, `name ${f.slice(1).join(',')}`, Number(f[0]));
        else if (key === 'FNL') {
          function_lines.set(f[0], f[1]);
          add(current.functions, `line ${f[1]}`, 0);
        } else if (key === 'FNA') add(current.functions, `line ${function_lines.get(f[0])}`, Number(f[1]));
        else if (key === 'BRDA') {
          const taken = f[f.length - 1];
          add(current.branches, f.slice(0, -1).join(','), taken === '-' ? 0 : Number(taken));
        }
      }
    }
  }
  const counts = new Map();
  for (const [name, s] of sources) {
    const c = {};
    for (const kind of KINDS) {
      const values = [...s[kind].values()];
      c[kind] = { hit: values.filter((n) => n > 0).length, total: values.length };
    }
    counts.set(name, c);
  }
  return counts;
}

function zero() {
  return Object.fromEntries(KINDS.map((k) => [k, { hit: 0, total: 0 }]));
}

function add_to(sum, c) {
  for (const kind of KINDS) {
    sum[kind].hit += c[kind].hit;
    sum[kind].total += c[kind].total;
  }
}

// The entries under the files' common folder, depth first, siblings in name order.
function entries_of(counts) {
  const top = { folders: new Map(), files: new Map() };
  for (const [name, c] of counts) {
    const steps = name.split('/').filter((s) => s !== '');
    if (name.startsWith('/')) steps.unshift('/');
    let folder = top;
    for (const step of steps.slice(0, -1)) {
      if (!folder.folders.has(step)) folder.folders.set(step, { folders: new Map(), files: new Map() });
      folder = folder.folders.get(step);
    }
    folder.files.set(steps[steps.length - 1], c);
  }
  let common = top;
  let name = '';
  while (common.files.size === 0 && common.folders.size === 1) {
    [[name, common]] = [...common.folders];
  }
  const entries = [];
  const walk = (folder, depth) => {
    const sum = zero();
    const names = [...new Set([...folder.files.keys(), ...folder.folders.keys()])].sort();
    for (const n of names) {
      if (folder.files.has(n)) {
        const c = folder.files.get(n);
        entries.push({ name: n, depth, isFile: true, ...c });
        add_to(sum, c);
      }
      if (folder.folders.has(n)) {
        const entry = { name: n, depth, isFile: false };
        entries.push(entry);
        Object.assign(entry, walk(folder.folders.get(n), depth + 1));
        add_to(sum, entry);
      }
    }
    return sum;
  };
  const totals = walk(common, 1);
  return { name, entries, totals };
}

function read_table() {
  // The summary's table, after the header's table of totals.
  const tables = document.querySelectorAll('table');
  const table = tables[tables.length - 1];
  if (!table) return null;
  const bodies = [...table.tBodies];
  return {
    title: document.title,
    rows: [...table.rows].map((tr) => ({
      body: bodies.indexOf(tr.parentElement),
      background: getComputedStyle(tr).backgroundColor,
      cells: [...tr.cells].map((td) => ({
        text: td.innerText,
        images: [...td.querySelectorAll('img')].map((img) => ({
          file: img.getAttribute('src'),
          url: img.src,
          loaded: img.complete && img.naturalWidth > 0,
          width: img.getBoundingClientRect().width,
          height: img.getBoundingClientRect().height,
        })),
      })),
    })),
  };
}

function check_counts(checks, row, counts, where) {
  KINDS.forEach((kind, m) => {
    const count = counts[kind];
    const ratio = row.cells[1 + 2 * m];
    const bar = row.cells[2 + 2 * m];
    const label = `${where}, ${kind}`;
    if (!ratio || !bar) return checks.that(false, `${label}: no cells`);
    if (count.total === 0) {
      checks.equal(normalize(ratio.text), 'NA', `${label}: ratio`);
      checks.equal(bar.images.length, 0, `${label}: no bar`);
      return;
    }
    checks.equal(normalize(ratio.text), `${floored_percent(count.hit, count.total)} (${count.hit}/${count.total})`, `${label}: ratio`);
    const blue = Math.trunc((count.hit / count.total) * BAR_WIDTH);
    const expected = [];
    if (blue > 0) expected.push({ file: 'images/blue.gif', width: blue });
    if (blue < BAR_WIDTH) expected.push({ file: 'images/red.gif', width: BAR_WIDTH - blue });
    checks.equal(bar.images.map((i) => `${i.file} ${i.width}x${i.height}`).join(', '),
                 expected.map((i) => `${i.file} ${i.width}x6`).join(', '), `${label}: bar`);
    for (const img of bar.images) checks.that(img.loaded, `${label}: image ${img.url} did not load`);
  });
}

function check_page(checks, table, expected, args) {
  const { name, entries, totals } = expected;
  if (args.title) checks.equal(table.title, args.title, 'page title');
  const rows = table.rows.filter((r) => r.cells.length === 7);
  checks.equal(rows.length, entries.length + 2, 'rows of seven cells (heading, entries, total)');
  checks.equal(rows[0]?.cells.map((c) => normalize(c.text)).join('|'), `${name}|Lines||Functions||Branches|`, 'heading');

  // Red: any measure below the threshold.
  const red = (c) => KINDS.some((k) => c[k].total > 0 && c[k].hit * 100 < args.redBelow * c[k].total);
  let group = 0;
  const group_of_body = new Map();
  const in_group = (row, g, where) => {
    if (!group_of_body.has(row.body)) group_of_body.set(row.body, g);
    checks.equal(group_of_body.get(row.body), g, `${where}: the table body of row group ${g + 1}`);
  };
  in_group(rows[0], 0, 'heading');
  entries.forEach((entry, i) => {
    const row = rows[i + 1];
    const where = `row ${i + 1} (${entry.name})`;
    if (!row) return checks.that(false, `${where}: missing`);
    if (entry.depth === 1 && !entry.isFile && i > 0) group += 1;
    in_group(row, group, where);
    const contents = `${i + 1}. ${' . . . '.repeat(entry.depth - 1)} ${entry.name}${entry.isFile ? '' : '/'}`;
    checks.equal(normalize(row.cells[0].text), normalize(contents), `${where}: contents line`);
    checks.equal(row.background === RED_ROW, red(entry), `${where}: red (a measure below ${args.redBelow}%)`);
    check_counts(checks, row, entry, where);
  });
  const total = rows[entries.length + 1];
  if (checks.that(total !== undefined, 'the total row')) {
    in_group(total, group + 1, 'total row');
    checks.equal(normalize(total.cells[0].text), 'Total', 'total row: label');
    checks.equal(total.background === RED_ROW, red(totals), 'total row: red');
    check_counts(checks, total, totals, 'total row');
  }
  // A spacer row between each two row groups.
  checks.equal(table.rows.length - rows.length, group + 1, 'spacer rows between the row groups');
}

async function main() {
  const args = parse_args(process.argv.slice(2));
  const expected = entries_of(read_tracefiles(args.tracefiles));
  await check_page_in_chromium({
    page: args.page,
    height: 400,
    read_table,
    check: (checks, table) => check_page(checks, table, expected, args),
    screenshot: args.screenshot,
    label: `lcov coverage page in Chromium (${expected.entries.length} entries)`,
  });
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
