// Opens every file page of the site that `html-table coverage --output DIR/index.html`
// made in headless Chromium and checks what a reader sees of it against the tracefiles'
// own records (read by lcov_records.mjs):
// - each line's state: the background that its source shows (its own, or what shows
//   through) is the legend's for covered (a count above 0, every branch taken), not
//   covered (0), a branch not taken (a count, and a branch not taken) or the page's for no
//   code, four backgrounds told apart; the rows of lines counted 0 are red, and no other;
// - each branch's mark: one per branch in the records' order, its kind (taken, not taken,
//   never evaluated) and its title (block,branch and count); past 12 branches folded
//   under "taken/all", and opened, shown below the row; and every row of the lines table
//   as high as a row without branches, its source starting at the same x, folded marks
//   opened or not;
// - the functions table sorts by Line, Calls and Function (each clicked once: up, ties
//   in the page's order; twice: down), its rows whole as they move;
// - the path at the top (nav.crumbs) names the file's folders, each linked to a page or
//   a row that names it, the first to the summary; the legend's link to the first line
//   not covered, and the ▲ and ▼ of each block of lines not covered (lines counted 0,
//   those without a count between them in the block) lead to the first line of the block
//   before and after, and clicked, bring it into view;
// - the source as the source file has it, highlighted on the pages of C and C++ files:
//   keywords, comments, strings and preprocessor directives marked and coloured apart
//   from the plain text; not highlighted at all with --no-highlight;
// - in both schemes, light and dark (emulated), plain source text with a contrast of at
//   least 4.5 to the page, and every colour of text on the source at least 3 to each
//   state's background; in the dark one, a dark page and red rows dark red.
// Optionally saves screenshots of a file page (the first, or the one whose heading, its
// path, --file-page names) in both schemes: the top of the page as a window of --width by
// --height pixels (900 by 700 unless given) shows it.
//
//   node check_lcov_file.mjs --site DIR/index.html --tracefile A.info [--tracefile B.info ...]
//                            [--source-root DIR] [--no-highlight] [--file-page PATH]
//                            [--screenshot LIGHT.png] [--dark-screenshot DARK.png]
//                            [--width PIXELS] [--height PIXELS]
//
// Exit status: 0 when every check holds, 1 when one fails, 77 when no browser or no
// playwright-core is there, 2 for a usage mistake.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { count_text, demangled_names, read_records, relative_paths } from './lcov_records.mjs';
import { RED_ROW, check_pages_in_chromium, contrast, luminance, normalize } from './page_check.mjs';

function usage(message) {
  console.error(`check_lcov_file.mjs: ${message}`);
  process.exit(2);
}

function parse_args(argv) {
  const args = { tracefiles: [], width: 900, height: 700, highlight: true };
  for (let i = 0; i < argv.length; i += 2) {
    const [key, value] = [argv[i], argv[i + 1]];
    if (key === '--no-highlight') {
      args.highlight = false;
      i -= 1;
      continue;
    }
    if (value === undefined) usage(`${key} needs a value`);
    if (key === '--site') args.site = value;
    else if (key === '--tracefile') args.tracefiles.push(value);
    else if (key === '--source-root') args.sourceRoot = value;
    else if (key === '--file-page') args.filePage = value;
    else if (key === '--screenshot') args.screenshot = value;
    else if (key === '--dark-screenshot') args.darkScreenshot = value;
    else if (key === '--width' || key === '--height') {
      if (!/^[1-9][0-9]{0,4}$/.test(value)) usage(`${key} needs a number of pixels, not ${value}`);
      args[key.slice(2)] = Number(value);
    } else usage(`unknown option ${key}`);
  }
  if (!args.site || args.tracefiles.length === 0) usage('--site and --tracefile are required');
  return args;
}

// Runs in a page that is no file page: its heading, its links, and for each element with
// an id the text of the first cell of the row that holds it.
function read_other_page() {
  return {
    heading: document.querySelector('h1')?.innerText ?? '',
    links: [...document.querySelectorAll('a[href]')].map((a) => a.href),
    rows: Object.fromEntries([...document.querySelectorAll('[id]')].map((e) => {
      const tr = e.closest('tr');
      return [e.id, tr ? tr.cells[0].textContent : null];
    })),
  };
}

// Runs in a file page: what the checks read of it, as it is now (the rows in the order
// shown), and its colours. A background shows through an element that has none of its
// own: an element's background is the first of its own and its ancestors' that is not
// transparent, the canvas's (`canvas`) when none is.
function read_file_page(canvas) {
  const background = (element) => {
    for (let e = element; e; e = e.parentElement) {
      const colour = getComputedStyle(e).backgroundColor;
      if (colour !== 'transparent' && !/^rgba\(.*,\s*0\)$/.test(colour)) return colour;
    }
    return canvas;
  };
  const table = document.querySelector('table.file');
  const crumbs = document.querySelector('nav.crumbs');
  const legend = document.querySelector('p.legend');
  const page = {
    heading: document.querySelector('h1')?.innerText ?? '',
    url: location.href,
    crumbs: crumbs && {
      parts: crumbs.textContent.split('\u203A').map((t) => t.trim()),
      links: [...crumbs.querySelectorAll('a')].map((a) => ({ text: a.textContent, href: a.href })),
      last_linked: crumbs.lastElementChild !== null && crumbs.lastChild === crumbs.lastElementChild,
    },
    legend: legend && {
      text: legend.textContent,
      swatches: Object.fromEntries(['c', 'u', 'p'].map((s) => [s, legend.querySelector(`span.${s}`) && background(legend.querySelector(`span.${s}`))])),
      links: [...legend.querySelectorAll('a')].map((a) => ({ text: a.textContent, href: a.getAttribute('href') })),
    },
    page: background(document.body),
    text: getComputedStyle(document.body).color,
    links: [...document.querySelectorAll('a')].map((a) => getComputedStyle(a).color),
    functions: [],
    fn_headers: [],
    lines: [],
    line_headers: [],
  };
  if (!table) return page;
  let part = null;
  for (const tr of table.rows) {
    const cells = [...tr.cells];
    if (cells.length !== 4) continue;
    const first = cells[0].textContent.trim();
    if (first === 'Line') {
      const second = cells[1].textContent.trim();
      part = second === 'Calls' ? 'functions' : second === 'Hits' ? 'lines' : null;
      if (part) {
        page[part === 'functions' ? 'fn_headers' : 'line_headers'] = cells.map((td) => ({
          text: td.textContent.trim(),
          button: td.querySelector('button') !== null,
          sort: td.getAttribute('aria-sort'),
        }));
      }
      continue;
    }
    if (part === 'functions') {
      page.functions.push({
        line: cells[0].textContent.trim(),
        calls: cells[1].textContent.trim(),
        note: cells[2].textContent.trim(),
        name: cells[3].textContent.trim(),
        href: cells[3].querySelector('a')?.getAttribute('href') ?? null,
      });
    } else if (part === 'lines') {
      const pre = cells[3].querySelector('pre');
      const m = cells[2].querySelector('.m');
      page.lines.push({
        number: cells[0].textContent.replace(/[^0-9]+/g, ' ').trim(),
        nav: [...cells[0].querySelectorAll('a')].map((a) => ({ text: a.textContent, href: a.getAttribute('href'), title: a.title })),
        row: getComputedStyle(tr).backgroundColor,
        // Within its borders: the last row's holds half of the table's frame.
        height: cells[2].clientHeight,
        x: pre ? pre.getBoundingClientRect().left + window.scrollX : null,
        id: pre?.id ?? null,
        state: pre?.className ?? null,
        background: pre ? background(pre) : null,
        plain: pre ? getComputedStyle(pre).color : null,
        source: pre?.textContent ?? null,
        marked: pre ? [...pre.querySelectorAll('*')].map((e) => ({ tag: e.tagName, text: e.textContent, colour: getComputedStyle(e).color })) : [],
        marks: m && {
          folded: m.querySelector('details') !== null && !m.querySelector('details').open,
          summary: m.querySelector('summary')?.textContent ?? null,
          all: [...m.querySelectorAll('i, b, s')].map((e) => ({ tag: e.tagName, title: e.title, text: e.textContent, colour: getComputedStyle(e).color })),
        },
      });
    }
  }
  return page;
}


const C_FAMILY = /\.(c|h|cc|cp|cpp|cxx|c\+\+|hh|hpp|hxx|h\+\+|ipp|tpp|txx|tcc|inl|icc|cu|cuh|cppm|ixx|ccm|cxxm|c\+\+m)$/i;

// The keywords of C17, C23 and C++23 (words that are keywords only in some places, as
// final or override, are not).
const KEYWORDS = new Set(`_Alignas _Alignof _Atomic _BitInt _Bool _Complex _Decimal128 _Decimal32 _Decimal64
  _Generic _Imaginary _Noreturn _Static_assert _Thread_local alignas alignof and and_eq asm auto bitand
  bitor bool break case catch char char16_t char32_t char8_t class co_await co_return co_yield compl
  concept const const_cast consteval constexpr constinit continue decltype default delete do double
  dynamic_cast else enum explicit export extern false float for friend goto if inline int long mutable
  namespace new noexcept not not_eq nullptr operator or or_eq private protected public register
  reinterpret_cast requires restrict return short signed sizeof static static_assert static_cast struct
  switch template this thread_local throw true try typedef typeid typename typeof typeof_unqual union
  unsigned using virtual void volatile wchar_t while xor xor_eq`.split(/\s+/));

// A line of source as the page shows it, for a line of printable ASCII and tabs (tabs to
// the next multiple of 8 columns); null for any other, which the check leaves alone.
function shown_source(line) {
  if (!/^[\t\x20-\x7e]*$/.test(line)) return null;
  let out = '';
  for (const c of line) out += c === '\t' ? ' '.repeat(8 - (out.length % 8)) : c;
  return out;
}

// Each line of a source file (1-based), with where a highlighter cannot go wrong: a line
// out of any comment, string, directive or line continuation ("clean"). Empty when the
// source cannot be read.
function read_source(name) {
  let text;
  try {
    text = readFileSync(name, 'latin1');
  } catch {
    return [];
  }
  const lines = text.split('\n');
  if (text.endsWith('\n')) lines.pop();
  let in_comment = false;
  let continued = false;
  return lines.map((raw) => {
    const line = raw.replace(/\r$/, '');
    const clean = !in_comment && !continued && !/["'#]|\/\/|\/\*|\*\/|R"/.test(line);
    // A rough count of block comments, enough to leave their lines alone.
    const opened = line.lastIndexOf('/*'), closed = line.lastIndexOf('*/');
    if (opened >= 0 && opened > closed) in_comment = true;
    else if (closed >= 0) in_comment = false;
    continued = line.endsWith('\\');
    return { text: line, shown: shown_source(line), clean };
  });
}

// What the page should show of a file, from its records and source: its rows (number,
// state, red, marks), its blocks of lines not covered (the index of each first row) and
// its functions in the page's first order.
function expected_file(records, source, shown_name) {
  const numbers = new Set([...records.lines.keys(), ...records.branches.keys(),
                           ...[...records.functions.values()].map((f) => f.line).filter((n) => n > 0)]);
  for (let n = 1; n <= source.length; n += 1) numbers.add(n);
  const rows = [...numbers].sort((a, b) => a - b).map((n) => {
    const count = records.lines.get(n);
    const branches = records.branches.get(n) ?? [];
    const all_taken = branches.every((b) => b.taken > 0);
    const state = count !== undefined ? (count > 0 ? (all_taken ? 'c' : 'p') : 'u') : branches.length > 0 ? (all_taken ? 'c' : 'p') : 'n';
    const marks = branches.map((b) => ({
      tag: b.taken > 0 ? 'I' : b.evaluated ? 'B' : 'S',
      text: b.taken > 0 ? '+' : b.evaluated ? '\u2717' : '-',
      title: `${b.id}: ${b.taken > 0 ? `taken ${count_text(b.taken)} ${b.taken === 1 ? 'time' : 'times'}` : b.evaluated ? 'not taken' : 'never evaluated'}`,
    }));
    return { n, state, red: count === 0, marks, taken: branches.filter((b) => b.taken > 0).length };
  });
  const blocks = [];
  let in_block = false;
  rows.forEach((row, r) => {
    if (row.state === 'u' && !in_block) blocks.push(r);
    if (row.state !== 'n') in_block = row.state === 'u';
  });
  const functions = [...records.functions]
    .map(([name, fn]) => ({ name, ...fn }))
    .sort((a, b) => a.line - b.line || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0))
    .map((fn) => ({ line: String(fn.line), calls: count_text(fn.calls), name: shown_name(fn.name) }));
  return { rows, blocks, functions };
}

const STATE_NAMES = { c: 'covered', u: 'not covered', p: 'a branch not taken', n: 'no code' };

// The checks of one file page as first shown (light): lines, marks, layout, links,
// highlighting. `others` maps each page that is no file page to what read_other_page read.
function check_lines(checks, label, page, expected, source, args, others, site) {
  const { rows } = expected;
  checks.equal(page.lines.map((l) => l.number).join(','), rows.map((r) => String(r.n)).join(','), `${label}: the lines shown`);
  if (page.lines.length !== rows.length) return;

  // The four backgrounds of the states, from the legend; no code shows the page's.
  const swatch = { ...page.legend?.swatches, n: page.page };
  for (const s of ['c', 'u', 'p']) checks.that(Boolean(swatch[s]), `${label}: the legend shows the background of ${STATE_NAMES[s]}`);
  checks.equal(new Set(Object.values(swatch)).size, 4, `${label}: four backgrounds of the states (${JSON.stringify(swatch)})`);
  let wrong = 0;
  const tell = (ok, what) => {
    if (!ok && (wrong += 1) > 5) return;
    checks.that(ok, what);
  };
  const plain_row = page.lines.find((line) => !line.marks && line.nav.length === 0);
  page.lines.forEach((line, r) => {
    const row = rows[r];
    const at = `${label}: line ${row.n}`;
    tell(line.state === row.state, `${at}: state ${JSON.stringify(line.state)}, not ${row.state} (${STATE_NAMES[row.state]})`);
    tell(line.background === swatch[row.state], `${at}: background ${line.background}, not that of ${STATE_NAMES[row.state]} (${swatch[row.state]})`);
    tell((line.row === RED_ROW) === row.red, `${at}: ${row.red ? 'not a red row' : `a red row`} (${line.row})`);
    tell(line.id === `refobj${row.n}`, `${at}: its source's id is ${line.id}`);
    // The marks of its branches.
    const marks = line.marks?.all ?? [];
    tell(JSON.stringify(marks.map(({ tag, text, title }) => ({ tag, text, title }))) === JSON.stringify(row.marks),
         `${at}: marks ${JSON.stringify(marks.map((m) => `<${m.tag}>${m.text} ${m.title}`))}, not ${JSON.stringify(row.marks.map((m) => `<${m.tag}>${m.text} ${m.title}`))}`);
    const many = row.marks.length > 12;
    tell(Boolean(line.marks?.folded) === many, `${at}: ${row.marks.length} marks ${many ? 'not ' : ''}folded`);
    if (many) tell(line.marks.summary === `${row.taken}/${row.marks.length}`, `${at}: the folded marks are summed up as ${line.marks.summary}`);
    // One line high, the source where every other row's starts.
    if (plain_row) {
      tell(Math.abs(line.height - plain_row.height) < 0.5, `${at}: ${line.height} pixels high, a plain row ${plain_row.height}`);
      tell(line.x === plain_row.x, `${at}: its source starts at x ${line.x}, not ${plain_row.x}`);
    }
    // The links to the blocks of lines not covered before and after.
    const block = expected.blocks.indexOf(r);
    const nav = [];
    if (block > 0) nav.push(`\u25B2 #refobj${rows[expected.blocks[block - 1]].n}`);
    if (block >= 0 && block + 1 < expected.blocks.length) nav.push(`\u25BC #refobj${rows[expected.blocks[block + 1]].n}`);
    tell(line.nav.map((a) => `${a.text} ${a.href}`).join(', ') === nav.join(', '),
         `${at}: links ${JSON.stringify(line.nav.map((a) => `${a.text} ${a.href}`))}, not ${JSON.stringify(nav)}`);
    tell(line.nav.every((a) => a.title.length > 0), `${at}: a link to a block without a title`);
    // The source as its file has it, highlighted or not.
    const text = source[row.n - 1];
    if (text?.shown != null) tell(line.source === text.shown, `${at}: source ${JSON.stringify(line.source)}, not ${JSON.stringify(text.shown)}`);
  });
  if (wrong > 5) checks.that(false, `${label}: ${wrong - 5} more checks of its lines failed`);
  const states = Object.fromEntries(['c', 'u', 'p', 'n'].map((s) => [s, rows.filter((r) => r.state === s).length]));
  checks.that(plain_row !== undefined || rows.length === 0, `${label}: a row without branches or links`);

  // The legend's link to the first line not covered, and what it says of them.
  const first = page.legend?.links.filter((a) => a.text === 'The first line not covered') ?? [];
  if (expected.blocks.length === 0) {
    checks.equal(first.length, 0, `${label}: a link to the first line not covered, where every line is`);
  } else {
    checks.equal(first.map((a) => a.href).join(), `#refobj${rows[expected.blocks[0]].n}`, `${label}: the link to the first line not covered`);
    const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;
    checks.that(normalize(page.legend.text).includes(`(${plural(states.u, 'line')} in ${plural(expected.blocks.length, 'block')};`),
                `${label}: the legend counts ${plural(states.u, 'line')} not covered in ${plural(expected.blocks.length, 'block')}`);
  }

  // The path at the top: the summary, the folders, the file's own name (no link).
  const crumbs = page.crumbs;
  if (checks.that(crumbs !== null, `${label}: a path at the top`)) {
    const folders = crumbs.parts.slice(1, -1);
    checks.equal(crumbs.parts.slice(1).join('/'), page.heading, `${label}: the path names the file's folders and name`);
    checks.that(!crumbs.last_linked, `${label}: the file's own name is no link`);
    checks.equal(crumbs.links.length, folders.length + 1, `${label}: a link for the summary and each folder`);
    crumbs.links.forEach((link, k) => {
      const url = new URL(link.href);
      const target = fileURLToPath(url);
      const other = others.get(target);
      const what = `${label}: the path's link ${JSON.stringify(link.text)} (${link.href})`;
      if (!checks.that(other !== undefined, `${what} leads to a page of the site`)) return;
      if (k === 0) {
        checks.equal(target, site, `${what} leads to the summary`);
        checks.equal(link.text, normalize(other.heading), `${what} names the summary`);
        return;
      }
      checks.equal(link.text, folders[k - 1], `${what} names the folder`);
      const folder = folders.slice(0, k).join('/');
      if (url.hash) {
        const cell = other.rows[url.hash.slice(1)];
        checks.that(cell != null && normalize(cell).includes(folders[k - 1]), `${what} leads to the row of ${folder} (${cell})`);
      } else {
        checks.equal(normalize(other.heading).replace(/\/$/, ''), folder, `${what} leads to the page of ${folder}`);
      }
    });
  }

  // Highlighting: on the pages of C and C++ files, keywords, comments, strings and
  // directives marked, each kind in a colour apart from the plain text; nowhere else.
  const highlighted = args.highlight && C_FAMILY.test(page.heading) && source.length > 0;
  const marked = page.lines.flatMap((line) => line.marked.map((m) => ({ ...m, n: line.number, plain: line.plain })));
  if (!highlighted) {
    checks.equal(marked.length, 0, `${label}: nothing highlighted`);
    return;
  }
  const KINDS = { B: 'keyword', I: 'comment', EM: 'string', U: 'directive' };
  const strays = marked.filter((m) => !(m.tag in KINDS)).map((m) => `${m.n}: <${m.tag}>`);
  checks.equal(strays.join(', '), '', `${label}: no other marks in the source`);
  const not_keywords = marked.filter((m) => m.tag === 'B' && !KEYWORDS.has(m.text)).map((m) => `${m.n}: ${m.text}`);
  checks.equal(not_keywords.slice(0, 5).join(', '), '', `${label}: words marked as keywords that are none`);
  const not_directives = marked.filter((m) => m.tag === 'U' && !/^#\s*\w+$/.test(m.text)).map((m) => `${m.n}: ${m.text}`);
  checks.equal(not_directives.slice(0, 5).join(', '), '', `${label}: directives that are none`);
  // Every keyword of a line that no comment, string or directive can hide, marked.
  let unmarked = 0;
  page.lines.forEach((line, r) => {
    const text = source[rows[r].n - 1];
    if (!text?.clean || text.shown === null) return;
    const words = (text.text.match(/[A-Za-z_]\w*/g) ?? []).filter((w) => KEYWORDS.has(w));
    const shown = line.marked.filter((m) => m.tag === 'B').map((m) => m.text);
    if (words.join(' ') === shown.join(' ')) return;
    unmarked += 1;
    if (unmarked <= 5) checks.equal(shown.join(' '), words.join(' '), `${label}: line ${line.number}: the keywords marked`);
  });
  checks.equal(unmarked, 0, `${label}: lines whose keywords are not those marked`);
  for (const [tag, kind] of Object.entries(KINDS)) {
    const one = marked.find((m) => m.tag === tag);
    if (one) checks.that(one.colour !== one.plain, `${label}: a ${kind} coloured apart from the plain text (${one.colour})`);
  }
  checks.that(marked.some((m) => m.tag === 'B') || !source.some((s) => s.clean && /\b(int|return|if|for|void)\b/.test(s.text)),
              `${label}: keywords highlighted`);
}

// The colours of a page in one scheme: plain text on the page, and every colour of text
// on the source (plain, highlighted, the marks) on each state's background.
function check_colours(checks, label, page) {
  const swatch = page.legend?.swatches ?? {};
  const plain = page.lines.find((line) => line.plain)?.plain ?? page.text;
  const ratio = contrast(plain, page.page);
  checks.that(ratio >= 4.5, `${label}: plain source text ${plain} on the page ${page.page}: contrast ${ratio.toFixed(2)}`);
  for (const colour of new Set(page.links)) {
    const r = contrast(colour, page.page);
    checks.that(r >= 4.5, `${label}: a link ${colour} on the page ${page.page}: contrast ${r.toFixed(2)}`);
  }
  const texts = new Set([plain]);
  for (const line of page.lines) {
    for (const m of line.marked) texts.add(m.colour);
    for (const m of line.marks?.all ?? []) texts.add(m.colour);
  }
  for (const [state, background] of Object.entries(swatch)) {
    if (!background) continue;
    for (const text of texts) {
      const r = contrast(text, background);
      checks.that(r >= 3, `${label}: text ${text} on ${STATE_NAMES[state]} ${background}: contrast ${r.toFixed(2)}`);
    }
  }
}

// The functions table sorted by each header that sorts, clicked once and twice.
async function check_sorting(checks, label, tab, page, expected) {
  const shown = page.functions.map((f) => `${f.line} | ${f.calls} | ${f.name}`);
  checks.equal(shown.join('\n'), expected.functions.map((f) => `${f.line} | ${f.calls} | ${f.name}`).join('\n'),
               `${label}: the functions (line | calls | name)`);
  page.functions.forEach((f) => checks.equal(f.href, f.line === '0' ? null : `#refobj${f.line}`, `${label}: ${f.name} links to its line`));
  checks.that(page.line_headers.every((h) => !h.button), `${label}: the lines table does not sort`);
  const sorts = page.functions.length >= 2;
  checks.equal(page.fn_headers.map((h) => h.button).join(), [sorts, sorts, false, sorts].join(), `${label}: the headers that sort`);
  if (!sorts) return;
  const first = page.functions.map((f) => `${f.line} | ${f.calls} | ${f.name} | ${f.href}`);
  const lines = page.lines.map((l) => l.number).join(',');
  // The expected orders, with the browser's own collation of names (by their numbers).
  const by_name = await tab.evaluate((names) => {
    const collator = new Intl.Collator(undefined, { numeric: true });
    return names.map((_, i) => i).sort((a, b) => collator.compare(names[a], names[b]) || a - b);
  }, page.functions.map((f) => f.name));
  const rank = new Map(by_name.map((at, k) => [at, k]));
  const columns = [
    { column: 0, key: (f) => Number(f.line) },
    { column: 1, key: (f) => Number(f.calls) },
    { column: 3, key: (f, at) => rank.get(at) },
  ];
  for (const [k, { column, key }] of columns.entries()) {
    for (const direction of [1, -1]) {
      await tab.locator('table.file button').nth(k).click();
      const after = await tab.evaluate(read_file_page, page.page);
      const what = `${label}: sorted by ${page.fn_headers[column].text} ${direction > 0 ? 'up' : 'down'}`;
      const order = page.functions.map((f, at) => ({ at, key: key(f, at) }))
        .sort((a, b) => direction * (a.key - b.key) || a.at - b.at).map(({ at }) => first[at]);
      checks.equal(after.functions.map((f) => `${f.line} | ${f.calls} | ${f.name} | ${f.href}`).join('\n'), order.join('\n'), what);
      checks.equal(after.fn_headers.map((h) => h.sort ?? '').join(), page.fn_headers.map((_, c) => (c === column ? (direction > 0 ? 'ascending' : 'descending') : '')).join(),
                   `${what}: aria-sort`);
      checks.equal(after.lines.map((l) => l.number).join(','), lines, `${what}: the lines table as it was`);
    }
  }
}

// The links to lines, clicked: the legend's and each ▲ and ▼ (the first 40 of a page)
// bring their line into the window.
async function check_following(checks, label, tab, page) {
  const links = [];
  if ((page.legend?.links ?? []).some((a) => a.href?.startsWith('#refobj')))
    links.push([tab.locator('p.legend a[href^="#refobj"]').first(), page.legend.links.find((a) => a.href?.startsWith('#refobj')).href]);
  page.lines.flatMap((line) => line.nav.map((a) => a.href)).slice(0, 40).forEach((href, k) => {
    links.push([tab.locator('table.file td:first-child a[href^="#refobj"]').nth(k), href]);
  });
  for (const [link, href] of links) {
    await tab.evaluate(() => window.scrollTo(0, 0));
    await link.click();
    const seen = await tab.evaluate((id) => {
      const e = document.getElementById(id);
      if (!e) return null;
      const box = e.getBoundingClientRect();
      return { hash: location.hash, top: box.top, bottom: box.bottom, height: window.innerHeight, line: e.closest('tr')?.cells[0].textContent.replace(/[^0-9]+/g, ' ').trim() };
    }, href.slice(1));
    const what = `${label}: the link to ${href}, clicked`;
    if (!checks.that(seen !== null, `${what}: no element ${href}`)) continue;
    checks.equal(seen.hash, href, `${what}: the address`);
    checks.equal(seen.line, href.slice('#refobj'.length), `${what}: the row of the line`);
    // Within a pixel: rows can lie at fractions of one, and the window scrolls by whole ones.
    checks.that(seen.top > -1 && seen.bottom < seen.height + 1, `${what}: in the window (${seen.top} to ${seen.bottom} of ${seen.height})`);
  }
}

// The folded marks, opened one at a time (the first 40 of a page): they show, below
// their row, and the row stays as high and every source where it was.
async function check_unfolding(checks, label, tab, page) {
  const folded = page.lines.filter((line) => line.marks?.folded).slice(0, 40);
  // Where each source starts on the page, not in the window, which a click can scroll
  // sideways to bring a count into view.
  const layout = () => tab.evaluate(() => [...document.querySelectorAll('table.file pre')].map((pre) => ({
    x: pre.getBoundingClientRect().left + window.scrollX,
    height: pre.closest('tr').cells[2].clientHeight,
  })));
  const before = folded.length > 0 ? await layout() : [];
  for (const line of folded) {
    const what = `${label}: line ${line.number}'s marks opened`;
    const details = tab.locator(`table.file tr:has(> td > pre#refobj${line.number}) details`);
    await details.locator('summary').click();
    const shown = await details.evaluate((d) => {
      const marks = [...d.querySelectorAll('i, b, s')].map((e) => e.getBoundingClientRect());
      const summary = d.querySelector('summary').getBoundingClientRect();
      return { open: d.open, visible: marks.every((box) => box.width > 0 && box.top >= summary.bottom - 1) };
    });
    checks.that(shown.open && shown.visible, `${what}: they show below its count`);
    const after = await layout();
    const moved = after.filter((a, i) => a.x !== before[i].x || a.height !== before[i].height).length;
    checks.equal(moved, 0, `${what}: rows that moved or grew`);
    await details.locator('summary').click();
  }
  return folded.length;
}

async function main() {
  const args = parse_args(process.argv.slice(2));
  const records = read_records(args.tracefiles, usage);
  const by_path = relative_paths(records.keys());
  const site = path.resolve(args.site);
  // The functions' names as the site shows them: demangled (as c++filt does), unless it
  // was made with --no-demangle, which a page whose names are mangled shows.
  const names = demangled_names([...records.values()].flatMap((r) => [...r.functions.keys()]));
  const counted = { pages: 0, lines: 0, blocks: 0, marks: 0, opened: 0, sorted: 0 };
  await check_pages_in_chromium({
    width: args.width,
    height: args.height,
    label: `the file pages of the coverage site in Chromium (${records.size} source files)`,
    body: async (checks, visit, tab) => {
      // The site's pages from the summary down: the file pages, and what the others are.
      const others = new Map();
      const files = [];
      const queue = [site];
      const seen = new Set();
      while (queue.length > 0) {
        const file = queue.shift();
        if (seen.has(file)) continue;
        seen.add(file);
        if (file.includes(`${path.sep}files${path.sep}`)) {
          files.push(file);
          continue;
        }
        const other = await visit(file, read_other_page);
        others.set(file, other);
        for (const href of other.links) {
          const url = new URL(href);
          if (url.protocol === 'file:') queue.push(fileURLToPath(url));
        }
      }
      checks.that(files.length > 0, 'the summary leads to file pages');
      let photographed = false;
      const pages = new Set();
      for (const file of files.sort()) {
        const page = await visit(file, read_file_page, undefined, 'rgb(255, 255, 255)');
        const name = normalize(page.heading);
        const label = `${path.basename(file)} (${name})`;
        checks.that(!pages.has(name), `${label}: a second page of ${name}`);
        pages.add(name);
        const key = by_path.get(name);
        if (!checks.that(key !== undefined, `${label}: no file of the tracefiles`)) continue;
        const source = read_source(args.sourceRoot === undefined ? key : path.join(args.sourceRoot, name));
        const demangled = page.functions.some((f) => f.name.startsWith('_Z')) || names === null ? (n) => n : (n) => names.get(n);
        const expected = expected_file(records.get(key), source, demangled);
        check_lines(checks, label, page, expected, source, args, others, site);
        check_colours(checks, `${label}, light`, page);
        // The screenshots before any link is clicked, which would show it visited.
        const shoot = !photographed && (args.filePage === undefined || args.filePage === name);
        if (shoot && args.screenshot) {
          await tab.screenshot({ path: args.screenshot, fullPage: false });
          console.log(`screenshot: ${args.screenshot}`);
        }

        // The dark scheme, the page opened anew.
        await tab.emulateMedia({ colorScheme: 'dark' });
        const dark = await visit(file, read_file_page, shoot ? args.darkScreenshot : undefined, 'rgb(18, 18, 18)');
        checks.that(luminance(dark.page) < 0.05, `${label}, dark: the page is dark (${dark.page})`);
        check_colours(checks, `${label}, dark`, dark);
        const swatch = { ...dark.legend?.swatches, n: dark.page };
        checks.equal(new Set(Object.values(swatch)).size, 4, `${label}, dark: four backgrounds of the states (${JSON.stringify(swatch)})`);
        let wrong = 0;
        dark.lines.forEach((line, r) => {
          const row = expected.rows[r];
          if (!row) return;
          const ok = line.background === swatch[row.state] && (!row.red || (luminance(line.row) < 0.1 && line.row !== dark.page));
          if (!ok && (wrong += 1) <= 5) checks.that(false, `${label}, dark: line ${row.n}: background ${line.background}, row ${line.row}`);
        });
        checks.equal(wrong, 0, `${label}, dark: lines whose background is not their state's`);
        await tab.emulateMedia({ colorScheme: 'light' });

        // What clicks do, on the page opened anew.
        await visit(file, () => null);
        await check_following(checks, label, tab, page);
        counted.opened += await check_unfolding(checks, label, tab, page);
        await check_sorting(checks, label, tab, page, expected);
        counted.pages += 1;
        counted.lines += page.lines.length;
        counted.blocks += expected.blocks.length;
        counted.marks += page.lines.reduce((n, line) => n + (line.marks?.all.length ?? 0), 0);
        counted.sorted += page.functions.length >= 2 ? 1 : 0;
        photographed ||= shoot;
      }
      for (const name of by_path.keys()) checks.that(pages.has(name), `${name}: no page links to its page`);
      if (args.filePage !== undefined) checks.that(photographed, `a file page of ${args.filePage}`);
      console.log(`read ${counted.pages} file pages: ${counted.lines} line rows, ${counted.marks} branch marks ` +
                  `(${counted.opened} lines' folded marks opened), ` +
                  `${counted.blocks} blocks of lines not covered, ${counted.sorted} function tables sorted`);
    },
  });
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
