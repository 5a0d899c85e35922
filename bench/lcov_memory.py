#!/usr/bin/env python3
"""The memory html-table coverage takes for tracefiles of one kind of record each.

Writes tracefiles of about MB megabytes (default 80), each of one shape and as dense as
the records allow, runs `html-table coverage FILE --output FOLDER/index.html` on each
under /usr/bin/time, and prints per shape the tracefile's size, the peak resident
memory less that of a tracefile of one line, that as a multiple of the size, the time
and the page's size. docs/coverage.md quotes its figures. The shapes `chains` and `flat` are
written to a fiftieth of the size; those `-blank`, `-repeated` and `-lines` hold as many
files and folders as the reader keeps (one for each 1024 bytes, and 8192).

    bench/lcov_memory.py [--cli build/release/tools/html-table] [--mb 80] [SHAPE...]
"""
import argparse
import itertools
import os
import string
import subprocess
import sys
import tempfile

NAMES = ["".join(p) for p in itertools.product(string.ascii_letters, repeat=3)][:20000]


def files(body):
    """Source files /p/src/fN.c, each with the same records, until the size is reached."""
    def write(out, size):
        n = 0
        while out.tell() < size:
            out.write(f"SF:/p/src/f{n}.c\n{body}end_of_record\n")
            n += 1
    return write


def one_record(line):
    """One record of `line` again and again; '#' in it is a number that grows."""
    def write(out, size):
        out.write("SF:/p/src/a.c\n")
        n = 0
        while out.tell() < size:
            out.write("".join(line.replace("#", str(i)) for i in range(n, n + 10000)))
            n += 10000
        out.write("end_of_record\n")
    return write


def chains(depth):
    """Source files /p/N/a/a/.../f, each `depth` folders down a path of its own."""
    def write(out, size):
        n = 0
        while out.tell() < size:
            out.write(f"SF:/p/{n}/" + "a/" * depth + "f\nend_of_record\n")
            n += 1
    return write


def chains_at_budget(depth, fill):
    """chains(depth), as many entries as the reader keeps: 8192 in short records, then
    one for each 1024 bytes read, each record filled out by fill(bytes) to its share."""
    def write(out, size):
        n = entries = 0
        while out.tell() < size:
            head = f"SF:/p/{n}/" + "a/" * depth + "f\n"
            out.write(head)
            entries += depth + 2
            if entries > 8192 - depth - 4:
                out.write(fill(1024 * (depth + 2) - len(head) - len("end_of_record\n")))
            out.write("end_of_record\n")
            n += 1
    return write


def flat_at_budget(fill):
    """Source files /p/fN.c in one folder: 8192 in short records, then one for each
    1024 bytes read, each record filled out by fill(bytes) to its share."""
    def write(out, size):
        n = 0
        while out.tell() < size:
            head = f"SF:/p/f{n}.c\n"
            out.write(head)
            if n > 8188:
                out.write(fill(1024 - len(head) - len("end_of_record\n")))
            out.write("end_of_record\n")
            n += 1
    return write


def blank(size):
    return "\n" * size


def repeated(size):
    return "DA:1,1\n" * -(-size // 7)


def distinct(size):
    lines, n = [], 0
    while size > 0:
        n += 1
        lines.append(f"DA:{n},{n % 2}\n")
        size -= len(lines[-1])
    return "".join(lines)


SHAPES = {
    "lines": ("distinct lines", files("".join(f"DA:{j},{j % 2}\n" for j in range(1, 10000)))),
    "functions": ("distinct function names, FNDA alone",
                  files("".join(f"FNDA:{i % 2},{n}\n" for i, n in enumerate(NAMES)))),
    "fn-fnda": ("distinct function names, FN and FNDA",
                files("".join(f"FN:{i + 1},{n}\nFNDA:{i % 2},{n}\n" for i, n in enumerate(NAMES)))),
    "fn-one-record": ("distinct FN names in one record", one_record("FN:#,f#\n")),
    "fnl-one-record": ("distinct FNL functions in one record", one_record("FNL:#,#\n")),
    "branches": ("distinct branches",
                 files("".join(f"BRDA:{j},0,{k},{k % 2}\n" for j in range(1, 1000) for k in range(10)))),
    "blocks": ("distinct branch blocks in one record", one_record("BRDA:1,#,0,1\n")),
    "repeated-lines": ("DA:1,1 again and again", one_record("DA:1,1\n")),
    "repeated-functions": ("FNDA:1,a again and again", one_record("FNDA:1,a\n")),
    "repeated-branches": ("BRDA:1,0,0,1 again and again", one_record("BRDA:1,0,0,1\n")),
    "chains": ("files 16 folders down paths of their own", chains(16)),
    "chains-blank": ("the same, as many as kept, filled out with blank lines", chains_at_budget(16, blank)),
    "chains-repeated": ("the same, filled out with DA:1,1", chains_at_budget(16, repeated)),
    "chains-lines": ("the same, filled out with DA:<1 to n>,<0 or 1>", chains_at_budget(16, distinct)),
    "flat": ("files in one folder, short records", flat_at_budget(lambda size: "")),
    "flat-blank": ("the same, as many as kept, filled out with blank lines", flat_at_budget(blank)),
}


def run(cli, path, folder):
    """Peak RSS in KiB, seconds, page bytes, exit status."""
    page = os.path.join(folder, "index.html")
    timing = os.path.join(folder, "time")
    status = subprocess.call(["/usr/bin/time", "-f", "%M %e", "-o", timing, cli, "coverage", path,
                              "--output", page], stdout=subprocess.DEVNULL)
    with open(timing) as f:
        kib, seconds = f.read().split()[-2:]
    size = os.path.getsize(page) if os.path.exists(page) else 0
    if os.path.exists(page):
        os.remove(page)
    return int(kib), float(seconds), size, status


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cli", default="build/release/tools/html-table")
    parser.add_argument("--mb", type=float, default=80)
    parser.add_argument("shapes", nargs="*", default=list(SHAPES))
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        empty = os.path.join(folder, "empty.info")
        with open(empty, "w") as out:
            out.write("SF:/p/a.c\nDA:1,1\nend_of_record\n")
        base, _, _, _ = run(args.cli, empty, folder)
        print(f"baseline (a tracefile of one line): {base / 1024:.1f} MiB")
        print(f"{'shape':<20} {'size MB':>8} {'peak MB':>8} {'times':>6} {'s':>6} {'page MB':>8}  what")
        for name in args.shapes:
            what, write = SHAPES[name]
            path = os.path.join(folder, name + ".info")
            with open(path, "w") as out:
                write(out, int(args.mb * 1e6) if name not in ("chains", "flat") else int(args.mb * 1e6 / 50))
            size = os.path.getsize(path)
            kib, seconds, page, status = run(args.cli, path, folder)
            peak = (kib - base) * 1024
            note = "" if status == 0 else f" (exit {status})"
            print(f"{name:<20} {size / 1e6:>8.1f} {peak / 1e6:>8.0f} {peak / size:>6.1f} {seconds:>6.1f} "
                  f"{page / 1e6:>8.1f}  {what}{note}")
            os.remove(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
