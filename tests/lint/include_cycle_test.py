#!/usr/bin/env python3
"""Fails when files under src/ include each other in a cycle.

A header and its source are one unit (config/profiles.h and config/profiles.cpp are
config/profiles); unit A depends on unit B when a file of A includes B's header. A cycle of
units (configuration -> profiles -> configuration) means neither can be read, tested or moved
without the other: each strongly connected group of more than one unit is listed.
Usage: include_cycle_test.py REPO_ROOT     check src/
       include_cycle_test.py --self-test   check that the checker tells good from bad
"""
import os
import re
import sys
import tempfile

import lint_common

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)\.(?:h|hpp)"')


def graph(src):
    edges = {}
    for dirpath, dirnames, filenames in os.walk(src):
        dirnames.sort()
        for name in sorted(filenames):
            stem, ext = os.path.splitext(name)
            if ext not in (".h", ".cpp"):
                continue
            unit = os.path.relpath(os.path.join(dirpath, stem), src)
            targets = edges.setdefault(unit, set())
            with open(os.path.join(dirpath, name), encoding="utf-8", errors="replace") as f:
                for line in f:
                    m = INCLUDE.match(line)
                    if m and m.group(1) != unit:
                        targets.add(m.group(1))
    return edges


def cycles(src):
    edges = graph(src)
    # Tarjan's strongly connected components, iteratively.
    index, low, on, stack, found = {}, {}, set(), [], []
    counter = [0]
    for root in sorted(edges):
        if root in index:
            continue
        work = [(root, iter(sorted(edges.get(root, ()))))]
        index[root] = low[root] = counter[0]
        counter[0] += 1
        stack.append(root)
        on.add(root)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in edges:
                    continue
                if child not in index:
                    index[child] = low[child] = counter[0]
                    counter[0] += 1
                    stack.append(child)
                    on.add(child)
                    work.append((child, iter(sorted(edges[child]))))
                    advanced = True
                    break
                if child in on:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    member = stack.pop()
                    on.discard(member)
                    group.append(member)
                    if member == node:
                        break
                if len(group) > 1:
                    found.append(" <-> ".join(sorted(group)))
    return sorted(found)


def self_test():
    cases = [
        ({"a/x.h": "", "a/x.cpp": '#include "a/x.h"\n#include "a/y.h"\n', "a/y.h": ""}, 0),
        ({"a/x.h": '#include "a/y.h"\n', "a/y.h": "", "a/y.cpp": '#include "a/x.h"\n'}, 1),
        ({"a/x.h": '#include "b/y.h"\n', "b/y.h": '#include "c/z.h"\n',
          "c/z.cpp": '  #  include "a/x.h"\n', "c/z.h": ""}, 1),
        ({"a/x.h": '#include "a/y.h"\n', "a/y.h": '#include "a/x.h"\n',
          "b/p.h": '#include "b/q.h"\n', "b/q.cpp": '#include "b/p.h"\n', "b/q.h": ""}, 2),
        ({"a/x.h": '#include <a/y.h>\n', "a/y.h": '#include "a/x.h"\n'}, 0),
    ]
    ok = True
    with tempfile.TemporaryDirectory() as tmp:
        for i, (files, expected) in enumerate(cases):
            src = os.path.join(tmp, str(i), "src")
            for path, text in files.items():
                full = os.path.join(src, path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "w") as f:
                    f.write(text)
            got = cycles(src)
            if len(got) != expected:
                print("self-test case %d: %s, expected %d cycles" % (i, got, expected))
                ok = False
    return ok


def check(root):
    return cycles(os.path.join(root, "src"))


if __name__ == "__main__":
    sys.exit(lint_common.main(
        __doc__, check, self_test,
        "include cycles: no two files under src/ include each other, directly or around",
        "include cycle: "))
