#!/usr/bin/env python3
"""Fails when a constructor in src/ or sim/ takes more than 6 parameters.

Parameters that belong together go into a small struct. Constructors are found in class bodies
("Name(" at the class's own level) and as definitions outside them ("Name::Name("). The classes
still past the limit are listed in ALLOWED with the reason; an entry whose class no longer has
such a constructor fails too, so that the list only shrinks.
Usage: constructor_params_test.py REPO_ROOT     check src/ and sim/
       constructor_params_test.py --self-test   check that the checker tells good from bad
"""
import os
import re
import sys
import tempfile

import cpp_text
import lint_common

LIMIT = 6
# Classes allowed constructors past the limit: the reason.
ALLOWED = {
}

CLASS = re.compile(r"(?<!enum )\b(?:class|struct)\s+([\w:]+)(?:\s+final)?\s*(?::[^;{}]*)?\{")
OUTSIDE = re.compile(r"\b(\w+)\s*::\s*\1\s*\(")


def blank_bodies(text):
    """The text with every function body's inside blanked (line breaks kept)."""
    chars = list(text)
    lines = text.split("\n")
    offsets = [0]
    for line in lines:
        offsets.append(offsets[-1] + len(line) + 1)
    for _, first, last in cpp_text.functions(text):
        start = text.index("{", offsets[first - 1])
        end = text.rindex("}", 0, offsets[last])
        for k in range(start + 1, end):
            if chars[k] != "\n":
                chars[k] = " "
    return "".join(chars)


def parameter_count(text, open_paren):
    """The number of parameters of the list opening at text[open_paren]."""
    params = text[open_paren + 1:cpp_text.matching_close(text, open_paren)]
    if params.strip() in ("", "void"):
        return 0
    depth = 0
    count = 1
    for c in params:
        if c in "([{<":
            depth += 1
        elif c in ")]}>":
            depth -= 1
        elif c == "," and depth == 0:
            count += 1
    return count


def constructors(text):
    """(class, line, parameters) of every constructor declared or defined in stripped text."""
    text = blank_bodies(text)
    found = []

    def add(name, paren):
        found.append((name, text.count("\n", 0, paren) + 1, parameter_count(text, paren)))

    for m in CLASS.finditer(text):
        name = m.group(1).split("::")[-1]
        end = cpp_text.matching_close(text, m.end() - 1)
        for c in re.finditer(r"(?<![\w:~.>])%s\s*\(" % re.escape(name), text[m.end():end]):
            add(name, m.end() + c.end() - 1)
    for m in OUTSIDE.finditer(text):
        add(m.group(1), m.end() - 1)
    return found


def problems(root, allowed):
    found = []
    seen = set()
    for path in cpp_text.sources(root):
        for name, line, count in constructors(cpp_text.strip(cpp_text.read(root, path))):
            if count <= LIMIT:
                continue
            seen.add(name)
            if name not in allowed:
                found.append("%s:%d: %s takes %d parameters (at most %d)"
                             % (path, line, name, count, LIMIT))
    for name in sorted(set(allowed) - seen):
        found.append("%s: allowed past the limit (%s) but is not: remove the entry"
                     % (name, allowed[name]))
    return found


def self_test():
    seven = "int a, int b, int c, int d, int e, std::function<void(int, int)> f, int g"
    six = "int a, int b, int c, int d, std::map<int, int> e, int f = g(1, 2)"
    cases = [
        # (text of src/a/x.h, allowed, expected number of problems)
        ("class A {\n  public:\n    A(%s);\n};\n" % six, {}, 0),
        ("class A {\n  public:\n    explicit A(%s);\n};\n" % seven, {}, 1),
        ("struct B : public Base {\n    B(%s) : Base(1) {}\n};\n" % seven, {}, 1),
        ("A::A(%s) : x_(a) {}\n" % seven, {}, 1),
        ("class C {\n    void set(%s);\n    C make(%s);\n};\n" % (seven, seven), {}, 0),
        ("void f() {\n    A a(1, 2, 3, 4, 5, 6, 7, 8);\n}\n", {}, 0),  # a call, not a constructor
        ("enum class A { X };\nclass A {\n    A(%s);\n};\n" % seven, {}, 1),
        ("class A {\n    A(%s);\n};\n" % seven, {"A": "to be cut"}, 0),
        ("class A {\n    A(int a);\n};\n", {"A": "to be cut"}, 1),  # stale entry
    ]
    ok = True
    for i, (text, allowed, expected) in enumerate(cases):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "src", "a"))
            with open(os.path.join(root, "src", "a", "x.h"), "w") as f:
                f.write(text)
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
        "constructor parameters: no constructor in src/ or sim/ takes more than %d" % LIMIT,
        "constructor with too many parameters: "))
