// Opens the page that `html-table tests` made of JUnit XML results files in headless
// Chromium and checks what a reader sees against the files themselves, read here on
// their own with the browser's XML parser (not expat): one row per suite with its name,
// counts, time and the passed-of-run ratio and bar, the suites with a failing test
// first; under it one row per test (or, with --failures-only, only the failing suites
// and tests) with its class, name, file and line, its status and why, and its time;
// under a failing test its text (every failure and error element's) and its outputs,
// folded, the first ten failing tests' text open; exactly those rows red; the header's
// list of the failing tests, each linked to its row, and of the slowest tests; a row
// group per suite and one for the totals; the totals row the sums of the suites; every
// bar image loaded; every link on the page leading to an anchor that is there.
// Optionally saves a screenshot.
//
//   node check_tests_page.mjs --page PAGE.html --results A.xml [--results B.xml ...]
//                             [--failures-only] [--slowest N] [--baseline B.xml ...] [--title TITLE]
//                             [--screenshot FILE.png]
//
// The browser is HT_CHROMIUM when set, otherwise chromium (or chromium-browser) on PATH.
// Exit status: 0 when every check holds, 1 when one fails, 77 when no browser or no
// playwright-core is there (the test is then skipped), 2 for a usage mistake.
import { readFileSync } from 'node:fs';
import path from 'node:path';

import { BAR_WIDTH, RED_ROW, check_page_in_chromium, normalize } from './page_check.mjs';

function usage(message) {
  console.error(`check_tests_page.mjs: ${message}`);
  console.error('usage: check_tests_page.mjs --page PAGE --results A.xml [...] [--failures-only] [--title T] [--screenshot PNG]');
  process.exit(2);
}

function parse_args(argv) {
  const args = { results: [], baselines: [], failuresOnly: false, slowest: 10 };
  for (let i = 0; i < argv.length; i += 2) {
    const key = argv[i];
    if (key === '--failures-only') {
      args.failuresOnly = true;
      i -= 1;
      continue;
    }
    const value = argv[i + 1];
    if (value === undefined) usage(`${key} needs a value`);
    if (key === '--page') args.page = value;
    else if (key === '--results') args.results.push(value);
    else if (key === '--title') args.title = value;
    else if (key === '--slowest') args.slowest = Number(value);
    else if (key === '--baseline') args.baselines.push(value);
    else if (key === '--screenshot') args.screenshot = value;
    else usage(`unknown option ${key}`);
  }
  if (!args.page || args.results.length === 0) usage('--page and --results are required');
  return args;
}

// Runs in the page: the table as a reader sees it, the page's links, and the results
// files as the browser's own XML parser reads them, put together by the rules of
// docs/tests.md (the mapping rules).
function read_page({ files, baselines }) {
  const number = (el, name) => {
    const text = (el.getAttribute(name) ?? '').trim().replace(/(?<=\d),(?=\d)/g, '').replace(/^\+/, '');
    return text === '' ? null : Number(text);
  };
  const status_of = (testcase) => {
    const rank = { skipped: 1, failure: 2, error: 3 };
    let best = null;
    const outcomes = [];
    const outputs = { out: '', err: '' };
    // Surefire's runs before the last: flaky ones in a test that passed, reruns in one
    // that failed them all.
    const reruns = [...testcase.children].filter((c) => /^(flaky|rerun)(Failure|Error)$/.test(c.tagName))
      .map((c) => ({ flaky: c.tagName.startsWith('flaky'), message: c.getAttribute('message') ?? '',
                     text: c.querySelector('stackTrace')?.textContent ?? '' }));
    for (const child of testcase.children) {
      if (child.tagName === 'system-out') outputs.out += child.textContent;
      if (child.tagName === 'system-err') outputs.err += child.textContent;
      if (!(child.tagName in rank)) continue;
      outcomes.push(child);
      if (best === null || rank[child.tagName] > rank[best.tagName]) best = child;
    }
    if (best !== null) {
      const status = { skipped: 'skipped', failure: 'failed', error: 'error' }[best.tagName];
      // What the page shows of why: the texts of every failure and error element, and
      // the outputs (a failure with no text at all takes system-out as its text).
      const texts = outcomes.filter((o) => o.tagName !== 'skipped').map((o) => o.textContent);
      const skip_text = outcomes.filter((o) => o.tagName === 'skipped').map((o) => o.textContent).join('\n');
      return { status, message: best.getAttribute('message') ?? '', texts, skip_text, reruns, ...outputs };
    }
    const s = testcase.getAttribute('status');
    const r = testcase.getAttribute('result');
    const skipped = ['notrun', 'disabled', 'skipped'].includes(s) || ['skipped', 'suppressed'].includes(r);
    const flaky = reruns.filter((r) => r.flaky);
    if (!skipped && flaky.length > 0)
      return { status: 'passed', message: flaky[0].message, texts: flaky.map((r) => r.text), skip_text: '', reruns,
               flaky: true, out: '', err: '' };
    return { status: skipped ? 'skipped' : 'passed', message: '', texts: [], skip_text: '', reruns, out: '', err: '' };
  };
  // The runs of one test (same class and name, in one suite of one file) are one case:
  // the last run's status, the runs' time; passed after a failed run is flaky.
  const merged = (cases) => {
    const out = [];
    const seen = new Map();
    for (const c of cases) {
      c.attempts = 1 + c.reruns.length;
      c.flaky = c.flaky ?? false;
      const key = `${c.classname}\u0000${c.name}`;
      const earlier = c.name === '' ? undefined : seen.get(key);
      if (earlier === undefined) {
        if (c.name !== '') seen.set(key, out.length);
        out.push(c);
        continue;
      }
      const e = out[earlier];
      const failed_before = e.flaky || failing(e);
      const next = { ...c, attempts: e.attempts + c.attempts, time: e.time + c.time };
      if (c.status === 'passed' && !c.flaky && failed_before)
        Object.assign(next, { flaky: true, message: e.message, texts: e.texts, out: '', err: '' });
      out[earlier] = next;
    }
    return out;
  };
  const failing = (c) => c.status === 'failed' || c.status === 'error';
  const case_of = (el) => ({
    name: el.getAttribute('name') ?? '',
    classname: el.getAttribute('classname') ?? '',
    file: el.getAttribute('file') ?? '',
    line: number(el, 'line') ?? 0,
    time: number(el, 'time') ?? 0,
    ...status_of(el),
  });

  const read_runs = (files) => {
  const suites = [];
  let time = 0;
  for (const { name: file, text } of files) {
    const doc = new DOMParser().parseFromString(text, 'application/xml');
    if (doc.querySelector('parsererror')) return { error: `${file}: the browser cannot read it as XML` };
    const root = doc.documentElement;
    const of_file = [];
    const add_suite = (el, top) => {
      const suite = { name: el.getAttribute('name') ?? '', timeAttr: number(el, 'time'), cases: [], holdsSuites: false, top };
      of_file.push(suite);
      for (const child of el.children) {
        if (child.tagName === 'testsuite') {
          suite.holdsSuites = true;
          add_suite(child, false);
        } else if (child.tagName === 'testcase') {
          suite.cases.push(case_of(child));
        }
      }
    };
    if (root.tagName === 'testsuite') {
      add_suite(root, true);
    } else {
      let loose = null;
      for (const child of root.children) {
        if (child.tagName === 'testsuite') add_suite(child, true);
        else if (child.tagName === 'testcase') {
          if (loose === null) {
            loose = { name: root.getAttribute('name') || file.split('/').pop(), timeAttr: null, cases: [], holdsSuites: false, top: true };
            of_file.push(loose);
          }
          loose.cases.push(case_of(child));
        }
      }
    }
    for (const suite of of_file) {
      // A time of 0 (CTest's) is no time: the cases' sum stands for it.
      suite.seconds = suite.timeAttr || suite.cases.reduce((sum, c) => sum + c.time, 0);
      suite.cases = merged(suite.cases);
    }
    const root_time = root.tagName === 'testsuites' ? number(root, 'time') : null;
    if (root_time !== null && root_time !== 0) time += root_time;
    else for (const suite of of_file) if (suite.top) time += suite.seconds;
    suites.push(...of_file.filter((s) => !((s.holdsSuites || s.name === 'Root Suite') && s.cases.length === 0)));
  }

  return { suites, time };
  };
  const run = read_runs(files);
  if (run.error) return run;
  const { suites, time } = run;
  const base = read_runs(baselines);
  if (base.error) return base;

  const table = document.querySelector('table[rules]');
  const bodies = table ? [...table.tBodies] : [];
  const row_of = (id) => {
    const el = document.getElementById(id);
    return el ? [...table.rows].indexOf(el.closest('tr')) : -1;
  };
  return {
    title: document.title,
    expected: { suites, time },
    baseline: baselines.length > 0 ? base.suites : null,
    compared: document.evaluate("//p[starts-with(., 'Compared with')]", document, null, XPathResult.STRING_TYPE).stringValue,
    removed: [...document.querySelectorAll('ul.removed > li')].map((li) => li.textContent),
    failing_list: [...document.querySelectorAll('ol.failing > li')].map((li) => ({
      text: li.innerText,
      href: li.querySelector('a')?.getAttribute('href') ?? '',
      row: row_of(decodeURIComponent((li.querySelector('a')?.getAttribute('href') ?? '#').slice(1))),
    })),
    slowest: [...document.querySelectorAll('table.slowest tr')].slice(1).map((tr) => ({
      cells: [...tr.cells].map((td) => td.innerText),
      row: row_of(decodeURIComponent((tr.querySelector('a')?.getAttribute('href') ?? '#').slice(1))),
    })),
    links: [...document.querySelectorAll('a[href]')].map((a) => {
      const href = a.getAttribute('href');
      const id = href.startsWith('#') ? decodeURIComponent(href.slice(1)) : null;
      return { href, resolves: id !== null && (document.getElementById(id) !== null || document.getElementsByName(id).length > 0) };
    }),
    anchors: document.querySelectorAll('[id], a[name]').length,
    rows: table
      ? [...table.rows].map((tr, index) => ({
          index,
          body: bodies.indexOf(tr.parentElement),
          background: getComputedStyle(tr).backgroundColor,
          details: [...tr.querySelectorAll('details')].map((d) => ({
            summary: d.querySelector('summary')?.textContent ?? '',
            text: d.querySelector('pre')?.textContent ?? '',
            open: d.open,
            // A folded text is out of sight: the page reads without scripts.
            shown: d.querySelector('pre')?.checkVisibility({ contentVisibilityAuto: true }) ?? false,
          })),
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
        }))
      : null,
  };
}

// The report's seconds: printf's "%.3f" (NaN, Inf and -Inf as the host writes them).
function seconds(x) {
  if (Number.isNaN(x)) return 'NaN';
  if (!Number.isFinite(x)) return x < 0 ? '-Inf' : 'Inf';
  return x.toFixed(3);
}

function tally(cases) {
  const t = { tests: cases.length, passed: 0, failed: 0, errors: 0, skipped: 0 };
  for (const c of cases) t[{ passed: 'passed', failed: 'failed', error: 'errors', skipped: 'skipped' }[c.status]] += 1;
  return t;
}

const failing = (c) => c.status === 'failed' || c.status === 'error';

// A suite's or the totals' row: the counts, the time, and of the tests that ran the
// passed ones as a ratio and a bar, or NA.
function check_counts_row(checks, row, t, time, where) {
  const texts = row.cells.map((c) => normalize(c.text));
  checks.equal(texts.slice(2, 7).join('|'), [t.passed, t.failed, t.errors, t.skipped, seconds(time)].join('|'),
               `${where}: passed, failed, errors, skipped, time`);
  const ran = t.tests - t.skipped;
  const bar = row.cells[8];
  if (ran === 0) {
    checks.equal(texts[7], 'NA', `${where}: passed of run`);
    checks.equal(bar?.images.length, 0, `${where}: no bar`);
    return;
  }
  checks.equal(texts[7], `${t.passed}/${ran}`, `${where}: passed of run`);
  const blue = Math.trunc((t.passed / ran) * BAR_WIDTH);
  const expected = [];
  if (blue > 0) expected.push(`images/blue.gif ${blue}x6`);
  if (blue < BAR_WIDTH) expected.push(`images/red.gif ${BAR_WIDTH - blue}x6`);
  checks.equal(bar?.images.map((i) => `${i.file} ${i.width}x${i.height}`).join(', '), expected.join(', '), `${where}: bar`);
  for (const img of bar?.images ?? []) checks.that(img.loaded, `${where}: image ${img.url} did not load`);
}

const class_says_more = (c, suite) => c.classname !== '' && c.classname !== suite.name && !c.name.includes(c.classname);

// What the row says before and after a test's name: its class where that says more
// than its suite and its name, and its file and line.
function label_of(c, suite) {
  const context = class_says_more(c, suite) ? `${c.classname} › ` : '';
  const place = c.file === '' ? '' : ` (${c.file}${c.line >= 1 ? `:${c.line}` : ''})`;
  return `${context}${c.name}${place}`;
}

const lines = (text) => text.split('\n').map((l) => l.trim()).filter((l) => l !== '');

// A failing test's reason: its message, or where that says nothing ('' or "Failed"),
// one of the lines (or two of them joined) of what the runner wrote of it.
function check_reason(checks, c, shown, label) {
  const says_nothing = /^(failed)?$/i.test(c.message.trim().replace(/[.\s]+$/, ''));
  if (!says_nothing) return checks.equal(shown, normalize(`${c.status}: ${c.message}`), `${label}: result`);
  if (!checks.that(shown.startsWith(`${c.status}: `), `${label}: result "${shown}" starts with its status`)) return;
  const reason = shown.slice(c.status.length + 2);
  const all = lines([...c.texts, c.out, c.err].join('\n')).map(normalize);
  const found = all.some((l, k) => reason === l.slice(0, 300) || reason.startsWith(`${l} `) && reason === `${l} ${all[k + 1]}`);
  checks.that(found || (all.length === 0 && reason === normalize(c.message)),
              `${label}: reason "${reason}" is a line of what the runner wrote`);
}

function check_page(checks, page, args) {
  if (page.error) return checks.that(false, page.error);
  if (!checks.that(page.rows !== null, 'the page has a table')) return;
  const { time } = page.expected;
  // The suites with a failing test first; with --failures-only only those.
  const with_failure = (s) => s.cases.some(failing);
  const suites = [...page.expected.suites.filter(with_failure),
                  ...(args.failuresOnly ? [] : page.expected.suites.filter((s) => !with_failure(s)))];
  checks.equal(page.title, args.title ?? 'Test results', 'page title');
  const rows = page.rows.filter((r) => r.cells.length === 9);
  const detail_rows = page.rows.filter((r) => r.cells.length === 2);
  const spacers = page.rows.length - rows.length - detail_rows.length;
  // A big run's passed tests are folded under their suites' rows, a line each.
  const fold = !args.failuresOnly && page.expected.suites.reduce((n, s) => n + s.cases.length, 0) >= 1000;
  const shown = (c) => (args.failuresOnly ? failing(c) : !fold || c.status !== 'passed' || c.flaky);
  const expected_rows = 2 + suites.reduce((n, s) => n + 1 + s.cases.filter(shown).length, 0);
  checks.equal(rows.length, expected_rows, 'rows of nine cells (heading, suites and their tests, totals)');
  checks.equal(rows[0]?.cells.map((c) => normalize(c.text)).join('|'),
               'Suite / test|Result|Passed|Failed|Errors|Skipped|Time (s)|Passed of run|', 'heading');

  // Each test against the baseline's of the same suite, class and name.
  const earlier = new Map();
  for (const s of page.baseline ?? []) for (const c of s.cases) earlier.set(`${s.name}\u0000${c.classname}\u0000${c.name}`, c);
  const seen = new Set();
  const counted = { 'new failure': 0, 'still failing': 0, fixed: 0, added: 0 };
  const changes = new Map();
  for (const s of page.expected.suites)
    for (const c of s.cases) {
      if (page.baseline === null) { changes.set(c, ''); continue; }
      const key = `${s.name}\u0000${c.classname}\u0000${c.name}`;
      const e = seen.has(key) ? undefined : earlier.get(key);
      seen.add(key);
      const change = e === undefined ? 'added' : failing(c) ? (failing(e) ? 'still failing' : 'new failure') : failing(e) ? 'fixed' : '';
      if (change !== '') counted[change] += 1;
      changes.set(c, change);
    }
  const change_of = (c) => changes.get(c) ?? '';
  if (page.baseline !== null) {
    const removed = [...earlier.keys()].filter((k) => !seen.has(k));
    const n = (k, one, many) => `${counted[k]} ${counted[k] === 1 ? one : many}`;
    checks.that(normalize(page.compared).endsWith(`: ${n('new failure', 'new failure', 'new failures')}, ` +
                  `${counted['still failing']} still failing, ${counted.fixed} fixed, ${counted.added} added, ${removed.length} removed`),
                `the header's comparison with the baseline: "${page.compared}"`);
    checks.equal(page.removed.join('|'), removed.map((k) => {
      const [s, cl, name] = k.split('\u0000');
      return `${s} › ${class_says_more({ classname: cl, name }, { name: s }) ? `${cl} › ` : ''}${name}`;
    }).join('|'), 'the removed tests listed');
  }

  let at = 1;
  let red_rows = 0;
  let failing_tests = 0;
  const listed = []; // the failing tests in page order: their names and rows
  const all = { tests: 0, passed: 0, failed: 0, errors: 0, skipped: 0 };
  const bodies = new Set([rows[0]?.body]);
  suites.forEach((suite, i) => {
    const row = rows[at++];
    const where = `suite ${i + 1} (${suite.name})`;
    if (!checks.that(row !== undefined, `${where}: missing`)) return;
    // The heading shares the first group; every later suite opens one of its own.
    checks.equal(i === 0 ? row.body === rows[0].body : !bodies.has(row.body), true, `${where}: its row group`);
    bodies.add(row.body);
    checks.equal(normalize(row.cells[0].text), normalize(suite.name), `${where}: name`);
    checks.that(row.background !== RED_ROW, `${where}: a suite's row is not red`);
    const t = tally(suite.cases);
    for (const k of Object.keys(all)) all[k] += t[k];
    check_counts_row(checks, row, t, suite.seconds, where);
    const folded = suite.cases.filter((c) => !shown(c) && !args.failuresOnly);
    const fold_row = page.rows[row.index + 1];
    if (folded.length > 0) {
      const d = fold_row?.cells.length === 2 ? fold_row.details[0] : undefined;
      checks.equal(d?.summary, `${folded.length} passed`, `${where}: its passed tests folded under it`);
      checks.equal(d?.text, folded.map((c) => `${seconds(c.time)}  ${label_of(c, suite)}`).join('\n'),
                   `${where}: a line for each passed test, its time and name`);
      checks.equal(d?.open, false, `${where}: the passed tests folded`);
      checks.equal(fold_row?.body, row.body, `${where}: the folded tests in its row group`);
    } else {
      checks.that(fold_row?.cells.length !== 2, `${where}: nothing folded under it`);
    }
    for (const c of suite.cases.filter(shown)) {
      const test = rows[at++];
      const label = `${where}, test ${c.name}`;
      if (!checks.that(test !== undefined, `${label}: missing`)) return;
      checks.equal(test.body, row.body, `${label}: in its suite's row group`);
      const texts = test.cells.map((cell) => normalize(cell.text));
      checks.equal(texts[0], normalize(`. . . ${label_of(c, suite)}`), `${label}: class, name, file and line, indented`);
      // A test of several runs says how many.
      const runs = c.attempts > 1 ? ` (${c.attempts} runs)` : '';
      if (failing(c)) {
        check_reason(checks, { ...c, status: `${c.status}${runs}` }, texts[1], label);
      } else if (c.flaky) {
        check_reason(checks, { ...c, status: `flaky${runs}` }, texts[1], label);
      } else if (c.status === 'skipped' && c.message.includes('\n')) {
        // A message of several lines (gotestsum's): the line of it that says why.
        check_reason(checks, { ...c, message: '', texts: [c.message], out: '', err: '' }, texts[1], label);
      } else if (c.status === 'skipped') {
        const why = c.message !== '' && c.message !== 'true' ? c.message : lines(c.skip_text)[0] ?? '';
        checks.equal(texts[1], normalize(why === '' ? 'skipped' : `skipped: ${why}`), `${label}: result and reason`);
      } else {
        checks.equal(texts[1], c.status, `${label}: result`);
      }
      checks.equal(texts.slice(2, 6).join('') + texts.slice(8).join(''), '', `${label}: no counts`);
      // Compared with the baseline: its change in the column of the suites' passed of run.
      checks.equal(texts[7], change_of(c, suite), `${label}: compared with the baseline`);
      checks.equal(texts[6], seconds(c.time), `${label}: time`);
      checks.equal(test.background === RED_ROW, failing(c), `${label}: red exactly when failed or erroring`);
      if (test.background === RED_ROW) red_rows += 1;
      // Under a failing test, its text and outputs, each folded in a row of its own.
      const under = page.rows.slice(test.index + 1).findIndex((r) => r.cells.length !== 2);
      const details = page.rows.slice(test.index + 1, test.index + 1 + (under < 0 ? 0 : under));
      if (failing(c)) {
        const text_of_elements = c.texts.join('').trim() !== '';
        const parts = [];
        if (text_of_elements || c.out !== '') parts.push('text');
        if (text_of_elements && c.out !== '') parts.push('system-out');
        if (c.err !== '') parts.push('system-err');
        checks.equal(details.map((r) => r.details[0]?.summary ?? '').join(','), parts.join(','), `${label}: folded texts`);
        for (const r of details) {
          const d = r.details[0];
          if (!d) continue;
          checks.equal(r.background, RED_ROW, `${label}: ${d.summary} row red`);
          if (d.summary === 'text') {
            // Every failure and error element's text is there (or, with none, the output).
            const wanted = text_of_elements ? c.texts.map((x) => x.trim()).filter((x) => x !== '') : [c.out.trim()];
            for (const w of wanted) checks.that(d.text.includes(w), `${label}: text holds "${w.slice(0, 40)}"`);
            checks.equal(d.open, failing_tests < 10, `${label}: text open for the first ten failing tests`);
            checks.equal(d.shown, d.open, `${label}: text shown exactly when open`);
          } else {
            checks.equal(d.text, d.summary === 'system-out' ? c.out : c.err, `${label}: ${d.summary} as written`);
            checks.equal(d.open, false, `${label}: ${d.summary} folded`);
          }
          red_rows += 1;
        }
        listed.push({ name: `${suite.name} › ${class_says_more(c, suite) ? `${c.classname} › ` : ''}${c.name}`,
                      status: c.status, row: test.index });
        failing_tests += 1;
      } else if (c.flaky) {
        // Under a flaky test, its failed runs, folded, and the row not red.
        checks.equal(details.map((r) => r.details[0]?.summary ?? '').join(','), 'failed runs', `${label}: failed runs folded`);
        for (const w of c.texts.map((x) => x.trim()).filter((x) => x !== ''))
          checks.that(details[0]?.details[0]?.text.includes(w), `${label}: failed runs hold "${w.slice(0, 40)}"`);
        checks.equal(details[0]?.details[0]?.open, false, `${label}: failed runs folded`);
        checks.that(details[0]?.background !== RED_ROW, `${label}: a flaky test's rows are not red`);
      } else {
        checks.equal(details.length, 0, `${label}: nothing folded under a test that did not fail`);
      }
    }
  });
  if (fold) console.log('the passed tests folded under their suites');
  checks.equal(red_rows, page.rows.filter((r) => r.background === RED_ROW).length,
               'red rows: the failed and erroring tests and the rows under them, no other');

  // The header's list: the failing tests in page order, each linked to its row.
  checks.equal(page.failing_list.length, Math.min(listed.length, 100), 'the header lists the failing tests');
  page.failing_list.forEach((item, k) => {
    const t = listed[k];
    if (!t) return;
    checks.that(normalize(item.text).startsWith(normalize(`${t.name} ${t.status}`)),
                `failing test ${k + 1}: "${item.text}" names ${t.name}, ${t.status}`);
    checks.equal(item.row, t.row, `failing test ${k + 1}: its link leads to its row`);
  });
  // The slowest tests: those that took time, longest first, linked to their rows.
  const timed = suites.flatMap((s) => s.cases).filter((c) => c.time > 0);
  checks.equal(page.slowest.length, Math.min(args.slowest, timed.length), 'the slowest tests listed');
  const times = page.slowest.map((r) => Number(r.cells[0]));
  checks.that(times.every((x, k) => k === 0 || x <= times[k - 1]), `slowest tests longest first: ${times.join(', ')}`);
  for (const r of page.slowest) {
    if (r.row < 0) continue; // with --failures-only, a passed test has no row
    checks.equal(normalize(page.rows[r.row].cells[6].text), normalize(r.cells[0]), `slowest ${r.cells[1]}: its row's time`);
  }

  const total = rows[at];
  if (checks.that(total !== undefined, 'the totals row')) {
    checks.equal(normalize(total.cells[0].text), 'Total', 'totals row: label');
    checks.that(!bodies.has(total.body), 'totals row: a row group of its own');
    checks.that(total.background !== RED_ROW, 'totals row: not red');
    // The totals count every test, those that --failures-only leaves out included.
    const every = tally(page.expected.suites.flatMap((s) => s.cases));
    check_counts_row(checks, total, every, time, 'totals row');
    checks.equal(JSON.stringify(every), JSON.stringify(args.failuresOnly ? every : all), 'totals: the sums of the suites');
    // The totals are the sums of the suites' rows as the page shows them.
    const shown_sum = [2, 3, 4, 5].map((k) =>
      rows.slice(1, at).filter((r) => r.cells[1].text.trim() === '').reduce((n, r) => n + Number(normalize(r.cells[k].text)), 0));
    if (!args.failuresOnly)
      checks.equal(shown_sum.join('|'), [2, 3, 4, 5].map((k) => normalize(total.cells[k].text)).join('|'),
                   'totals row: the sums of the suites\' rows');
  }
  checks.equal(spacers, suites.length, 'a spacer row before each row group after the first');
  for (const link of page.links) checks.that(link.resolves, `link ${link.href}: no anchor of that name on the page`);
  console.log(`${suites.length} suites, ${suites.reduce((n, s) => n + s.cases.length, 0)} tests, ` +
              `${failing_tests} failing; ${page.links.length} links, ${page.anchors} anchors`);
}

async function main() {
  const args = parse_args(process.argv.slice(2));
  const read = (file) => ({ name: path.basename(file), text: readFileSync(file, 'utf8') });
  const files = { files: args.results.map(read), baselines: args.baselines.map(read) };
  await check_page_in_chromium({
    page: args.page,
    height: 600,
    read_table: read_page,
    read_arg: files,
    check: (checks, page) => check_page(checks, page, args),
    screenshot: args.screenshot,
    label: `test report in Chromium (${args.results.length} results files${args.failuresOnly ? ', failures only' : ''}` +
           `${args.baselines.length > 0 ? ', against a baseline' : ''})`,
  });
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
