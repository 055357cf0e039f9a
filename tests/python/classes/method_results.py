# What the interpreter makes of the values special methods return.

class Len:
    def __init__(self, n):
        self.n = n

    def __len__(self):
        return self.n


# A length is a non-negative integer: anything else is refused, because every user of a
# length reads it as one.
print(len(Len(3)), bool(Len(0)), bool(Len(2)), len(Len(True)))
for bad in (-1, "3", 2.5):
    try:
        len(Len(bad))
    except (TypeError, ValueError) as e:
        print(type(e).__name__, e)


# __bool__ results are taken by their truth.
class Truth:
    def __init__(self, v):
        self.v = v

    def __bool__(self):
        return self.v


print([bool(Truth(v)) for v in (True, False, 1, 0, [], "x")])


# __hash__ results are truncated to a machine integer.
class Hash:
    def __init__(self, h):
        self.h = h

    def __hash__(self):
        return self.h

    def __eq__(self, other):
        return self.h == other.h


print(hash(Hash(12)), hash(Hash(-5)), Hash(2**40) in {Hash(2**40)})
try:
    hash(Hash("x"))
except TypeError as e:
    print("TypeError", e)


class ToInt:
    def __init__(self, v):
        self.v = v

    def __int__(self):
        return self.v


print(int(ToInt(5)))
try:
    int(ToInt("5"))
except TypeError as e:
    print("TypeError", repr(e))


# NotImplemented from a binary method counts as not supported.
class Picky:
    def __add__(self, other):
        return NotImplemented

    def __eq__(self, other):
        return NotImplemented


try:
    Picky() + 1
except TypeError as e:
    print("TypeError", e)
p = Picky()
print(p == p, p == Picky(), p != Picky())
