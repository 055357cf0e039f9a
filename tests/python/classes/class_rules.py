# Rules a class must follow and the errors that enforce them: special methods added after
# subclassing, the results __init__ and __new__ may give, properties without accessors,
# __getattr__ as the last resort, type() with three arguments, and bases that cannot combine.

class Parent:
    pass
def setattr_hook(self, name, value):
    print("hook", name, value)
Parent.__setattr__ = setattr_hook     # allowed: nothing derives from Parent yet
Parent().x = 1

class Base:
    pass
class Derived(Base):
    pass
for name, value in [("__setattr__", setattr_hook), ("__delattr__", setattr_hook),
                    ("prop", property(lambda self: 1)), ("plain", 42)]:
    try:
        setattr(Base, name, value)
        print("set", name)
    except AttributeError as e:
        print(name, "AttributeError", e)
print(Derived.plain, Derived().plain)
del Base.plain
print(hasattr(Derived, "plain"))
try:
    del Base.plain
except AttributeError as e:
    print("AttributeError", e)

# __init__ must return None; __new__ may return anything, and __init__ then runs only for an
# instance of the class itself.
class InitResult:
    def __init__(self, result):
        self.result = result
        return result
for result in (None, 1, "text", []):
    try:
        print(InitResult(result).result)
    except TypeError as e:
        print("TypeError", e)

class Other:
    pass
class NewResult:
    def __new__(cls, what):
        if what == "other":
            return Other()
        if what == "number":
            return 7
        return object.__new__(cls)
    def __init__(self, what):
        print("__init__ ran for", what)
for what in ("self", "other", "number"):
    print(type(NewResult(what)).__name__)
try:
    object.__new__(int)
except TypeError as e:
    print("TypeError", e)

# Properties without a getter, setter or deleter.
class Props:
    read_only = property(lambda self: "read only")
    write_only = property(None, lambda self, v: print("stored", v))
p = Props()
print(p.read_only)
p.write_only = 5
for action in ("p.write_only", "setattr(p, 'read_only', 1)", "delattr(p, 'read_only')"):
    try:
        eval(action)
    except AttributeError as e:
        print(action, "AttributeError", e)

# __getattr__ runs only when everything else failed; its AttributeError means "absent" to
# hasattr and getattr with a default.
class Fallback:
    real = "real"
    def __getattr__(self, name):
        if name.startswith("dyn_"):
            return name[4:]
        raise AttributeError("no " + name)
f = Fallback()
print(f.real, f.dyn_value, hasattr(f, "dyn_x"), hasattr(f, "other"), getattr(f, "other", "default"))
try:
    f.other
except AttributeError as e:
    print("AttributeError", e)

# type(name, bases, dict) and its argument checks.
Made = type("Made", (Base,), {"v": 3, "get": lambda self: self.v * 2})
print(Made, Made().get(), issubclass(Made, Base), Made.__name__)
for args in [(1, (), {}), ("N", [], {}), ("N", (), []), ("N", (1,), {}), ("N", (bool,), {}), ("a", "b")]:
    try:
        type(*args)
    except TypeError as e:
        print("type%r TypeError %s" % (args, e))

# Native bases that cannot combine, and instances that need the native part first.
try:
    class Conflict(int, str):
        pass
except TypeError as e:
    print("TypeError", e)
class EarlyList(list):
    def __init__(self):
        self.append(1)
try:
    EarlyList()
except NotImplementedError as e:
    print("NotImplementedError", e)

# Hashing: a class with __eq__ but no __hash__ is unhashable; without __eq__ identity counts.
class EqOnly:
    def __eq__(self, other):
        return True
class Neither:
    pass
try:
    {EqOnly(): 1}
except TypeError as e:
    print("TypeError unhashable")
n1, n2 = Neither(), Neither()
print(len({n1: 1, n2: 2, n1: 3}), n1 == n1, n1 == n2, EqOnly() == 5)
