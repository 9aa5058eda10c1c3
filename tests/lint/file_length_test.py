#!/usr/bin/env python3
"""Fails when a .cpp or .h file under src/ or sim/ is longer than 500 lines.

A file past the limit is split along its seams. The few files still past it are listed in
ALLOWED with the reason; an entry whose file is no longer past the limit fails too, so that
the list only ever shrinks.
Usage: file_length_test.py REPO_ROOT     check src/ and sim/
       file_length_test.py --self-test   check that the checker tells good from bad
"""
import os
import sys
import tempfile

import cpp_text
import lint_common

LIMIT = 500
# Files allowed past the limit, by path from the repository root: the reason.
ALLOWED = {}


def problems(root, allowed):
    found = []
    long_files = set()
    for path in cpp_text.sources(root):
        lines = len(cpp_text.read(root, path).splitlines())
        if lines <= LIMIT:
            continue
        long_files.add(path)
        if path not in allowed:
            found.append("%s: %d lines (at most %d)" % (path, lines, LIMIT))
    for path in sorted(set(allowed) - long_files):
        found.append("%s: allowed past the limit (%s) but is not: remove the entry"
                     % (path, allowed[path]))
    return found


def self_test():
    cases = [
        # (files: path -> number of lines, allowed, expected number of problems)
        ({"src/a/x.cpp": 500, "sim/y.h": 12}, {}, 0),
        ({"src/a/x.cpp": 501}, {}, 1),
        ({"sim/x.h": 501, "src/b/y.cpp": 900}, {}, 2),
        ({"src/a/x.cpp": 700}, {"src/a/x.cpp": "to be split"}, 0),
        ({"src/a/x.cpp": 100}, {"src/a/x.cpp": "to be split"}, 1),  # stale entry
        ({"tests/x.cpp": 900, "src/a/notes.txt": 900}, {}, 0),  # neither checked
    ]
    ok = True
    for i, (files, allowed, expected) in enumerate(cases):
        with tempfile.TemporaryDirectory() as root:
            for path, count in files.items():
                os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as f:
                    f.write("int x;\n" * count)
            got = problems(root, allowed)
            if len(got) != expected:
                print("self-test case %d: %r, expected %d problems" % (i, got, expected))
                ok = False
    return ok


def check(root):
    return problems(root, ALLOWED)


if __name__ == "__main__":
    sys.exit(lint_common.main(
        __doc__, check, self_test,
        "file length: every file in src/ and sim/ is at most %d lines" % LIMIT,
        "file too long: "))
