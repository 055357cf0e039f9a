# Classes as the compiler builds them: the body runs once with its own namespace, methods,
# super() without arguments, __class__, classes made inside functions, properties.
class Base:
    kind = "base"
    def __init__(self, v):
        self.v = v
    def describe(self):
        return self.kind + ":" + str(self.v)
    def total(self, *extra):
        return self.v + sum(extra)
class Derived(Base):
    kind = "derived"
    def __init__(self, v, w):
        super().__init__(v)
        self.w = w
    def describe(self):
        return "[" + super().describe() + "]"
    def total(self, *extra):
        return super().total(self.w, *extra)
    def cls(self):
        return __class__
d = Derived(1, 2)
print(d.describe(), d.total(), d.total(10), d.cls() is Derived)
print(type(d).__name__, isinstance(d, Base), Derived.__name__)
class Counter:
    count = 0
    print("class body runs once")
    def __init__(self):
        Counter.count += 1
Counter(); Counter()
print(Counter.count)
def make_class(n):
    class Local:
        value = n
        def get(self):
            return self.value + n
    return Local
print(make_class(5)().get())
class Props:
    def __init__(self):
        self._x = 0
    @property
    def x(self):
        return self._x
    @x.setter
    def x(self, v):
        self._x = v * 2
p = Props()
p.x = 4
print(p.x)
p.y = 1
p.y += 5
del p._x
print(p.y, hasattr(p, "_x"))
