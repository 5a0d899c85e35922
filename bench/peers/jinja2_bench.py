"""The benchmark workload rendered with Jinja2, for comparison with the plug-in.

    python3 jinja2_bench.py ROWS_JSON OUT_HTML REPS

Reads the rows from the workload's JSON file (not timed) as a list of dicts holding only
name, depth, total and hit, then REPS times renders the precompiled template; prints
"jinja2 N ns_per_row" (the median run) and writes one run's HTML to OUT_HTML.

All the per-row logic is in the template: the indent loop, the percent (Python's
"%.0f" rounds like C's, half to even on the exact binary value), the bar width with the
quotient first, truncated as C's cast does, and the three bar-graph cases.
"""

import json
import statistics
import sys
import time

import jinja2

# One line per row, as the plug-in writes it; the blocks sit inside the lines so that
# they add no whitespace of their own.
TEMPLATE = (
    "<table >\n"
    "{% for r in rows %}"
    " <tr>  <td > {% for _ in range(r.depth) %} . . . {% endfor %}{{ r.name }} </td>"
    " <td > {{ r.hit }}/{{ r.total }} </td>"
    " <td > {% if r.total == 0 %}&nbsp; 0%{% else %}{{ '%.0f' | format(r.hit * 100 / r.total) }}%{% endif %} </td>"
    "{% set blue = (r.hit / r.total * 50) | int if r.total else 0 %}"
    " <td > &nbsp;"
    "{% if blue > 0 %}<img src=\"blue.gif\" width={{ blue }} height=\"6\" border=0>{% endif %}"
    "{% if blue < 50 %}<img src=\"red.gif\" width={{ 50 - blue }} height=6 border=0>{% endif %}"
    "&nbsp; </td> </tr>\n"
    "{% endfor %}"
    " </tr> \n"
    "</table>\n"
)


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: jinja2_bench.py ROWS_JSON OUT_HTML REPS")
    with open(sys.argv[1], encoding="utf-8") as f:
        rows = json.load(f)["rows"]
    reps = max(1, int(sys.argv[3]))

    # keep_trailing_newline: the table ends with a newline of its own.
    template = jinja2.Environment(keep_trailing_newline=True).from_string(TEMPLATE)
    times = []
    html = ""
    for _ in range(reps):
        start = time.perf_counter_ns()
        out = template.render(rows=rows)
        times.append(time.perf_counter_ns() - start)
        html = out
    with open(sys.argv[2], "w", encoding="utf-8", newline="") as f:
        f.write(html)
    print(f"jinja2 {len(rows)} {statistics.median(times) / len(rows):.0f}")


if __name__ == "__main__":
    main()
