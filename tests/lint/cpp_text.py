"""A rough reading of C++ source for the size checks: comments, string and character literals
and preprocessor lines blanked out (line breaks kept, so line numbers stay), then the bodies of
functions found by matching braces. Good enough for this tree's style; not a C++ parser."""
import os
import re

# The name at the end of a text: "f", "Foo::~Foo", "operator()", "operator==".
IDENT_END = re.compile(
    r"(operator\s*(?:\(\)|[^\s(]+)|~?[A-Za-z_]\w*(?:\s*::\s*~?[A-Za-z_]\w*)*)\s*$")
# What may stand between a parameter list and the body: cv and ref qualifiers, override, final,
# noexcept, mutable; and a trailing return type.
QUALIFIERS = re.compile(r"(?:\s*(?:const|volatile|override|final|noexcept|mutable|&&|&))+\s*$")
TRAILING_RETURN = re.compile(r"->\s*[\w:<>,\s*&]+$")
# How far before a brace its function's head is looked for.
HEAD_WINDOW = 4000
CONTROL = {"if", "for", "while", "switch", "catch", "return", "sizeof", "decltype", "alignof"}


def strip(text):
    """The text with comments, literals and preprocessor lines replaced by blanks."""
    out = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c == "#":
            j = i
            while True:  # a directive continues after a backslash at the line's end
                j = text.find("\n", j)
                if j < 0 or text[j - 1] != "\\":
                    break
                j += 1
            j = n if j < 0 else j
            out.append("\n" * text.count("\n", i, j))
            i = j
            continue
        if c == "\n":
            line_start = True
            out.append(c)
            i += 1
            continue
        if not c.isspace():
            line_start = False
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
            continue
        if text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
            continue
        if c == "R" and text.startswith('R"', i):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if m:
                j = text.find(")" + m.group(1) + '"', i)
                j = n if j < 0 else j + len(m.group(1)) + 2
                out.append('""' + "\n" * text.count("\n", i, j))
                i = j
                continue
        digit_separator = (c == "'" and 0 < i < n - 1 and text[i - 1].isdigit()
                           and text[i + 1].isdigit())
        if c in "\"'" and not digit_separator:
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
            continue
        out.append(c)
        i += 1
    return "".join(out)


def matching_open(text, close_at):
    """Index of the bracket that opens the one at close_at, or -1."""
    pair = {")": "(", "}": "{", "]": "["}[text[close_at]]
    depth = 0
    for k in range(close_at, -1, -1):
        if text[k] == text[close_at]:
            depth += 1
        elif text[k] == pair:
            depth -= 1
            if depth == 0:
                return k
    return -1


def _item_before(text, end):
    """For text[:end] ending in ")" or "}": (name before its opening bracket, index where the
    name starts), or None."""
    k = matching_open(text, end - 1)
    if k < 0:
        return None
    m = IDENT_END.search(text[:k])
    return (m.group(1), m.start(1)) if m else None


def function_name(text, brace):
    """The name of the function whose body opens at text[brace] ("lambda" for a lambda), or None
    when the brace opens anything else (a class, a namespace, an initializer, a statement)."""
    head = text[max(0, brace - HEAD_WINDOW):brace].rstrip()
    head = TRAILING_RETURN.sub("", head).rstrip()
    head = QUALIFIERS.sub("", head).rstrip()
    if head.endswith("]"):  # a lambda without parameters, not an array's brace initializer
        k = matching_open(head, len(head) - 1)
        return "lambda" if k >= 0 and not re.search(r"[\w\]]\s*$", head[:k]) else None
    if not head.endswith((")", "}")):
        return None
    # A constructor's initializer list: "Name(...) : a_(x), b_{y} {" is walked back item by item.
    while True:
        item = _item_before(head, len(head))
        if item is None:
            k = matching_open(head, len(head) - 1) if head.endswith(")") else -1
            return "lambda" if k > 0 and head[:k].rstrip().endswith("]") else None
        name, start = item
        before = head[:start].rstrip()
        if name in ("noexcept", "requires"):
            head = before
            continue
        rest = before[:-1].rstrip()
        if before.endswith(":") and not before.endswith("::"):
            rest = QUALIFIERS.sub("", rest).rstrip()
            if rest.endswith((")", "}")):  # else a label such as "public:" stands before it
                head = rest
                continue
        elif before.endswith(","):
            if not rest.endswith((")", "}")):
                return None
            head = rest
            continue
        if not head.endswith(")") or name in CONTROL:
            return None
        return re.sub(r"\s+", "", name)


def functions(text):
    """(name, first line, last line) of every outermost function body in stripped text: the
    lines of its opening and closing braces. Lambdas inside a function count as its lines."""
    found = []
    stack = []  # (is a function body, its name, line of its brace)
    line = 1
    for i, c in enumerate(text):
        if c == "\n":
            line += 1
        elif c == "{":
            inside = any(entry[0] for entry in stack)
            name = None if inside else function_name(text, i)
            stack.append((name is not None, name, line))
        elif c == "}" and stack:
            is_function, name, start = stack.pop()
            if is_function:
                found.append((name, start, line))
    return found


def sources(root, folders=("src", "sim")):
    """Repository-relative paths of the .cpp and .h files under the folders, sorted."""
    paths = []
    for folder in folders:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, folder)):
            dirnames.sort()
            for name in sorted(filenames):
                if name.endswith((".cpp", ".h")):
                    paths.append(os.path.relpath(os.path.join(dirpath, name), root))
    return paths


def read(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        return f.read()


def matching_close(text, open_at):
    """Index of the bracket that closes the one at open_at, or len(text)."""
    pair = {"(": ")", "{": "}", "[": "]"}[text[open_at]]
    depth = 0
    for k in range(open_at, len(text)):
        if text[k] == text[open_at]:
            depth += 1
        elif text[k] == pair:
            depth -= 1
            if depth == 0:
                return k
    return len(text)
