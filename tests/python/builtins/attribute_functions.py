# getattr, setattr, hasattr, delattr and dir.

class Thing:
    kind = "thing"

    def __init__(self):
        self.size = 3

    def grow(self, n):
        self.size += n
        return self.size

    @property
    def broken(self):
        raise ValueError("property failed")


t = Thing()
print(getattr(t, "size"), getattr(t, "kind"), getattr(Thing, "kind"), getattr(t, "nope", "default"))
grow = getattr(t, "grow")
print(grow(2), t.size)
setattr(t, "colour", "red")
print(t.colour, hasattr(t, "colour"), hasattr(t, "nope"), hasattr(Thing, "grow"))
delattr(t, "colour")
print(hasattr(t, "colour"))
try:
    getattr(t, "nope")
except AttributeError as e:
    print("AttributeError", e)
try:
    delattr(t, "nope")
except AttributeError as e:
    print("AttributeError", e)
# Only AttributeError is absorbed; other errors come through.
try:
    hasattr(t, "broken")
except ValueError as e:
    print("ValueError", e)
try:
    getattr(t, "broken", None)
except ValueError as e:
    print("ValueError", e)
for bad in (lambda: getattr(t, 5), lambda: setattr(t, None, 1), lambda: hasattr(t, b"size")):
    try:
        bad()
    except TypeError as e:
        print("TypeError", e)
try:
    setattr(5, "x", 1)
except AttributeError as e:
    print("AttributeError", e)

# dir(obj) lists the names that load from the object.
names = dir(t)
print("size" in names, "grow" in names, "kind" in names, "nope" in names)
print([n for n in dir([]) if not n.startswith("_")][:4])


class Custom:
    def __dir__(self):
        return ["b", "a"]


print(dir(Custom()))
x_at_module_level = 1
print("x_at_module_level" in dir(), "Thing" in dir())
