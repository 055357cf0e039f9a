# Syntax errors the compiler reports, raised through compile() and exec() like any other
# exception, with the message of the first error (the messages are this interpreter's own).
sources = [
    "return 1",
    "break",
    "def f():\n    yield from x\nasync def g():\n    yield from x",
    "f() = 1",
    "del f()",
    "a, *b, *c = d",
    "x = *a",
    "f(a=1, 2)",
    "f(**a, *b)",
    "def f(a=1, b): pass",
    "def f(a, a): pass",
    "def f():\n    x = 1\n    global x",
    "nonlocal x",
    "{1: 2, 3}",
    "{1, 2: 3}",
    "try:\n    pass\nexcept:\n    pass\nexcept E:\n    pass",
    "def f():\n    from os import *",
    "class C:\n    def m():\n        super().x()",
    "await x",
    "yield",
]
for src in sources:
    try:
        exec(src)
        print("compiled:", repr(src))
    except SyntaxError as e:
        print("SyntaxError:", e.args[0])
try:
    compile("x +", "<test>", "exec")
except SyntaxError:
    print("parser SyntaxError")
print(eval(compile("40 + 2", "<test>", "eval")))
