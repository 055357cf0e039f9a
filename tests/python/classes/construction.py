# Construction: __new__ and __init__.

class Point:
    def __init__(self, x=0, y=0):
        self.x = x
        self.y = y


p = Point(1, y=2)
print(p.x, p.y, Point().x)


class BadInit:
    def __init__(self):
        return 1


try:
    BadInit()
except TypeError as e:
    print("TypeError", e)


# __new__ gets the class first; when it returns an instance of another class, __init__ is
# not called.
class Singleton:
    instance = None

    def __new__(cls, *args):
        print("__new__", cls.__name__, args)
        if cls.instance is None:
            cls.instance = super().__new__(cls)
        return cls.instance

    def __init__(self, *args):
        print("__init__", args)


a = Singleton(1)
b = Singleton(2)
print(a is b, type(a).__name__)


class Other:
    def __new__(cls):
        return 42

    def __init__(self):
        print("never")


print(Other())
print(type(Other.__dict__["__new__"]).__name__)
try:
    object.__new__(int)
except TypeError as e:
    print("TypeError", e)


# A class without __init__ takes its arguments anyway (nothing looks at them).
class Empty:
    pass


print(type(Empty(1, 2, k=3)).__name__)
try:
    object(1)
except TypeError as e:
    print("TypeError", e)
print(type(object()).__name__)


# Instances of a class made by type() are built the same way.
def init(self, v):
    self.v = v


T = type("T", (), {"__init__": init})
print(T(7).v)


# metaclass= names the callable that makes the class (class_keywords.py has the details).
class Meta(metaclass=type):
    pass
print(type(Meta).__name__)
