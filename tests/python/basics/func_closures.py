# Closures: captured variables are shared cells, nonlocal and global rebind them, each call
# gets fresh cells, and class bodies do not form scopes for the functions inside them.
def counter():
    n = 0
    def inc(by=1):
        nonlocal n
        n += by
        return n
    def get():
        return n
    return inc, get
inc, get = counter()
inc(); inc(5)
print(get())
inc2, get2 = counter()
print(inc2(), get())
def late_binding():
    fs = [lambda: i for i in range(3)]
    return [f() for f in fs]
print(late_binding())
def early_binding():
    fs = [lambda i=i: i for i in range(3)]
    return [f() for f in fs]
print(early_binding())
def deep():
    x = "outer"
    def middle():
        def inner():
            return x
        return inner()
    x = "rebound"
    return middle()
print(deep())
def param_captured(p):
    def read():
        return p
    p = p * 2
    return read()
print(param_captured(21))
g = "global"
def shadow():
    g = "local"
    def inner():
        return g
    return inner()
print(shadow(), g)
def set_global():
    global g
    g = "changed"
set_global()
print(g)
x = "module x"
class C:
    x = "class x"
    def method(self):
        return x
    in_class = [x for _ in range(1)]
print(C().method(), C.x, C.in_class)
def make_adders():
    return [lambda v, k=k: v + k for k in range(3)]
print([a(10) for a in make_adders()])
def nonlocal_chain():
    a = 1
    def f1():
        def f2():
            nonlocal a
            a += 10
        f2()
        return a
    return f1(), a
print(nonlocal_chain())
def delete_cell():
    v = 1
    def read():
        return v
    del v
    try:
        read()
    except NameError:
        print("cell emptied")
delete_cell()
