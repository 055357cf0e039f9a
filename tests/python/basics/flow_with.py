# with: enter and exit order, the exception passed to __exit__, swallowing, and leaving the
# block by return, break and continue.
class CM:
    def __init__(self, name, swallow=False):
        self.name = name
        self.swallow = swallow
    def __enter__(self):
        print("enter", self.name)
        return self.name.upper()
    def __exit__(self, t, v, tb):
        print("exit", self.name, t.__name__ if t else None)
        return self.swallow
with CM("a") as x:
    print("body", x)
with CM("a") as x, CM("b") as y:
    print("both", x, y)
with CM("s", True):
    raise ValueError("swallowed")
print("after swallow")
try:
    with CM("p"):
        raise ValueError("propagates")
except ValueError as e:
    print("caught", e)
def ret():
    with CM("r"):
        return "returned"
print(ret())
for i in range(3):
    with CM(str(i)):
        if i == 0:
            continue
        if i == 1:
            break
print("i", i)
with CM("t") as (first, *rest):
    print(first, rest)
