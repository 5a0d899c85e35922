#!/usr/bin/env python3
"""Makes a change of a synthetic tree (bench/make_coverage_tree.cpp) for timing the
changed-line coverage of html-table coverage:

    make_change.py BASE CURRENT

copies BASE (its src/ and app.info) to CURRENT and changes one file in ten, in the
order of their paths: line 10 rewritten, two lines added after line 50 (the first not
run, the second run), line 120 deleted. CURRENT/app.info is BASE's with those files'
records moved as their lines moved: the baseline's counts, the rewritten line's kept,
the deleted line's gone. Prints the number of files changed. The diff itself is
git's (`git diff --no-index BASE/src CURRENT/src`), which the caller writes.
"""
import os
import re
import shutil
import sys

CHANGED_LINE, ADDED_AFTER, DELETED_LINE = 10, 50, 120


def new_line(old):
    """The current number of baseline line `old`, or None where it is deleted."""
    if old == DELETED_LINE:
        return None
    if old <= ADDED_AFTER:
        return old
    return old + 2 if old < DELETED_LINE else old + 1


def main():
    base, current = sys.argv[1], sys.argv[2]
    if os.path.exists(current):
        shutil.rmtree(current)
    shutil.copytree(os.path.join(base, "src"), os.path.join(current, "src"))
    sources = sorted(
        os.path.join(folder, name)[len(base) + 1:]
        for folder, _, names in os.walk(os.path.join(base, "src"))
        for name in names
        if name.endswith(".c")
    )
    changed = set(sources[::10])
    for path in changed:
        with open(os.path.join(base, path), encoding="utf-8") as f:
            lines = f.read().split("\n")
        out = []
        for number, text in enumerate(lines, 1):
            if number == DELETED_LINE:
                continue
            out.append(text + " /* changed */" if number == CHANGED_LINE else text)
            if number == ADDED_AFTER:
                out += ["  changed_new_0 = 0;", "  changed_new_1 = 1;"]
        with open(os.path.join(current, path), "w", encoding="utf-8") as f:
            f.write("\n".join(out))

    # The tracefile: SF paths under CURRENT, and the records of the changed files moved.
    base_abs, current_abs = os.path.abspath(base), os.path.abspath(current)
    record = re.compile(r"^(DA|BRDA|FN|FNL|FNA):(\d+)(,.*)$")
    moving = False
    with open(os.path.join(base, "app.info"), encoding="utf-8") as f, open(
        os.path.join(current, "app.info"), "w", encoding="utf-8"
    ) as out:
        for line in f:
            if line.startswith("SF:"):
                path = line[3:].rstrip("\n")
                moving = os.path.relpath(path, base_abs) in changed
                out.write("SF:" + current_abs + path[len(base_abs):] + "\n")
                continue
            if moving:
                m = record.match(line)
                if m and m.group(1) in ("DA", "BRDA", "FN"):
                    n = new_line(int(m.group(2)))
                    if n is None:
                        continue
                    line = "%s:%d%s\n" % (m.group(1), n, m.group(3))
                if line.startswith("end_of_record"):
                    out.write("DA:%d,0\nDA:%d,1\n" % (ADDED_AFTER + 1, ADDED_AFTER + 2))
            out.write(line)
    print(len(changed))


if __name__ == "__main__":
    main()
