// Opens every file page of the site that `html-table coverage --output DIR/index.html`
// made in headless Chromium and checks what it shows against the tracefiles' own
// records, read here: the header's totals of lines, functions and branches; the
// functions table (start line from FN, calls summed over the FNDA records, in order of
// start line, then name); and on the lines table, for every line, its hit count as the
// DA records sum it (empty where no DA record counts it) and its branches' marks as the
// BRDA records give them ("+" taken, "✗" not taken, "-" never evaluated: '-' in every
// record; grouped by block; past 12 branches "taken/all" before them), and that no row is
// missing or extra: a row for every line of the source (read from its SF path, or from
// DIR and its path under the common folder as with the command's --source-root; when it
// can be read) and for every line that a record names. The pages are those that the summary's and
// folder pages' rows link to; each tracefile's source file must have one.
//
//   node check_lcov_site_records.mjs --site DIR/index.html --tracefile A.info [--tracefile B.info ...]
//                                    [--source-root DIR] [--demangled]
//
// With --demangled (for a site made without --no-demangle) the functions' names are
// compared as c++filt demangles the tracefiles' names, not as the tracefiles write them.
//
// It reads the records of lcov 1.x (SF, FN, FNDA, BRDA, DA); a tracefile with lcov 2's
// FNL or FNA, or with only the summaries (LF, LH, ...) for a file, is refused (status 2).
// Exit status: 0 when every check holds, 1 when one fails, 77 when no browser or no
// playwright-core is there, 2 for a usage mistake.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { count_text, demangled_names, read_records, relative_paths, source_lines } from './lcov_records.mjs';
import { check_pages_in_chromium, normalize, read_site_page } from './page_check.mjs';

function usage(message) {
  console.error(`check_lcov_site_records.mjs: ${message}`);
  process.exit(2);
}

function parse_args(argv) {
  const args = { tracefiles: [] };
  for (let i = 0; i < argv.length; i += 2) {
    const [key, value] = [argv[i], argv[i + 1]];
    if (key === '--demangled') {
      args.demangled = true;
      i -= 1;
      continue;
    }
    if (value === undefined) usage(`${key} needs a value`);
    if (key === '--site') args.site = value;
    else if (key === '--tracefile') args.tracefiles.push(value);
    else if (key === '--source-root') args.sourceRoot = value;
    else usage(`unknown option ${key}`);
  }
  if (!args.site || args.tracefiles.length === 0) usage('--site and --tracefile are required');
  return args;
}

function check_file_page(checks, file, page, records, lines_of_source, shown_name) {
  const label = `${file} (${page.heading})`;
  // The header's totals from the records.
  const lines = [...records.lines.values()];
  const fns = [...records.functions.values()];
  const branches = [...records.branches.values()].flat();
  const ratio = (hit, total) => `${hit} of ${total}`;
  checks.equal(page.totals.Lines, ratio(lines.filter((c) => c > 0).length, lines.length), `${label}: header Lines`);
  checks.equal(page.totals.Functions, ratio(fns.filter((f) => f.calls > 0).length, fns.length), `${label}: header Functions`);
  checks.equal(page.totals.Branches, ratio(branches.filter((b) => b.taken > 0).length, branches.length),
               `${label}: header Branches`);

  // The functions table, then the lines table.
  const shown_fns = [];
  const shown_lines = [];
  let part = null;
  // A row's cells as shown, but for its branches' marks: those of a line of many are
  // folded away until the reader opens them, and counted here all the same. The links to
  // the blocks of lines not covered before and after, beside a line's number, are
  // check_lcov_file.mjs's.
  const rows = page.rows.map((row) => row.cells.map((text, c) => normalize(c === 2 ? row.texts[c] : text)));
  for (const cells of rows) {
    if (cells.length !== 4) continue;
    cells[0] = cells[0].replace(/^[\u25B2\u25BC]+ /, '');
    if (cells[0] === 'Line') {
      part = cells[1] === 'Calls' ? shown_fns : cells[1] === 'Hits' ? shown_lines : null;
      continue;
    }
    part?.push(cells);
  }
  const expected_fns = [...records.functions]
    .map(([name, fn]) => ({ name, ...fn }))
    .sort((a, b) => a.line - b.line || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0))
    .map((fn) => [String(fn.line), count_text(fn.calls), shown_name(fn.name)].join(' | '));
  checks.equal(shown_fns.map((c) => [c[0], c[1], c[3]].join(' | ')).join('\n'), expected_fns.join('\n'),
               `${label}: the functions (line | calls | name)`);

  const numbers = new Set([...records.lines.keys(), ...records.branches.keys(),
                           ...fns.map((f) => f.line).filter((n) => n > 0)]);
  if (lines_of_source !== null) for (let n = 1; n <= lines_of_source; n += 1) numbers.add(n);
  const expected_rows = [...numbers].sort((a, b) => a - b).map((n) => {
    const hits = records.lines.has(n) ? count_text(records.lines.get(n)) : '';
    const list = records.branches.get(n) ?? [];
    let marks = '';
    list.forEach((b, i) => {
      if (i > 0 && b.id.split(',')[0] !== list[i - 1].id.split(',')[0]) marks += ' ';
      marks += b.taken > 0 ? '+' : b.evaluated ? '\u2717' : '-';
    });
    const taken = list.filter((b) => b.taken > 0).length;
    const text = list.length > 12 ? `${taken}/${list.length}${marks}` : marks;
    return [String(n), hits, text].join(' | ');
  });
  const shown_rows = shown_lines.map((c) => [c[0], c[1], c[2]].join(' | '));
  checks.equal(shown_rows.length, expected_rows.length, `${label}: rows of the lines table`);
  let differing = 0;
  for (let i = 0; i < Math.max(shown_rows.length, expected_rows.length); i += 1) {
    if (shown_rows[i] === expected_rows[i]) continue;
    differing += 1;
    if (differing <= 5) checks.equal(shown_rows[i], expected_rows[i], `${label}: line row ${i + 1} (line | hits | branches)`);
  }
  checks.that(differing === 0, `${label}: ${differing} line rows differ from the records`);
  return { lines: shown_rows.length, functions: shown_fns.length };
}

async function main() {
  const args = parse_args(process.argv.slice(2));
  const records = read_records(args.tracefiles, usage);
  let shown_name = (name) => name;
  if (args.demangled) {
    const names = demangled_names([...records.values()].flatMap((r) => [...r.functions.keys()]));
    if (names === null) usage('--demangled needs c++filt (binutils) on PATH');
    shown_name = (name) => names.get(name);
  }
  const by_path = relative_paths(records.keys());
  const site = path.resolve(args.site);
  const shown = { pages: 0, lines: 0, functions: 0 };
  await check_pages_in_chromium({
    height: 700,
    label: `lcov coverage site against the records (${records.size} source files)`,
    body: async (checks, visit) => {
      const seen = new Set();
      const queue = [site];
      const pages = new Map(); // heading -> file page
      while (queue.length > 0) {
        const file = queue.shift();
        if (seen.has(file)) continue;
        seen.add(file);
        const page = await visit(file, read_site_page);
        const is_file_page = file.includes(`${path.sep}files${path.sep}`);
        if (is_file_page) {
          const name = normalize(page.heading);
          checks.that(!pages.has(name), `${file}: a second page of ${name}`);
          pages.set(name, file);
          const source = by_path.get(name);
          if (!checks.that(source !== undefined, `${file}: ${name} is no file of the tracefiles`)) continue;
          const text = args.sourceRoot === undefined ? source : path.join(args.sourceRoot, name);
          const counted = check_file_page(checks, file, page, records.get(source), source_lines(text), shown_name);
          shown.pages += 1;
          shown.lines += counted.lines;
          shown.functions += counted.functions;
          continue;
        }
        for (const { href } of page.links) {
          const url = new URL(href);
          if (url.protocol === 'file:') queue.push(fileURLToPath(url));
        }
      }
      for (const name of by_path.keys()) checks.that(pages.has(name), `${name}: no page links to its page`);
      console.log(`read ${shown.pages} file pages: ${shown.functions} function rows, ${shown.lines} line rows`);
    },
  });
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
