// The reading of lcov tracefiles that the browser checks of the coverage site share:
// each source file's records as the tracefiles give them (summed over the tracefiles),
// the files' paths under their common folder as the site names them, and the lines of
// a source as the site counts them.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';

// Per source file (its normalized path): lines (number -> summed count), branches
// (number -> [{id, taken, evaluated}] in the order first read), functions (name ->
// {line, calls}). It reads the records of lcov 1.x (SF, FN, FNDA, BRDA, DA); a tracefile
// with lcov 2's FNL or FNA, or with only the summaries for a file, is refused by
// usage(message), which does not return.
export function read_records(files, usage) {
  const sources = new Map();
  for (const file of files) {
    let current = null;
    readFileSync(file, 'utf8').split(/\r?\n/).forEach((line, index) => {
      const where = `${file}:${index + 1}`;
      const colon = line.indexOf(':');
      const key = colon < 0 ? line : line.slice(0, colon);
      const value = line.slice(colon + 1);
      if (key === 'SF') {
        const name = path.posix.normalize(value);
        if (!sources.has(name)) sources.set(name, { lines: new Map(), branches: new Map(), functions: new Map() });
        current = sources.get(name);
      } else if (line === 'end_of_record') {
        current = null;
      } else if (key === 'FNL' || key === 'FNA') {
        usage(`${where}: lcov 2's ${key} records are not read by this check`);
      } else if (current && key === 'DA') {
        const [n, count] = value.split(',');
        current.lines.set(Number(n), (current.lines.get(Number(n)) ?? 0) + Number(count));
      } else if (current && key === 'FN') {
        const comma = value.indexOf(',');
        const [start, name] = [Number(value.slice(0, comma)), value.slice(comma + 1)];
        const fn = current.functions.get(name) ?? { line: 0, calls: 0 };
        if (fn.line === 0) fn.line = start;
        current.functions.set(name, fn);
      } else if (current && key === 'FNDA') {
        const comma = value.indexOf(',');
        const [calls, name] = [Number(value.slice(0, comma)), value.slice(comma + 1)];
        const fn = current.functions.get(name) ?? { line: 0, calls: 0 };
        fn.calls += calls;
        current.functions.set(name, fn);
      } else if (current && key === 'BRDA') {
        const parts = value.split(',');
        const [n, taken] = [Number(parts[0]), parts[parts.length - 1]];
        const id = parts.slice(1, -1).join(',');
        if (!current.branches.has(n)) current.branches.set(n, []);
        const list = current.branches.get(n);
        let branch = list.find((b) => b.id === id);
        if (!branch) list.push((branch = { id, taken: 0, evaluated: false }));
        branch.taken += taken === '-' ? 0 : Math.max(0, Number(taken));
        branch.evaluated ||= taken !== '-';
      } else if (current && ['LF', 'LH', 'FNF', 'FNH', 'BRF', 'BRH'].includes(key)) {
        current.summaries = true;
      }
    });
  }
  for (const [name, records] of sources) {
    if (records.summaries && records.lines.size === 0)
      usage(`${name}: only summaries count its lines; this check needs the DA records`);
  }
  return sources;
}

// The entries' paths under the common folder (the deepest folder that holds all files).
export function relative_paths(names) {
  const split = [...names].map((name) => name.split('/'));
  let common = split[0].length - 1;
  for (const parts of split) {
    let k = 0;
    while (k < common && k < parts.length - 1 && parts[k] === split[0][k]) k += 1;
    common = k;
  }
  return new Map(split.map((parts) => [parts.slice(common).join('/'), parts.join('/')]));
}

// The number of lines of a source as the site counts them (a last line without its
// line end counts), or null when it cannot be read.
export function source_lines(name) {
  try {
    const text = readFileSync(name, 'latin1');
    if (text.length === 0) return 0;
    return text.split('\n').length - (text.endsWith('\n') ? 1 : 0);
  } catch {
    return null;
  }
}

// A count as the site writes it: whole, or rounded to a whole number.
export const count_text = (n) => (Number.isInteger(n) ? String(n) : n.toFixed(0));

// The names as a reader sees them demangled: each C++ name mangled as the Itanium C++ ABI
// mangles them ("_Z...") through binutils' c++filt, every other name as it is; null when
// c++filt cannot be run.
export function demangled_names(names) {
  const mangled = [...new Set(names)].filter((name) => /^_Z\S*$/.test(name));
  const demangled = new Map(names.map((name) => [name, name]));
  if (mangled.length === 0) return demangled;
  let out;
  try {
    out = execFileSync('c++filt', [], { input: mangled.join('\n') + '\n', encoding: 'utf8', maxBuffer: 1 << 28 });
  } catch {
    return null;
  }
  const lines = out.split('\n');
  mangled.forEach((name, i) => demangled.set(name, lines[i]));
  return demangled;
}
