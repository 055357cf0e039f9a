#!/usr/bin/env python3
"""Generates the interned-string pools of the firmware (genhdr/qstr_pool.generated.h).

The sources name every string the firmware interns at build time as VN_QSTR_<name>. This script
collects those names from the given source folders, turns them back into the strings they stand
for, and writes one header holding

  * VN_INTERNED_POOL_LIST(X): an X-macro list X(id, hash, len, "text") in qstr-number order, and
  * the enum of VN_QSTR_<id> numbers with VN_QSTRnumber_of_static and VN_QSTRnumber_of.

Numbering: the static pool (numbers 0..216) has a fixed order, because compiled-module files and
the one-byte operator-name tables refer to its strings by number; every other name goes into
the main pool, sorted by its bytes.

Names that are not identifiers spell out their punctuation with escape words between
underscores: VN_QSTR__lt_module_gt_ is "<module>", VN_QSTR_utf_dash_8 is "utf-8". The escape
words are the keys of ESCAPES below; a string that would contain one of them literally must be
interned at run time instead (for example a name "get_lt_x" would read as "get<x"). Dunder names
(two underscores at both ends) are never decoded: VN_QSTR___lt__ is "__lt__", VN_QSTR___init__
is "__init__". VN_QSTR_ alone is the empty string.

The header is rewritten only when its contents change, so a build does not recompile the whole
tree each time a source file without new names is touched.
"""
import argparse
import os
import re
import sys

ESCAPES = {
    "lt": "<", "gt": ">", "space": " ", "slash": "/", "star": "*", "dash": "-", "dot": ".",
    "colon": ":", "newline": "\n", "percent": "%", "comma": ",", "equals": "=",
    "question": "?", "bang": "!", "hash": "#", "plus": "+", "semicolon": ";",
    "brace_open": "{", "brace_close": "}", "paren_open": "(", "paren_close": ")",
    "bracket_open": "[", "bracket_close": "]", "quote": "'", "dquote": '"', "at": "@",
    "amp": "&", "pipe": "|", "tilde": "~", "caret": "^", "dollar": "$", "bslash": "\\",
}
ESCAPE_RE = re.compile("_(" + "|".join(sorted(ESCAPES, key=len, reverse=True)) + ")_")

# The static pool, in its fixed order. Index 0 is the null string, index 1 the empty string.
STATIC = [
    "", "", "__dir__", "\n", " ", "*", "/", "<module>", "_", "__call__", "__class__",
    "__delitem__", "__enter__", "__exit__", "__getattr__", "__getitem__", "__hash__",
    "__init__", "__int__", "__iter__", "__len__", "__main__", "__module__", "__name__",
    "__new__", "__next__", "__qualname__", "__repr__", "__setitem__", "__str__",
    "ArithmeticError", "AssertionError", "AttributeError", "BaseException", "EOFError",
    "Ellipsis", "Exception", "GeneratorExit", "ImportError", "IndentationError", "IndexError",
    "KeyError", "KeyboardInterrupt", "LookupError", "MemoryError", "NameError", "NoneType",
    "NotImplementedError", "OSError", "OverflowError", "RuntimeError", "StopIteration",
    "SyntaxError", "SystemExit", "TypeError", "ValueError", "ZeroDivisionError", "abs", "all",
    "any", "append", "args", "bool", "builtins", "bytearray", "bytecode", "bytes", "callable",
    "chr", "classmethod", "clear", "close", "const", "copy", "count", "dict", "dir", "divmod",
    "end", "endswith", "eval", "exec", "extend", "find", "format", "from_bytes", "get",
    "getattr", "globals", "hasattr", "hash", "id", "index", "insert", "int", "isalpha",
    "isdigit", "isinstance", "islower", "isspace", "issubclass", "isupper", "items", "iter",
    "join", "key", "keys", "len", "list", "little", "locals", "lower", "lstrip", "main", "map",
    "vantor", "next", "object", "open", "ord", "pop", "popitem", "pow", "print", "range",
    "read", "readinto", "readline", "remove", "replace", "repr", "reverse", "rfind", "rindex",
    "round", "rsplit", "rstrip", "self", "send", "sep", "set", "setattr", "setdefault", "sort",
    "sorted", "split", "start", "startswith", "staticmethod", "step", "stop", "str", "strip",
    "sum", "super", "throw", "to_bytes", "tuple", "type", "update", "upper", "utf-8", "value",
    "values", "write", "zip", "<dictcomp>", "<genexpr>", "<lambda>", "<listcomp>", "<setcomp>",
    # the operator method names, ascending
    "__abs__", "__add__", "__and__", "__bool__", "__complex__", "__contains__", "__delete__",
    "__divmod__", "__eq__", "__float__", "__floordiv__", "__ge__", "__get__", "__gt__",
    "__iadd__", "__invert__", "__isub__", "__le__", "__lshift__", "__lt__", "__matmul__",
    "__mod__", "__mul__", "__ne__", "__neg__", "__or__", "__pos__", "__pow__", "__radd__",
    "__rand__", "__rfloordiv__", "__rlshift__", "__rmatmul__", "__rmod__", "__rmul__",
    "__ror__", "__rpow__", "__rrshift__", "__rshift__", "__rsub__", "__rtruediv__", "__rxor__",
    "__set__", "__sub__", "__truediv__", "__xor__",
]

NAME_RE = re.compile(rb"\bVN_QSTR_([A-Za-z0-9_]*)")
SOURCE_SUFFIXES = (".c", ".cpp", ".h", ".hpp", ".inc")


DUNDER_RE = re.compile(r"^__[A-Za-z0-9_]*__$")


def decode(ident):
    """The string a VN_QSTR_<ident> constant stands for."""
    if DUNDER_RE.match(ident):
        return ident
    return ESCAPE_RE.sub(lambda m: ESCAPES[m.group(1)], ident)


def encode(text):
    """The identifier part of the constant for a string (the inverse of decode)."""
    if text == "" or DUNDER_RE.match(text):
        return text
    out = []
    for ch in text:
        if ch.isascii() and (ch.isalnum() or ch == "_"):
            out.append(ch)
        else:
            name = next((k for k, v in ESCAPES.items() if v == ch), None)
            if name is None:
                raise ValueError(f"no escape for {ch!r} in {text!r}")
            out.append(f"_{name}_")
    return "".join(out)


def compute_hash(data):
    h = 5381
    for b in data:
        h = ((h * 33) ^ b) & 0xFFFFFFFF
    h &= 0xFF
    return h or 1


def c_string(data):
    out = []
    for b in data:
        if b in (0x22, 0x5C):
            out.append("\\" + chr(b))
        elif 0x20 <= b < 0x7F and b != 0x3F:  # '?' escaped to rule out trigraph surprises
            out.append(chr(b))
        else:
            out.append("\\%03o" % b)
    return '"' + "".join(out) + '"'


def scan(roots, excludes):
    found = set()
    for root in roots:
        paths = [root] if os.path.isfile(root) else []
        if os.path.isdir(root):
            for d, dirs, files in os.walk(root):
                dirs[:] = sorted(x for x in dirs if os.path.join(d, x) not in excludes)
                paths += [os.path.join(d, f) for f in sorted(files) if f.endswith(SOURCE_SUFFIXES)]
        for p in paths:
            with open(p, "rb") as f:
                for m in NAME_RE.finditer(f.read()):
                    found.add(m.group(1).decode())
    return found


def generate(idents):
    static_ids = [None, ""] + [encode(s) for s in STATIC[2:]]
    static_set = set(static_ids[1:])
    main = {}
    for ident in idents:
        if ident in static_set or ident in ("null", "number_of", "number_of_static"):
            continue
        text = decode(ident)
        if len(text.encode()) > 255:
            raise ValueError(f"VN_QSTR_{ident}: longer than 255 bytes")
        if encode(text) != ident:
            # Two spellings of one string would give two numbers to equal texts.
            raise ValueError(f"VN_QSTR_{ident}: spell it VN_QSTR_{encode(text)}")
        main[text.encode()] = ident
    entries = [("null", b"")] + [(i, s.encode()) for i, s in zip(static_ids[1:], STATIC[1:])]
    n_static = len(entries)
    entries += [(main[t], t) for t in sorted(main)]
    lines = [
        "// Generated by tools/gen_qstr.py from the VN_QSTR_ names in the sources. Do not edit.",
        "#pragma once",
        "",
        "// X(id, hash, len, text) for every build-time string, in number order.",
        "#define VN_INTERNED_POOL_LIST(X) \\",
    ]
    for ident, data in entries:
        h = 0 if ident == "null" else compute_hash(data)
        lines.append(f"    X({ident}, {h}, {len(data)}, {c_string(data)}) \\")
    lines += ["", "", "enum : uint32_t {"]
    for n, (ident, _) in enumerate(entries):
        name = "VN_QSTRnull" if ident == "null" else f"VN_QSTR_{ident}"
        lines.append(f"    {name} = {n},")
    lines += [f"    VN_QSTRnumber_of_static = {n_static},",
              f"    VN_QSTRnumber_of = {len(entries)},", "};", ""]
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", required=True)
    ap.add_argument("--stamp")
    ap.add_argument("--exclude", action="append", default=[])
    ap.add_argument("roots", nargs="+")
    args = ap.parse_args()
    assert len(STATIC) == 217, len(STATIC)
    text = generate(scan(args.roots, set(args.exclude)))
    old = None
    if os.path.exists(args.out):
        with open(args.out, encoding="utf-8") as f:
            old = f.read()
    if old != text:
        os.makedirs(os.path.dirname(args.out), exist_ok=True)
        with open(args.out, "w", encoding="utf-8") as f:
            f.write(text)
    if args.stamp:
        with open(args.stamp, "w") as f:
            f.write("")
    return 0


if __name__ == "__main__":
    sys.exit(main())
