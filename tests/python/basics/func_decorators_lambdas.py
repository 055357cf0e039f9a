# Decorators (evaluated in order, applied innermost first) and lambdas.
order = []
def tag(name):
    order.append("made " + name)
    def deco(f):
        order.append("applied " + name)
        def wrapper(*a):
            return name + "(" + str(f(*a)) + ")"
        return wrapper
    return deco
@tag("outer")
@tag("inner")
def value(x):
    return x
print(value(3))
print(order)
class Registry:
    items = []
    @classmethod
    def add(cls, f):
        cls.items.append(f.__name__)
        return f
@Registry.add
def first():
    pass
@Registry.add
def second():
    pass
print(Registry.items)
def twice(f):
    return lambda x: f(f(x))
@twice
def inc(x):
    return x + 1
print(inc(5))
square = lambda x: x * x
print(square(7), (lambda: "no args")(), (lambda a, b=3: a * b)(2))
print(sorted(["ccc", "a", "bb"], key=lambda s: len(s)))
print(list(map(lambda p: p[0] + p[1], [(1, 2), (3, 4)])))
make = lambda n: lambda m: n + m
print(make(1)(2))
