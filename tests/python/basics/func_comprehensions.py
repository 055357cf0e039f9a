# Comprehensions: list, dict, set, nested clauses, conditions, their own scope, and the
# iteration variable not leaking.
print([x * 2 for x in range(5)])
print([x for x in range(10) if x % 2 if x > 2])
print([(x, y) for x in range(3) for y in range(x)])
print([[y for y in range(x)] for x in range(3)])
print(sorted({x % 3 for x in range(10)}))
d = {x: x * x for x in range(4)}
print(sorted(d.items()))
print(sorted({v: k for k, v in d.items()}.items()))
x = "outer"
print([x for x in "ab"], x)
def in_function(n):
    return [i * n for i in range(3)]
print(in_function(5))
def nested_scopes():
    base = 100
    return [[base + i + j for j in range(2)] for i in range(2)]
print(nested_scopes())
print([(i, c) for i, c in enumerate("xyz") if c != "y"])
matrix = [[1, 2, 3], [4, 5, 6]]
print([row[i] for i in range(3) for row in matrix])
print([[row[i] for row in matrix] for i in range(3)])
def walrus():
    total = 0
    sums = [total := total + v for v in range(5)]
    return sums, total
print(walrus())
print([y for v in range(4) if (y := v * v) > 3])
print(y)
