# min, max, sorted and sum.

print(max([3, 1, 4, 1, 5]), min([3, 1, 4, 1, 5]), max(3, 9, 2), min("hello"), max("a", "b"))
print(max([], default=None), min((), default="empty"), max([2], default=0))
# Ties keep the first candidate; the key decides the order.
print(max(1, 1.0), min(1.0, 1), max([(1, "a"), (1, "b")], key=lambda t: t[0]))
print(max(["bb", "a", "ccc"], key=len), min(["bb", "a", "ccc"], key=len), max(-3, 2, key=abs))
print(max(range(5), key=lambda x: -x), min(iter([5, 2, 8])))
for bad in (lambda: max([]), lambda: min(()), lambda: max(), lambda: max(1, 2, nokey=1), lambda: max(1, "a")):
    try:
        bad()
    except (ValueError, TypeError) as e:
        print(type(e).__name__, e)

print(sorted([3, 1, 2]), sorted("cab"), sorted((3, 1, 2), reverse=True), sorted({"b": 1, "a": 2}))
print(sorted(["bb", "a", "ccc"], key=len), sorted([], key=len), sorted([2, 1], key=None))
data = [4, 2]
result = sorted(data)
print(result, data, result is data)
try:
    sorted([1, 2], len)
except TypeError as e:
    print("TypeError", e)

print(sum([1, 2, 3]), sum([], 10), sum(range(101)), sum([0.5, 0.25]), sum([[1], [2, 3]], []))
print(sum(x * x for x in range(4)), sum((1, 2), 0.5))
try:
    sum([1, "a"])
except TypeError as e:
    print("TypeError", e)
