// Opens the rendered coverage report in headless Chromium and checks what a reader sees
// against the report's data: one row per subsystem with its contents line, link, ratios
// and bars; every bar image loaded; the rows below 50% decision coverage red; the row
// groups; the column widths, alignments and text size; the details rows that the links
// lead to; the page's title. Optionally saves a screenshot.
//
//   node check_coverage.mjs --page PAGE.html --data coverage.json [--screenshot FILE.png]
//
// The browser is HT_CHROMIUM when set, otherwise chromium (or chromium-browser) on PATH.
// It runs with its sandbox unless run as root or HT_CHROMIUM_NO_SANDBOX is set.
// Exit status: 0 when every check holds, 1 when one fails, 77 when no browser or no
// playwright-core is there (the test is then skipped), 2 for a usage mistake.
import { readFileSync } from 'node:fs';

import { BAR_WIDTH, RED_ROW, check_page_in_chromium, normalize, percent } from './page_check.mjs';


function parse_args(argv) {
  const args = {};
  for (let i = 0; i < argv.length; i += 2) {
    const key = argv[i];
    if (!['--page', '--data', '--screenshot'].includes(key) || i + 1 >= argv.length) {
      console.error(`usage: check_coverage.mjs --page PAGE --data DATA.json [--screenshot PNG]`);
      process.exit(2);
    }
    args[key.slice(2)] = argv[i + 1];
  }
  if (!args.page || !args.data) {
    console.error('check_coverage.mjs: --page and --data are required');
    process.exit(2);
  }
  return args;
}

function ratio_text(count) {
  return count.total === 0 ? '0% (0/0)' : `${percent(count.hit, count.total)} (${count.hit}/${count.total})`;
}

// The blue part of a bar, in pixels, as the plug-in computes it.
function blue_width(count) {
  return count.total === 0 ? 0 : Math.trunc((count.hit / count.total) * BAR_WIDTH);
}

function is_red(count) {
  return 2 * count.hit < count.total;
}

const METRICS = ['decision', 'condition', 'statement'];

// What each row of the table should show, top to bottom: the heading, one row per
// subsystem and the total.
function expected_rows(data) {
  const rows = [{ kind: 'heading', red: false, group: 0 }];
  let group = 0;
  data.structure.forEach((entry, i) => {
    if (entry.depth < 1 && i > 0) group += 1;
    rows.push({
      kind: 'subsystem',
      contents: normalize(`${i + 1}. ${' . . . '.repeat(entry.depth)} ${entry.name}`),
      name: entry.name,
      href: `#refobj${entry.id}`,
      counts: METRICS.map((m) => entry[m]),
      red: is_red(entry.decision),
      group,
    });
  });
  rows.push({
    kind: 'total',
    contents: data.model,
    counts: METRICS.map((m) => data.totals[m]),
    red: is_red(data.totals.decision),
    group: group + 1,
  });
  return rows;
}

// Everything the checks need, read from the page in one go.
function read_table() {
  const table = document.querySelector('table');
  if (!table) return null;
  const bodies = [...table.tBodies];
  const text_box = (cell) => {
    const range = document.createRange();
    range.selectNodeContents(cell);
    const rects = [...range.getClientRects()].filter((r) => r.width > 0);
    if (rects.length === 0) return null;
    return { left: Math.min(...rects.map((r) => r.left)), right: Math.max(...rects.map((r) => r.right)) };
  };
  return {
    title: document.title,
    bodies: bodies.length,
    // Where each link of the page leads: the element of that id, when the page has one.
    targets: [...document.querySelectorAll('a[href]')].map((a) => {
      const id = a.getAttribute('href').replace(/^#/, '');
      const target = document.getElementById(id);
      return { href: a.getAttribute('href'), found: target !== null, row: target ? target.closest('tr')?.rowIndex ?? -1 : -1 };
    }),
    rows: [...table.rows].map((tr) => ({
      body: bodies.indexOf(tr.parentElement),
      background: getComputedStyle(tr).backgroundColor,
      cells: [...tr.cells].map((td) => {
        const box = td.getBoundingClientRect();
        const style = getComputedStyle(td);
        const font = td.querySelector('font');
        return {
          text: td.innerText,
          colspan: td.colSpan,
          widthAttr: td.getAttribute('width'),
          width: box.width,
          left: box.left,
          right: box.right,
          paddingLeft: parseFloat(style.paddingLeft),
          paddingRight: parseFloat(style.paddingRight),
          background: style.backgroundColor,
          textAlign: style.textAlign,
          fontSize: font ? getComputedStyle(font).fontSize : null,
          textBox: text_box(td),
          links: [...td.querySelectorAll('a[href]')].map((a) => ({ href: a.getAttribute('href'), text: a.innerText })),
          ids: [...td.querySelectorAll('[id]')].map((e) => e.id),
          images: [...td.querySelectorAll('img')].map((img) => ({
            file: img.getAttribute('src'),
            url: img.src,
            complete: img.complete,
            naturalWidth: img.naturalWidth,
            width: img.getBoundingClientRect().width,
            height: img.getBoundingClientRect().height,
          })),
        };
      }),
    })),
  };
}

function check_bar(checks, cell, count, where) {
  const blue = blue_width(count);
  const expected = [];
  if (blue > 0) expected.push({ file: 'images/blue.gif', width: blue, height: 6 });
  if (blue < BAR_WIDTH) expected.push({ file: 'images/red.gif', width: BAR_WIDTH - blue, height: 6 });
  checks.equal(cell.images.map((i) => i.file).join(' '), expected.map((i) => i.file).join(' '), `${where}: bar images`);
  cell.images.forEach((img, k) => {
    checks.that(img.complete && img.naturalWidth > 0, `${where}: image ${img.url} did not load`);
    if (expected[k]) {
      checks.equal(img.width, expected[k].width, `${where}: width of ${img.file}`);
      checks.equal(img.height, expected[k].height, `${where}: height of ${img.file}`);
    }
  });
}

function check_rows(checks, table, data) {
  const expected = expected_rows(data);
  const rows = table.rows.filter((r) => r.cells.length === 7);
  const spacers = table.rows.filter((r) => r.cells.length === 1);
  const details = table.rows.filter((r) => r.cells.length === 2);
  // The groups of the heading, the subsystems and the total, and then the details.
  const groups = expected[expected.length - 1].group + 2;

  checks.equal(table.title, `Coverage of ${data.model}`, 'the page title');
  checks.equal(rows.length, expected.length, 'rows of seven cells (heading, subsystems, total)');
  checks.equal(spacers.length, groups - 1, 'spacer rows between the row groups');
  // A heading row, then one row per subsystem, whose first cell holds the anchor that
  // the subsystem's link leads to.
  checks.equal(details.length, data.structure.length + 1, 'details rows (a heading and one per subsystem)');
  data.structure.forEach((entry, i) => {
    const row = details[i + 1];
    if (!row) return;
    checks.equal(JSON.stringify(row.cells[0].ids), JSON.stringify([`refobj${entry.id}`]), `details of "${entry.name}": anchor`);
    checks.equal(normalize(row.cells[0].text), normalize(`${i + 1}. ${entry.name}`), `details of "${entry.name}": name`);
  });
  checks.that(table.targets.length > 0, 'the page has links');
  for (const target of table.targets) checks.that(target.found, `the link ${target.href} leads to an element of the page`);
  spacers.forEach((s, i) => {
    checks.equal(s.cells.length, 1, `spacer ${i + 1}: cells`);
    checks.equal(s.cells[0]?.colspan, 7, `spacer ${i + 1}: colspan`);
  });

  // Rows of one group share a table body, and each group has a body of its own.
  const body_of_group = new Map();
  const group_of_body = new Map();
  expected.forEach((want, i) => {
    const row = rows[i];
    if (!row) return;
    const where = want.kind === 'subsystem' ? `row "${want.name}"` : `${want.kind} row`;
    if (!body_of_group.has(want.group)) body_of_group.set(want.group, row.body);
    checks.equal(row.body, body_of_group.get(want.group), `${where}: table body of its group`);
    if (!group_of_body.has(row.body)) group_of_body.set(row.body, want.group);
    checks.equal(group_of_body.get(row.body), want.group, `${where}: group of its table body`);

    checks.equal(row.background, want.red ? RED_ROW : 'rgba(0, 0, 0, 0)', `${where}: row background`);
    for (const cell of row.cells) {
      checks.equal(cell.background, 'rgba(0, 0, 0, 0)', `${where}: cell background lets the row's show`);
      checks.equal(cell.fontSize, '13px', `${where}: text size (font size 2)`);
    }
    if (want.kind === 'heading') {
      checks.equal(
        row.cells.map((c) => normalize(c.text)).join('|'),
        'Subsystem|Decisions||Conditions||Statements|',
        'heading texts',
      );
      // Widths are written into the first row only; the browser gives every column
      // at least that much room.
      for (const [k, cell] of row.cells.entries()) {
        const width = Number(cell.widthAttr);
        checks.that(width > 0, `heading cell ${k + 1}: a width attribute`);
        checks.that(cell.width >= width, `heading cell ${k + 1}: ${cell.width}px wide, less than ${width}`);
      }
      return;
    }
    for (const [k, cell] of row.cells.entries()) {
      checks.equal(cell.widthAttr, null, `${where}, cell ${k + 1}: no width attribute`);
    }
    checks.equal(normalize(row.cells[0].text), want.contents, `${where}: contents line`);
    if (want.kind === 'subsystem') {
      checks.equal(JSON.stringify(row.cells[0].links), JSON.stringify([{ href: want.href, text: want.name }]), `${where}: link`);
    }
    want.counts.forEach((count, m) => {
      const ratio = row.cells[1 + 2 * m];
      const bar = row.cells[2 + 2 * m];
      const label = `${where}, ${METRICS[m]}`;
      if (count.total === 0) {
        checks.equal(normalize(ratio.text), 'NA', `${label}: ratio`);
        checks.equal(bar.images.length, 0, `${label}: no bar`);
        return;
      }
      checks.equal(normalize(ratio.text), ratio_text(count), `${label}: ratio`);
      // Ratios stand at the right edge of their column, bars at the left edge of theirs.
      checks.that(/right$/.test(ratio.textAlign), `${label}: ratio aligned ${ratio.textAlign}`);
      if (ratio.textBox) {
        const gap = ratio.right - ratio.paddingRight - ratio.textBox.right;
        checks.that(gap >= -1 && gap <= 3, `${label}: ratio ends ${gap}px from the cell's right edge`);
      }
      if (bar.textBox) {
        const gap = bar.textBox.left - bar.left - bar.paddingLeft;
        checks.that(gap >= -1 && gap <= 3, `${label}: bar starts ${gap}px from the cell's left edge`);
      }
      check_bar(checks, bar, count, label);
    });
  });
}

async function main() {
  const args = parse_args(process.argv.slice(2));
  const data = JSON.parse(readFileSync(args.data, 'utf8'));
  await check_page_in_chromium({
    page: args.page,
    height: 540,
    read_table,
    check: (checks, table) => check_rows(checks, table, data),
    screenshot: args.screenshot,
    label: 'coverage page in Chromium',
  });
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
