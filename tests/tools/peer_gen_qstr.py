#!/usr/bin/env python3
"""Checks tools/gen_qstr.py: the name escapes read back, the static pool keeps its fixed size and
order, the main pool is sorted by bytes, over-long names are refused, and an unchanged header
is not rewritten."""
import importlib.util, pathlib, sys, tempfile

root = pathlib.Path(__file__).resolve().parents[2]
spec = importlib.util.spec_from_file_location("gen_qstr", root / "tools/gen_qstr.py")
g = importlib.util.module_from_spec(spec)
spec.loader.exec_module(g)


def check(cond, what):
    if not cond:
        print("FAIL:", what)
        sys.exit(1)


check(len(g.STATIC) == 217, "217 static strings")
check(g.STATIC[216] == "__xor__" and g.STATIC[7] == "<module>", "static order")
for text in g.STATIC[1:] + ["a<b>c", "x y", "1.5", "__lt__", "__init__", "_", "utf-8", "\n"]:
    ident = g.encode(text)
    check(g.decode(ident) == text, f"round trip of {text!r} via {ident!r}")
check(g.encode("<module>") == "_lt_module_gt_", "punctuation is spelled out")
check(g.decode("__lt__") == "__lt__", "dunder names are never decoded")
check(g.compute_hash(b"") == 5 and g.compute_hash(b"len") == 98, "hash function")

header = g.generate({"zeta", "alpha", "len", "_lt_stdin_gt_", "alpha2"})
main = [line.split('"')[1] for line in header.splitlines() if line.strip().startswith("X(")][217:]
check(main == ["<stdin>", "alpha", "alpha2", "zeta"], f"main pool sorted by bytes: {main}")
check(f"VN_QSTR_len = {g.STATIC.index('len')}," in header, "static names keep their number")
check("VN_QSTRnumber_of = 221," in header, "count")

try:
    g.generate({"x" * 256})
    check(False, "a name longer than 255 bytes is refused")
except ValueError:
    pass

with tempfile.TemporaryDirectory() as d:
    src = pathlib.Path(d, "a.cpp")
    src.write_text("f(VN_QSTR_hello); g(VN_QSTR_hello_dash_world);\n")
    out = pathlib.Path(d, "gen/q.h")
    sys.argv = ["gen_qstr.py", "--out", str(out), d]
    g.main()
    first = out.stat().st_mtime_ns
    text = out.read_text()
    check('"hello-world"' in text and "VN_QSTR_hello_dash_world" in text, "scan and escape")
    g.main()
    check(out.stat().st_mtime_ns == first, "unchanged output is not rewritten")
print("ok")
