# Keyword arguments of the class statement: metaclass= picks the callable that makes the class;
# no other keyword has a meaning, and one is refused before the class body runs.

def tagging(name, bases, namespace):
    print("metaclass called for", name, bases, sorted(k for k in namespace if not k.startswith("__")))
    namespace["tag"] = name.lower()
    return type(name, bases, namespace)

class Base:
    def hello(self):
        return "hello from Base"

class Tagged(Base, metaclass=tagging):
    x = 1
    def method(self):
        return "method", self.x
print(Tagged.tag, Tagged().method(), Tagged().hello(), isinstance(Tagged(), Base))

class Plain(metaclass=type):
    pass
print(Plain, type(Plain), Plain.__bases__)

# The metaclass receives the finished namespace and may return anything at all.
def summary(name, bases, namespace):
    return name + " with " + ", ".join(sorted(k for k in namespace if not k.startswith("__")))
class NotAClass(metaclass=summary):
    a = 1
    def b(self): pass
print(NotAClass)

# Keywords given through ** reach the class statement the same way.
class FromMapping(**{"metaclass": tagging}):
    pass
print(FromMapping.tag)

# Zero-argument super() still finds the class a metaclass made.
class WithSuper(Base, metaclass=tagging):
    def hello(self):
        return "WithSuper and " + super().hello()
print(WithSuper().hello())

# A metaclass derived from type, with or without its own __new__.
class Meta(type):
    pass
class WithMeta(metaclass=Meta):
    a = 1
print(type(WithMeta).__name__, WithMeta.a, type(WithMeta()).__name__)
class Registering(type):
    made = []
    def __new__(meta, name, bases, namespace):
        Registering.made.append(name)
        return type(name, bases, namespace)
class First(metaclass=Registering):
    pass
class Second(Base, metaclass=Registering):
    pass
print(Registering.made, Second().hello())

body_ran = []
for source in ("class K(Base, flavour=1):\n    body_ran.append('K')",
               "class K(**{'metaclass': tagging, 'extra': 2}):\n    body_ran.append('K')",
               "class K(metaclass=len):\n    pass",
               "class K(metaclass=1):\n    pass"):
    try:
        exec(source)
        print("defined", K)
    except TypeError as e:
        print("TypeError", e)
print("bodies run:", body_ran)
