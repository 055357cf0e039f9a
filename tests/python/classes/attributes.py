# Instance and class attributes: the member map, class attributes seen through instances,
# __dict__, __getattr__, __setattr__ and __delattr__.

class C:
    shared = "class value"

    def method(self):
        return "method of " + self.name


c = C()
c.name = "c"
print(c.name, c.shared, c.method(), C.shared)
c.shared = "own value"
print(c.shared, C.shared)
del c.shared
print(c.shared)
try:
    del c.shared
except AttributeError as e:
    print("AttributeError", e)
try:
    c.missing
except AttributeError as e:
    print("AttributeError", e)
try:
    C.missing
except AttributeError as e:
    print("AttributeError", e)

# A method taken from the instance is bound; taken from the class it is a plain function.
m = c.method
print(m(), C.method(c))
C.added = lambda self: "added later to " + self.name
print(c.added())
C.shared = "changed"
print(c.shared, C.__name__)

# __dict__ of an instance is a read-only copy of its members.
d = c.__dict__
print(sorted(d.items()))
try:
    d["name"] = "x"
except TypeError:
    print("TypeError: read-only")
c.other = 1
print(sorted(d), sorted(c.__dict__))
print("shared" in C.__dict__, "method" in C.__dict__, C.__dict__["shared"])

# __getattr__ is asked only for names that are not found otherwise.
class Proxy:
    def __init__(self, target):
        self.target = target

    def __getattr__(self, name):
        print("getattr", name)
        return getattr(self.target, name)


p = Proxy([3, 1, 2])
p.target.sort()
print(p.target, p.count(1), p.index(2))
try:
    p.nothing
except AttributeError as e:
    print("AttributeError", e)
print(hasattr(p, "append"), hasattr(p, "nothing"))

# __setattr__ and __delattr__ see every store and delete; object's versions do the work.
class Logged:
    def __setattr__(self, name, value):
        print("setattr", name, value)
        object.__setattr__(self, name, value)

    def __delattr__(self, name):
        print("delattr", name)
        object.__delattr__(self, name)


g = Logged()
g.a = 1
setattr(g, "b", 2)
print(g.a, g.b)
del g.a
try:
    del g.a
except AttributeError as e:
    print("AttributeError", e)
try:
    object.__setattr__(5, "x", 1)
except TypeError as e:
    print("TypeError", e)


class Frozen:
    def __setattr__(self, name, value):
        raise AttributeError("frozen")


f = Frozen()
try:
    f.x = 1
except AttributeError as e:
    print("AttributeError", e)

# A special method added to a class after it has been subclassed would not reach the
# subclass's instances, so it is refused; before that it is accepted.
class Base:
    pass


class Derived(Base):
    pass


def set_hook(self, name, value):
    print("hook", name)
    object.__setattr__(self, name, value)


try:
    Base.__setattr__ = set_hook
except AttributeError as e:
    print("AttributeError", e)


class Alone:
    pass


Alone.__setattr__ = set_hook
x = Alone()
x.v = 1
print(x.v)
