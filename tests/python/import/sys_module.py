# The sys module.
import sys

print(sys.version.startswith("3.4.0; Larkspin "), " on " in sys.version, sys.version_info, sys.version_info[:2] >= (3, 4))
impl = sys.implementation
print(impl.name, impl._machine, impl._vpy, len(impl.version), type(impl.version[3]).__name__, impl[0])
print(sys.platform, sys.byteorder, sys.maxsize, sys.maxsize + 1, type(sys.maxsize).__name__)
print(type(sys.argv).__name__, sys.argv[0].endswith("sys_module.py"), sys.argv[1:])
print(type(sys.path).__name__, sys.path[0] == "" or sys.path[0].endswith("import"), type(sys.modules).__name__)
n = sys.stdout.write("written directly\n")
print(n)

sys.path.append("/extra")
print(sys.path[-1])
sys.path.pop()
new_path = ["/a", "/b"]
sys.path = new_path
print(sys.path is new_path, sys.path)
for value in ((1,), None):
    try:
        sys.path = value
    except TypeError as e:
        print("TypeError", e)
try:
    sys.platform = "other"
except AttributeError as e:
    print("AttributeError", e)

for arg in ((), (0,), (3,), ("message",)):
    try:
        sys.exit(*arg)
    except SystemExit as e:
        print("SystemExit", e.args)
try:
    sys.exit(1, 2)
except TypeError as e:
    print("TypeError", e)
sys.exit(0)
print("not reached")
