#!/usr/bin/env python3
"""Fails when a function body under src/ or sim/ is longer than 80 lines.

A body's length runs from the line of its opening brace to the line of its closing one; a
lambda counts as part of the function it stands in. A long function is cut at its steps into
named helpers. The functions still past the limit are listed in ALLOWED as "path:name" with the
reason: "data table" for a body that is a declarative table, "to be cut" for one that waits for
its cut. An entry that no longer names a long function fails too, so that the list only shrinks.
Usage: function_length_test.py REPO_ROOT     check src/ and sim/
       function_length_test.py --self-test   check that the checker tells good from bad
"""
import os
import sys
import tempfile

import cpp_text
import lint_common

LIMIT = 80
# Functions allowed past the limit, as "path:name": the reason.
ALLOWED = {
}


def long_functions(root):
    """(path:name, first line, lines) of every function body past the limit."""
    found = []
    for path in cpp_text.sources(root):
        text = cpp_text.strip(cpp_text.read(root, path))
        for name, first, last in cpp_text.functions(text):
            if last - first + 1 > LIMIT:
                found.append(("%s:%s" % (path, name), first, last - first + 1))
    return found


def problems(root, allowed):
    found = []
    seen = set()
    for key, first, lines in long_functions(root):
        seen.add(key)
        if key not in allowed:
            path, name = key.split(":", 1)
            found.append("%s:%d: %s, %d lines (at most %d)" % (path, first, name, lines, LIMIT))
    for key in sorted(set(allowed) - seen):
        found.append("%s: allowed past the limit (%s) but is not: remove the entry"
                     % (key, allowed[key]))
    return found


def body(head, lines):
    """A function of `lines` lines from "head {" to "}"."""
    return head + " {\n" + "    step();\n" * (lines - 2) + "}\n"


def self_test():
    table = "const int kTable[] = {\n" + "    1,\n" * 90 + "};\n"
    # Braces in literals and comments, a digit separator: none of them opens a block.
    tricky = ('void quiet() {\n    const char* s = "{";  // {\n    char c = \'{\';\n'
              '    /* { */ int n = 1\'000; auto r = R"x({)x";\n}\n#if 0 {\n#endif\n')
    cases = [
        # (text of src/a/x.cpp, allowed, reported names)
        (body("void f()", 80), {}, []),
        (body("void f()", 81), {}, ["f"]),
        (body("int Foo::bar(int a) const", 120), {}, ["Foo::bar"]),
        (body("Foo::Foo(int a) noexcept\n    : a_{a},\n      b_(a, {1, 2}),\n      c_{}", 90), {},
         ["Foo::Foo"]),
        (body("auto g() -> std::optional<int>", 85), {}, ["g"]),
        (tricky + body("void after()", 81), {}, ["after"]),
        ("namespace {\n" + table + "}\n", {}, []),
        ("class S {\n  public:\n" + body("    S()", 82) + "};\n", {}, ["S"]),
        ("#define OPEN {\n" + body("void f()", 40) + "int x = 0;\n", {}, []),
        ("void f() {\n    auto l = [] {\n" + "    step();\n" * 90 + "    };\n}\n", {}, ["f"]),
        (body("void f()", 81), {"src/a/x.cpp:f": "to be cut"}, []),
        (body("void f()", 30), {"src/a/x.cpp:f": "to be cut"}, ["stale"]),
    ]
    ok = True
    for i, (text, allowed, expected) in enumerate(cases):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "src", "a"))
            with open(os.path.join(root, "src", "a", "x.cpp"), "w") as f:
                f.write(text)
            got = problems(root, allowed)
            names = [p.split(": ")[1].split(",")[0] for p in got if "remove the entry" not in p]
            names += ["stale" for p in got if "remove the entry" in p]
            if names != expected:
                print("self-test case %d: %r, expected %r" % (i, got, expected))
                ok = False
    return ok


def check(root):
    return problems(root, ALLOWED)


if __name__ == "__main__":
    sys.exit(lint_common.main(
        __doc__, check, self_test,
        "function length: every function body in src/ and sim/ is at most %d lines, "
        "or allowed with its reason" % LIMIT,
        "function too long: "))
