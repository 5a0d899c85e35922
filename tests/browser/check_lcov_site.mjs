// Opens the site that `html-table coverage --output DIR/index.html` made in headless
// Chromium and walks it from the summary: every link (to file pages, folder pages, back
// to rows, and the plug-in's links to lines) leads to a page that loads and to an
// anchor on it; on each file page the red rows of the lines table are exactly its lines
// that the tracefiles count 0 times, and its header's totals are those of its row on
// the summary; the summary's header totals are its total row's. Optionally saves
// screenshots of the summary and of a file page (the first, or the one whose heading,
// its path, --file-page names), of the top of the page as a window of --width by
// --height pixels (900 by 700 unless given) shows it; the file page's of its top
// --file-height pixels when given, to reach lines further down.
//
//   node check_lcov_site.mjs --site DIR/index.html --tracefile A.info [--tracefile B.info ...]
//                            [--screenshot SUMMARY.png --file-screenshot FILE.png]
//                            [--file-page PATH] [--width PIXELS] [--height PIXELS]
//                            [--file-height PIXELS]
//
// Exit status: 0 when every check holds, 1 when one fails, 77 when no browser or no
// playwright-core is there, 2 for a usage mistake.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { RED_ROW, check_pages_in_chromium, normalize, read_site_page } from './page_check.mjs';

function usage(message) {
  console.error(`check_lcov_site.mjs: ${message}`);
  process.exit(2);
}

function parse_args(argv) {
  const args = { tracefiles: [], width: 900, height: 700 };
  for (let i = 0; i < argv.length; i += 2) {
    const [key, value] = [argv[i], argv[i + 1]];
    if (value === undefined) usage(`${key} needs a value`);
    if (key === '--site') args.site = value;
    else if (key === '--tracefile') args.tracefiles.push(value);
    else if (key === '--screenshot') args.screenshot = value;
    else if (key === '--file-screenshot') args.fileScreenshot = value;
    else if (key === '--file-page') args.filePage = value;
    else if (key === '--width' || key === '--height' || key === '--file-height') {
      if (!/^[1-9][0-9]{0,4}$/.test(value)) usage(`${key} needs a number of pixels, not ${value}`);
      args[key === '--file-height' ? 'fileHeight' : key.slice(2)] = Number(value);
    }
    else usage(`unknown option ${key}`);
  }
  if (!args.site || args.tracefiles.length === 0) usage('--site and --tracefile are required');
  return args;
}

// Per source file (its normalized path), the summed count of each line.
function line_counts(files) {
  const sources = new Map();
  for (const file of files) {
    let current = null;
    for (const line of readFileSync(file, 'utf8').split(/\r?\n/)) {
      if (line.startsWith('SF:')) {
        const name = path.posix.normalize(line.slice(3));
        if (!sources.has(name)) sources.set(name, new Map());
        current = sources.get(name);
      } else if (line === 'end_of_record') {
        current = null;
      } else if (current && line.startsWith('DA:')) {
        const [n, count] = line.slice(3).split(',');
        current.set(Number(n), (current.get(Number(n)) ?? 0) + Number(count));
      }
    }
  }
  return sources;
}

async function main() {
  const args = parse_args(process.argv.slice(2));
  const counts = line_counts(args.tracefiles);
  const site = path.resolve(args.site);
  await check_pages_in_chromium({
    width: args.width,
    height: args.height,
    label: `lcov coverage site in Chromium (${counts.size} source files)`,
    body: async (checks, visit) => {
      const seen = new Map(); // file -> what read_site_page read
      const queue = [site];
      const row_counts = new Map(); // file page -> "H of T" of lines, functions, branches on its row
      let first_file = null;
      while (queue.length > 0) {
        const file = queue.shift();
        if (seen.has(file)) continue;
        const screenshot = file === site ? args.screenshot : undefined;
        const page = await visit(file, read_site_page, screenshot);
        seen.set(file, page);
        for (const link of page.links) {
          const url = new URL(link.href);
          if (url.protocol !== 'file:') {
            checks.that(false, `${file}: a link out of the site: ${link.href}`);
            continue;
          }
          queue.push(fileURLToPath(url));
        }
        // Summary and folder pages: their rows' links to file pages, with the counts.
        const is_file_page = file.includes(`${path.sep}files${path.sep}`);
        for (const row of is_file_page ? [] : page.rows) {
          const ratios = row.cells.filter((c, i) => i % 2 === 1).map((c) => normalize(c));
          for (const href of row.hrefs) {
            const target = fileURLToPath(new URL(href));
            if (target.includes(`${path.sep}files${path.sep}`)) {
              row_counts.set(target, ratios.map((r) => (r === 'NA' ? '0 of 0' : r.replace(/^.*\((\d+)\/(\d+)\)$/, '$1 of $2'))));
              first_file ??= target;
            }
          }
        }
        if (file === site) {
          const total = page.rows.find((r) => normalize(r.cells[0]) === 'Total');
          const ratios = total.cells.filter((c, i) => i % 2 === 1).map((c) => normalize(c));
          ['Lines', 'Functions', 'Branches'].forEach((kind, k) => {
            const expected = ratios[k] === 'NA' ? '0 of 0' : ratios[k].replace(/^.*\((\d+)\/(\d+)\)$/, '$1 of $2');
            checks.equal(page.totals[kind], expected, `summary header: ${kind} as the total row`);
          });
        }
      }
      // Every link's target loaded; its anchor is on it.
      for (const [file, page] of seen) {
        for (const link of page.links) {
          const url = new URL(link.href);
          const target = seen.get(fileURLToPath(url));
          if (!checks.that(target !== undefined, `${file}: ${link.href} did not load`)) continue;
          if (url.hash) checks.that(target.anchors.includes(url.hash.slice(1)), `${file}: ${link.href}: no such anchor`);
        }
      }
      // File pages: red rows exactly the lines counted 0 times; totals as on the row.
      let file_pages = 0;
      for (const [file, page] of seen) {
        if (!file.includes(`${path.sep}files${path.sep}`)) continue;
        file_pages += 1;
        const source = [...counts.keys()].find((name) => name.endsWith(`/${page.heading}`));
        if (!checks.that(source !== undefined, `${file}: ${page.heading} is no file of the tracefiles`)) continue;
        const lines = counts.get(source);
        let in_lines = false;
        const red = [];
        const zero = [...lines].filter(([, n]) => n === 0).map(([n]) => n).sort((a, b) => a - b);
        for (const row of page.rows) {
          if (normalize(row.cells[0] ?? '') === 'Line') {
            in_lines = normalize(row.cells[1] ?? '') === 'Hits';
            continue;
          }
          // A line's number, after the links to the blocks before and after where its row
          // starts a block of lines not covered.
          if (in_lines && row.red === RED_ROW) red.push(Number(normalize(row.cells[0]).replace(/^[\u25B2\u25BC]+ /, '')));
          if (!in_lines) checks.that(row.red !== RED_ROW, `${file}: a function row is red`);
        }
        checks.equal(red.join(','), zero.join(','), `${file}: red rows (the lines run 0 times)`);
        const expected = row_counts.get(file);
        if (checks.that(expected !== undefined, `${file}: no row links to it`)) {
          ['Lines', 'Functions', 'Branches'].forEach((kind, k) =>
            checks.equal(page.totals[kind], expected[k], `${file}: header ${kind} as its row`));
        }
      }
      checks.equal(file_pages, counts.size, 'a page per source file');
      let photographed = first_file;
      if (args.filePage !== undefined) {
        photographed = [...seen].find(([file, page]) =>
          file.includes(`${path.sep}files${path.sep}`) && normalize(page.heading) === args.filePage)?.[0];
        checks.that(photographed !== undefined, `--file-page ${args.filePage}: no file page has that heading`);
      }
      const shot = args.fileHeight ? { path: args.fileScreenshot, height: args.fileHeight } : args.fileScreenshot;
      if (args.fileScreenshot && photographed) await visit(photographed, read_site_page, shot);
    },
  });
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
