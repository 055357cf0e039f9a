# Multiple inheritance and super(): lookups walk the bases depth first, left to right (a base
# shared by two branches is searched in the first branch); super() searches the bases of the
# class the method is written in; class methods bind the class the lookup started from.

class Root:
    def who(self): return "Root"
    def only_root(self): return "only Root"
    @classmethod
    def make(cls): return "Root.make for " + cls.__name__
    @staticmethod
    def helper(x): return "helper " + str(x)

class Left(Root):
    def who(self): return "Left>" + super().who()
    @classmethod
    def make(cls): return "Left.make>" + super().make()

class Right(Root):
    def who(self): return "Right>" + super().who()
    def only_right(self): return "only Right"

class Both(Left, Right):
    def who(self): return "Both>" + super().who()

b = Both()
print(b.who(), b.only_root(), b.only_right())
print(Both.make(), b.make(), Left.make())
print(Both.helper(1), b.helper(2))
print(super(Left, b).who(), super(Both, b).who())
print(super(Left, Both).make())

# The depth-first walk finds Root's method before Right's override.
class RootSays:
    def greet(self): return "RootSays"
class Plain(RootSays): pass
class Override(RootSays):
    def greet(self): return "Override"
class Diamond(Plain, Override): pass
print(Diamond().greet())

# super() in __init__ chains, with arguments, and in a class without explicit bases.
class A:
    def __init__(self, **kw):
        print("A.__init__", sorted(kw))
        super().__init__()
class B(A):
    def __init__(self, b, **kw):
        print("B.__init__", b)
        super().__init__(**kw)
class C(B):
    def __init__(self):
        super().__init__(1, extra=2)
C()

# super() inside nested functions and comprehensions of a method.
class Outer(Root):
    def who(self):
        def inner():
            return super(Outer, self).who()
        return [inner() for _ in range(2)]
print(Outer().who())

# Properties and data descriptors are reached through super() too.
class HasProp:
    @property
    def value(self): return "HasProp.value"
class SubProp(HasProp):
    @property
    def value(self): return "SubProp+" + super().value
print(SubProp().value)

# Errors.
for make in (lambda: super(1, b), lambda: super(Right, Left()), lambda: super(Root)):
    try:
        make()
    except TypeError as e:
        print("TypeError", e)
try:
    super(Root, Root()).missing
except AttributeError as e:
    print("AttributeError", e)
print(repr(super(Left, b))[:20])
