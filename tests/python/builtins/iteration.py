# iter, next, all, any, len.

it = iter([1, 2])
print(next(it), next(it), next(it, "done"), next(it, None))
try:
    next(it)
except StopIteration as e:
    print("StopIteration", e.args)


def gen():
    yield "first"
    return "the value"


g = gen()
print(next(g))
try:
    next(g)
except StopIteration as e:
    print("StopIteration", e.args)
print(next(iter("ab")), list(iter((1, 2))), next(iter({"k": 1})))
try:
    iter(5)
except TypeError as e:
    print("TypeError", e)
try:
    next([1])
except TypeError as e:
    print("TypeError", e)

# all() and any() stop at the first deciding item.
seen = []


def watch(x):
    seen.append(x)
    return x


print(all([]), any([]), all([1, "x", [0]]), any([0, "", None]), all(watch(x) for x in [1, 0, 2]), seen)
seen = []
print(any(watch(x) for x in [0, 3, 4]), seen)
print(all(range(1, 5)), any(range(0)), all("abc"), any({0: 1}))
print(len("héllo"), len(b"\x00\x01"), len([]), len({1: 2, 3: 4}), len(range(10)), len({1, 2, 2}))
try:
    len(5)
except TypeError as e:
    print("TypeError", e)
