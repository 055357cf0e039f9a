# Importing built-in modules, and the errors of import.
import sys
import gc
import builtins
import usys
import sys as system
from sys import byteorder, path as search_path

print(sys, gc, builtins, usys is sys, system is sys, byteorder, search_path is sys.path)
print(sys.__name__, gc.__name__, __name__)
# Built-in modules are not entered in sys.modules.
print(sys.modules)
import __main__
print(__main__.__name__, __main__.sys is sys, __main__.byteorder)
import vantor
from vantor import const
LIMIT = const(10)
print(vantor.const(3), LIMIT)
print(__import__("sys") is sys, __import__("gc", None, None, ("collect",), 0) is gc)

for statement in ("import nothing_here", "import sys.nothing", "from sys import nothing",
                  "from . import x", "from .rel import y"):
    try:
        exec(statement)
    except ImportError as e:
        print("ImportError", e)
for args in (("",), ("sys", None, None, None, -1), ("x", 5, None, None, 1)):
    try:
        __import__(*args)
    except (ValueError, TypeError) as e:
        print(type(e).__name__, repr(e))

# An empty sys.path limits import to the built-in modules.
saved = sys.path
sys.path = []
import gc as again
print(again is gc, sys.path)
sys.path = saved
print(sys.path is saved)

# Modules are objects with a dictionary; stores to a built-in module are refused (except to
# builtins and sys.path).
print(type(sys).__name__, "version" in sys.__dict__, sorted(k for k in vantor.__dict__))
try:
    gc.collect = None
except AttributeError as e:
    print("AttributeError", e)
try:
    del sys.exit
except AttributeError as e:
    print("AttributeError", e)
