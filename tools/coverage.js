// The site's script. On the summary and the folder pages, the headers of the table of
// entries sort it, and a box above it filters its rows by name. Without it the page reads the same, in
// the command's order. It reads the table as the plug-in writes it: a heading row, then
// each entry's row, whose first cell is "3.  . . . name" (its number, then " . . . " for
// each level below the top; folders end in "/"), separator rows of one cell between the
// row groups, and the total row.
//
// Sorting keeps the tree: the entries within each folder are sorted, each folder's
// contents staying below it, as --sort orders them; names as text, the measures by
// their ratio of hit to total, NA last either way. A new row group starts at each
// top-level folder but the first row, as the command's template starts them.

// The direction of each sort of a table whose headers are `head`: a click on the header
// that sorted last reverses its order, on any other sorts up; the header says which.
function sort_directions(head) {
  let sorted = -1, direction = 1;
  return (column, cell) => {
    direction = column === sorted ? -direction : 1;
    sorted = column;
    for (const c of head.cells) c.removeAttribute('aria-sort');
    cell.setAttribute('aria-sort', direction > 0 ? 'ascending' : 'descending');
    return direction;
  };
}

// Makes the text of a heading cell a button that calls `sort`.
function sort_button(cell, sort) {
  const button = document.createElement('button');
  button.type = 'button';
  const holder = cell.querySelector('b') || cell;
  button.append(...holder.childNodes);
  holder.appendChild(button);
  cell.setAttribute('role', 'columnheader');
  button.addEventListener('click', sort);
}

document.addEventListener('DOMContentLoaded', () => {
  const table = document.querySelector('table.entries');
  if (!table || table.rows.length < 2) return;
  const head = table.rows[0];
  const ENTRY = /^\d+\. ((?: \. \. \. )*)([\s\S]*)$/;
  const entries = [], tops = [], open = [];
  let separator = null, between = [];
  for (const row of [...table.rows].slice(1)) {
    if (row.cells.length === 1) {
      separator ??= row;
      if (entries.length) between.push(row);
      continue;
    }
    const m = ENTRY.exec(row.cells[0].textContent.trim());
    if (!m) continue;
    const depth = m[1].length / 7;
    const parent = depth > 0 ? open[depth - 1] : null;
    const e = { row, name: m[2], depth, children: [], path: (parent ? parent.path : '') + m[2] };
    (parent ? parent.children : tops).push(e);
    open.length = depth;
    open[depth] = e;
    entries.push(e);
  }
  if (!entries.length) return;
  const last = entries[entries.length - 1].row;
  between = between.filter((s) => s.compareDocumentPosition(last) & Node.DOCUMENT_POSITION_FOLLOWING);
  const parents = new Set(entries.map((e) => e.row.parentNode));
  const first = head.parentNode;
  const is_entry = new Set(entries.map((e) => e.row));
  // Row groups are rebuilt on each sort when every group holds entries alone (and the
  // first the heading row too); a table of one group has its rows moved within it.
  const grouped = separator !== null &&
    [...parents].every((p) => [...p.rows].every((r) => r === head || is_entry.has(r))) &&
    between.every((s) => s.parentNode.rows.length === 1);
  if (!grouped && parents.size > 1) return;
  const end = grouped ? last.parentNode.nextSibling : last.nextSibling;
  let made = grouped ? [...between.map((s) => s.parentNode), ...[...parents].filter((p) => p !== first)] : [];

  const ratio = (cell) => {
    const m = /\((\d+)\/(\d+)\)/.exec(cell ? cell.textContent : '');
    return m && Number(m[2]) > 0 ? Number(m[1]) / Number(m[2]) : null;
  };
  const names = new Intl.Collator(undefined, { numeric: true });
  const lay_out = (order) => {
    if (!grouped) {
      for (const e of order) last.parentNode.insertBefore(e.row, end);
      return;
    }
    for (const node of made) node.remove();
    made = [];
    let group = first;
    let tops_seen = 0;
    for (const e of order) {
      if (e.depth === 0 && e.name.endsWith('/') && tops_seen > 0) {
        const gap = document.createElement('tbody');
        gap.appendChild(separator.cloneNode(true));
        group = document.createElement('tbody');
        table.insertBefore(gap, end);
        table.insertBefore(group, end);
        made.push(gap, group);
      }
      if (e.depth === 0) tops_seen += 1;
      group.appendChild(e.row);
    }
  };
  const direction_of = sort_directions(head);
  const sort = (column, cell) => {
    const direction = direction_of(column, cell);
    const key = column === 0 ? (e) => e.name : (e) => ratio(e.row.cells[column]);
    const compare = (a, b) => {
      const x = key(a), y = key(b);
      if (x === null || y === null) return (x === null) - (y === null);
      return direction * (column === 0 ? names.compare(x, y) : x - y);
    };
    const order = [];
    const walk = (list) => {
      for (const e of [...list].sort(compare)) {
        order.push(e);
        walk(e.children);
      }
    };
    walk(tops);
    lay_out(order);
  };
  [...head.cells].forEach((cell, column) => {
    if (cell.textContent.replace(/[\s\u00a0]+/g, '')) sort_button(cell, () => sort(column, cell));
  });

  const box = document.createElement('input');
  box.type = 'search';
  box.placeholder = 'part of a name or path';
  const label = document.createElement('label');
  label.append('Filter the rows: ', box);
  const p = document.createElement('p');
  p.appendChild(label);
  table.parentNode.insertBefore(p, table);
  box.addEventListener('input', () => {
    const text = box.value.toLowerCase();
    const shows = (e) => {
      let shown = e.path.toLowerCase().includes(text);
      for (const c of e.children) shown = shows(c) || shown;
      e.row.hidden = !shown;
      return shown;
    };
    for (const e of tops) shows(e);
    // A group whose rows are all hidden takes its separator with it.
    if (!grouped) return;
    for (const row of table.rows) {
      if (row.cells.length !== 1) continue;
      const group = row.parentNode.nextElementSibling;
      row.hidden = group !== null && group.rows.length > 0 && [...group.rows].every((r) => r.hidden);
    }
  });
});

// On a file page, the headers of its table of functions (Line, Calls, Function) sort it, and a second click reverses the order. Without it the page reads the same,
// the functions in the order of their lines. It reads the table as the plug-in writes
// it: the functions' heading row and their rows in the table's first row group, then a
// separator and the rows of the lines, which stay as they are.
document.addEventListener('DOMContentLoaded', () => {
  const table = document.querySelector('table.file');
  if (!table || !table.tBodies.length) return;
  const group = table.tBodies[0];
  const head = group.rows[0];
  if (!head || head.cells.length < 4) return;
  const rows = [...group.rows].slice(1).filter((r) => r.cells.length === head.cells.length);
  if (rows.length < 2) return;
  const names = new Intl.Collator(undefined, { numeric: true });
  // Line and calls as numbers (a function without a line first), the name as text.
  const number = (row, column) => {
    const n = Number(row.cells[column].textContent.trim());
    return Number.isNaN(n) ? -1 : n;
  };
  const keys = { 0: (r) => number(r, 0), 1: (r) => number(r, 1), 3: (r) => r.cells[3].textContent.trim() };
  // No header has sorted yet: the first click on any, Line's too, sorts up.
  const direction_of = sort_directions(head);
  const sort = (column, cell) => {
    const direction = direction_of(column, cell);
    const key = keys[column];
    const order = rows.map((row, at) => ({ row, at, key: key(row) }));
    order.sort((a, b) => {
      const c = column === 3 ? names.compare(a.key, b.key) : a.key - b.key;
      return direction * c || a.at - b.at;
    });
    for (const { row } of order) group.appendChild(row);
  };
  for (const column of Object.keys(keys).map(Number)) {
    const cell = head.cells[column];
    sort_button(cell, () => sort(column, cell));
  }
});
