# Closures meeting comprehensions and loops: comprehensions are scopes of their own that see the
# enclosing function's cells (but not a class body's names), lambdas made in a loop share one
# cell, nonlocal rebinding from helpers called in a comprehension, := binding in the function.
class K:
    v = 1
    try:
        r = [v for _ in range(2)]
    except NameError as e:
        print("NameError", e)
    first = [w * 2 for w in range(v + 1)]
print(K.first)
def f():
    fs = [(lambda: i) for i in range(3)]
    gs = [(lambda i=i: i) for i in range(3)]
    return [g() for g in fs], [g() for g in gs]
print(f())
def g():
    total = 0
    def add(n):
        nonlocal total
        total += n
    [add(i) for i in range(4)]
    return total
print(g())
def h():
    x = 0
    res = [x := x + i for i in range(4)]
    return res, x
print(h())
def nested_comp():
    return [[i * j for j in range(i)] for i in range(4)]
print(nested_comp())
def gen_cell():
    n = 2
    gen = (n * k for k in range(3))
    n = 5
    return list(gen)
print(gen_cell())
def counter_factory():
    cells = []
    for i in range(3):
        def make(i=i):
            count = i
            def bump():
                nonlocal count
                count += 10
                return count
            return bump
        cells.append(make())
    return [c() for c in cells] + [cells[0]()]
print(counter_factory())
x = "module"
def reads_global():
    return [x for _ in range(1)]
print(reads_global())
def closure_over_loop_var_after_loop():
    for i in range(3):
        pass
    return (lambda: i)()
print(closure_over_loop_var_after_loop())
def unbound_free():
    def inner():
        return later
    try:
        inner()
    except NameError as e:
        print("NameError", e)
    later = "bound"
    return inner()
print(unbound_free())
def set_dict_comp():
    base = 10
    return {k: base + k for k in range(2)}, sorted({base - k for k in range(2)})
print(set_dict_comp())
