// A file page's script: the headers of its table of functions (Line, Calls, Function)
// sort it, and a second click reverses the order. Without it the page reads the same,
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
  let sorted = -1, direction = 1;
  const sort = (column, cell) => {
    direction = column === sorted ? -direction : 1;
    sorted = column;
    for (const c of head.cells) c.removeAttribute('aria-sort');
    cell.setAttribute('aria-sort', direction > 0 ? 'ascending' : 'descending');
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
    const button = document.createElement('button');
    button.type = 'button';
    const holder = cell.querySelector('b') || cell;
    button.append(...holder.childNodes);
    holder.appendChild(button);
    cell.setAttribute('role', 'columnheader');
    button.addEventListener('click', () => sort(column, cell));
  }
});
