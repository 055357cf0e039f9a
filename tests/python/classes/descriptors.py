# Properties, descriptors and __set_name__.

class Temp:
    def __init__(self):
        self._c = 0

    @property
    def celsius(self):
        return self._c

    @celsius.setter
    def celsius(self, v):
        print("set", v)
        self._c = v

    @celsius.deleter
    def celsius(self):
        print("deleted")
        self._c = None

    fahrenheit = property(lambda self: self._c * 9 // 5 + 32)
    write_only = property(None, lambda self, v: print("write_only", v))


t = Temp()
t.celsius = 100
print(t.celsius, t.fahrenheit)
del t.celsius
print(t.celsius)
t.write_only = 5
try:
    t.fahrenheit = 1
except AttributeError as e:
    print("AttributeError", e)
try:
    del t.fahrenheit
except AttributeError as e:
    print("AttributeError", e)
try:
    t.write_only
except AttributeError as e:
    print("AttributeError", e)
print(type(Temp.celsius).__name__, type(Temp.__dict__["fahrenheit"]).__name__)

# getter/setter/deleter return new properties; the original is unchanged.
p1 = property(lambda self: 1)
p2 = p1.setter(lambda self, v: None)
print(p1 is p2, type(p2).__name__)
try:
    property(fget=len)
except TypeError as e:
    print("TypeError", e)
print(type(property(None, None, None, "doc")).__name__, type(property(doc="doc")).__name__)

# Properties are inherited, also by a class whose own dictionary has none.
class Hot(Temp):
    pass


h = Hot()
h.celsius = 60
print(h.fahrenheit)

# A descriptor is any class attribute with __get__, __set__ or __delete__. __set_name__ is
# called once the class exists, for each such value (in the order of the class dictionary's
# table, which is not the order of definition).
named = []


class Field:
    def __set_name__(self, owner, name):
        named.append((owner.__name__, name))
        self.name = "_" + name

    def __get__(self, obj, owner):
        return (owner.__name__, getattr(obj, self.name, "unset"))

    def __set__(self, obj, value):
        print("store", self.name[1:], value)
        object.__setattr__(obj, self.name, value)

    def __delete__(self, obj):
        print("remove", self.name[1:])


class Record:
    a = Field()
    b = Field()
    plain = 5


print(sorted(named))
r = Record()
print(r.a, r.plain)
r.a = 10
print(r.a, r.b)
del r.b
print(Record.plain)


class Lazy:
    def __get__(self, obj, owner):
        return "computed for " + type(obj).__name__


class Uses:
    value = Lazy()


class MoreUses(Uses):
    pass


print(Uses().value, MoreUses().value)
