# Inheritance: the lookup walks the bases depth first, left to right; super(); class and static
# methods; isinstance and issubclass.

class A:
    def who(self):
        return "A"

    def hello(self):
        return "hello from A"


class B(A):
    def who(self):
        return "B"


class C(A):
    def who(self):
        return "C"

    def hello(self):
        return "hello from C"

    def only_c(self):
        return "C only"


class D(B, C):
    pass


d = D()
# D, B, A, C: A's hello is found before C's (this is not C3 linearisation).
print(d.who(), d.hello(), d.only_c())
print(D.__bases__, B.__bases__, A.__bases__, object.__bases__)


# super() walks the bases of the class the method is defined in.
class Base:
    def __init__(self, x):
        print("Base.__init__", x)
        self.x = x

    def describe(self):
        return "Base(%r)" % self.x


class Middle(Base):
    def __init__(self, x):
        print("Middle.__init__", x)
        super().__init__(x + 1)

    def describe(self):
        return "Middle<" + super().describe() + ">"


class Leaf(Middle):
    def __init__(self):
        print("Leaf.__init__")
        super(Leaf, self).__init__(10)

    def describe(self):
        return "Leaf<" + super().describe() + ">"


leaf = Leaf()
print(leaf.x, leaf.describe())
print(super(Middle, leaf).describe(), super(Leaf, leaf).describe())
print(str(super(Leaf, leaf))[:22])


# super() searches the bases of the class it is used in, not the rest of the instance's
# lookup order: in a diamond, C's method is skipped.
class Top:
    def chain(self):
        return ["Top"]


class Left(Top):
    def chain(self):
        return ["Left"] + super().chain()


class Right(Top):
    def chain(self):
        return ["Right"] + super().chain()


class Bottom(Left, Right):
    def chain(self):
        return ["Bottom"] + super().chain()


print(Bottom().chain())


# super() with only object as base reaches object's no-op methods.
class Plain:
    def __init__(self):
        super().__init__()
        print("Plain ready")


Plain()
try:
    super(1, leaf)
except TypeError as e:
    print("TypeError", e)
try:
    super(Leaf, Plain())
except TypeError as e:
    print("TypeError", type(e).__name__)


# Class and static methods; a class method found in a base binds the class it was called on.
class Shape:
    count = 0

    @classmethod
    def make(cls, *args):
        cls.count += 1
        return cls(*args)

    @staticmethod
    def area_of(w, h):
        return w * h

    def __init__(self, name="shape"):
        self.name = name


class Square(Shape):
    def __init__(self, side=1):
        super().__init__("square")
        self.side = side

    @classmethod
    def make(cls, side):
        print("Square.make", cls.__name__)
        return super().make(side)


s = Square.make(3)
print(type(s).__name__, s.name, s.side, Square.count, Shape.count)
print(Shape.area_of(2, 3), s.area_of(4, 5), Shape.make().name, Shape.count)
print(type(Square.__dict__["make"]).__name__, type(Shape.__dict__["area_of"]).__name__)

# isinstance and issubclass, with tuples, built-in types and object.
print(isinstance(d, A), isinstance(d, C), isinstance(d, (int, str)), isinstance(d, (int, B)))
print(issubclass(D, A), issubclass(D, D), issubclass(A, D), issubclass(bool, object), issubclass(KeyError, LookupError))
print(isinstance(3, int), isinstance("x", object), isinstance(None, object), isinstance(A, type))
for bad in (lambda: issubclass(d, A), lambda: isinstance(d, 5), lambda: issubclass(D, (A, "x"))):
    try:
        bad()
    except TypeError as e:
        print("TypeError", e)

# type() of anything, and classes made by type().
print(type(d) is D, type(D), type(3), type(None).__name__)
Dyn = type("Dyn", (Square,), {"extra": 42, "who": lambda self: "Dyn"})
dyn = Dyn(2)
print(Dyn, dyn.extra, dyn.who(), dyn.side, isinstance(dyn, Shape), Dyn.__bases__)
for args in ((), (1, 2), ("X", [], {}), ("X", (5,), {}), ("X", (), [])):
    try:
        type(*args)
    except TypeError as e:
        print("TypeError", args, e)
try:
    type("X", (type(None),), {})
except TypeError as e:
    print("TypeError", e)
