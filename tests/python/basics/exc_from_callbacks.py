# Exceptions raised by Python code that native code calls back (__hash__, __eq__, key
# functions, generators consumed by constructors, star arguments and unpacking) come out of
# the native call unchanged, and the program goes on.
class H:
    def __hash__(self): raise KeyError("hash failed")
try:
    {H(): 1}
except KeyError as e: print("KeyError", e)
class E:
    def __hash__(self): return 1
    def __eq__(self, o): raise ValueError("eq failed")
d = {E(): 1}
try:
    d[E()]
except ValueError as e: print("ValueError", e)
try:
    sorted([3, 1, 2], key=lambda v: 1 / (v - 1))
except ZeroDivisionError as e: print("ZeroDivisionError", e)
def gen():
    yield 1
    raise IndexError("gen failed")
for name, make in [("list", list), ("tuple", tuple), ("set", set), ("sorted", sorted), ("sum", sum),
                   ("dict.fromkeys", dict.fromkeys), ("print", lambda g: print(*g))]:
    try:
        make(gen())
    except IndexError as e: print(name, "IndexError", e)
try:
    a, b = gen()
except IndexError as e: print("unpack IndexError", e)
l = [1, 2, 3]
for v in l:
    if v == 1: l.remove(v)
print(l)
try:
    "%d" % "x"
except TypeError as e: print("TypeError", e)
try:
    print(*gen())
except IndexError as e: print("star IndexError", e)
def f(*a): return a
try:
    f(*gen())
except IndexError as e: print("call star IndexError", e)
print("alive")
