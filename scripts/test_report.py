#!/usr/bin/env python3
"""The account of one ctest run, from its JUnit file (ctest --output-junit).

Prints the counts ("tests: N passed, N failed, N skipped"), then every failed test with
its output in full, then every skipped test with its reason (GoogleTest's GTEST_SKIP
message, or the "SKIP: ..." line of a script that exits with the test's
SKIP_RETURN_CODE). Exits 1 when a test failed.

    test_report.py JUNIT_FILE [CTEST_LOG]

CTEST_LOG, ctest's own console text, gives the word ctest uses for a failure (Failed,
Timeout, Not Run, ...), which the JUnit file leaves out.
"""
import re
import sys
import xml.etree.ElementTree as ET

# ctest writes a test it did not run as "notrun"; these two are skips, any other reason
# (an executable not found, a fixture that failed) is a failure, as ctest counts it.
SKIP_REASONS = ("SKIP_RETURN_CODE", "SKIP_REGULAR_EXPRESSION_MATCHED")

RESULT_LINE = re.compile(r"^\s*\d+/\d+ Test\s+#\d+: (\S+) \.*\s*(?:\*\*\*)?(.+?)\s+[0-9.]+ sec$")
GTEST_SKIP = re.compile(r"^[^\n]*:\d+: Skipped\n(.*?)\n?\[  SKIPPED \]", re.M | re.S)
SCRIPT_SKIP = re.compile(r"^SKIP: (.*)$", re.M)


def ctest_words(log_path):
    words = {}
    if log_path:
        with open(log_path, errors="replace") as log:
            for line in log:
                m = RESULT_LINE.match(line.rstrip("\n"))
                if m:
                    words[m.group(1)] = m.group(2)
    return words


def skip_reason(output, message):
    m = GTEST_SKIP.search(output)
    if m:
        return m.group(1).strip() or "GTEST_SKIP() without a message"
    m = SCRIPT_SKIP.search(output)
    if m:
        return m.group(1).strip()
    last = [line for line in output.splitlines() if line.strip()]
    return message + (": " + last[-1].strip() if last else "")


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    words = ctest_words(argv[2] if len(argv) == 3 else None)
    passed, failed, skipped = [], [], []
    for case in ET.parse(argv[1]).getroot().iter("testcase"):
        name = case.get("name", "?")
        status = case.get("status", "")
        output = case.findtext("system-out") or ""
        skip = case.find("skipped")
        if status == "run":
            passed.append(name)
        elif status == "disabled":
            skipped.append((name, "disabled"))
        elif status == "notrun" and skip is not None and \
                skip.get("message", "").startswith(SKIP_REASONS):
            skipped.append((name, skip_reason(output, skip.get("message", ""))))
        else:
            word = words.get(name) or (skip.get("message") if skip is not None else "") or "Failed"
            failed.append((name, word, output))

    print(f"tests: {len(passed)} passed, {len(failed)} failed, {len(skipped)} skipped")
    for name, word, output in failed:
        print(f"--- FAILED: {name} ({word}) ---")
        print(output.rstrip("\n") if output.strip() else "(no output)")
        print(f"--- end of {name} ---")
    for name, reason in skipped:
        print(f"skipped: {name}: {reason}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
