# id, hash, callable, repr, globals, locals, input, __repl_print__ and the builtins module.
import builtins

a = [1]
b = [1]
print(id(a) == id(a), id(a) == id(b), type(id(a)).__name__, id(1) == id(1))
print(hash(1), hash(-1), hash(True), hash(1.0) == hash(1), hash("abc") == hash("abc"), hash((1, 2)) == hash((1, 2)))
print(hash(len) == hash(len), type(hash(builtins)).__name__)
for bad in ([], {}, {1}):
    try:
        hash(bad)
    except TypeError as e:
        print("TypeError", e)
print(callable(len), callable(int), callable(lambda: 0), callable(5), callable("s"), callable(a.append))
print(repr("it's"), repr(b"\x00"), repr(1.5), repr(None), repr([1, "a"]), repr(repr))

value = 10
g = globals()
print(g["value"], g is globals(), "builtins" in g, locals() is g)
g["made_here"] = 1
print(made_here)

# Without a console, input() meets the end of input at once.
try:
    input("prompt> ")
except EOFError:
    print("EOFError")

# The REPL prints expression values through __repl_print__, which also keeps the last one as _.
__repl_print__(42)
__repl_print__(None)
__repl_print__("text")
print(_, builtins._)

# Assigning to builtins changes what every name lookup finds; deleting the name restores it.
builtins.len = lambda x: "patched"
print(len([1, 2]), builtins.len([]))
del builtins.len
print(len([1, 2]))
builtins.brand_new = "new"
print(brand_new)
del builtins.brand_new
try:
    brand_new
except NameError as e:
    print("NameError", e)
try:
    del builtins.never_there
except AttributeError as e:
    print("AttributeError", e)
print(builtins.__name__, builtins.print is print, NotImplemented, Ellipsis, ...)
