# Comparisons, chains (each operand evaluated once), membership and identity.
def v(x, log):
    log.append(x)
    return x
log = []
print(v(1, log) < v(2, log) < v(3, log), log)
log = []
print(v(3, log) < v(2, log) < v(1, log), log)
log = []
print(v(1, log) < v(5, log) > v(2, log) == v(2, log) != v(7, log), log)
print(1 == 1.0, 1 != 2, 2 <= 2, 3 >= 4, "a" < "b" < "c")
print(2 in [1, 2], 2 not in [1, 2], "x" in "xyz", 3 not in range(3))
n = None
e = []
one, two = 1, 2
print(n is None, n is not None, e is list(), e is e, one < two is not n)
a = [1]
b = a
print(a is b, a is not b, a == [1] == b)
