#!/usr/bin/env python3
"""Fails when a file under src/ outside bus/ names the query cycle's timer.

bus/ owns bus time: everything above it asks for a pace, a quiet period or a hold through
bus/bus_time.h and never stops, starts or re-times the timer (`AutoQuery`) itself.
Usage: bus_time_owner_test.py REPO_ROOT     check src/
       bus_time_owner_test.py --self-test   check that the checker tells good from bad
"""
import os
import re
import sys
import tempfile

import lint_common

TIMER = re.compile(r"\bAutoQuery\b")


def violations(src):
    found = []
    for dirpath, dirnames, filenames in os.walk(src):
        dirnames.sort()
        if os.path.relpath(dirpath, src).split(os.sep)[0] == "bus":
            continue
        for name in sorted(filenames):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(dirpath, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    if TIMER.search(line):
                        found.append("%s:%d: %s" % (os.path.relpath(path, src), number,
                                                    line.strip()))
    return found


def self_test():
    cases = [
        ("bus", "QTimer AutoQuery;\n", 0),
        ("events", "port_.time.pace(100, BusReason::Relay);\n", 0),
        ("events", "port_.AutoQuery.stop();\n", 1),
        ("app", "// One tick of `AutoQuery`\n", 1),
        ("config", "int AutoQueryCount = 0;\n", 0),
    ]
    ok = True
    with tempfile.TemporaryDirectory() as tmp:
        for i, (folder, text, expected) in enumerate(cases):
            src = os.path.join(tmp, str(i), "src", folder)
            os.makedirs(src)
            with open(os.path.join(src, "x.cpp"), "w") as f:
                f.write(text)
            got = len(violations(os.path.dirname(src)))
            if got != expected:
                print("self-test case %d: %d violations, expected %d" % (i, got, expected))
                ok = False
    return ok


def check(root):
    return violations(os.path.join(root, "src"))


if __name__ == "__main__":
    sys.exit(lint_common.main(
        __doc__, check, self_test,
        "bus time: only bus/ names the query cycle's timer",
        "the query cycle's timer outside bus/: "))
