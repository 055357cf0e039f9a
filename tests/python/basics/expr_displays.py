# Tuples, lists, dicts, sets, subscripts and slices.
a, b = 3, 4
print((a, b), (a,), (), [a, b], [], [a])
t = 1, 2, 3
print(t, len(t), t[0], t[-1])
d = {"x": a, "y": b}
print(d["x"], d["y"], len(d), {}, len({}))
s = {a, b, a}
print(len(s), a in s, 5 in s)
print(sorted({i % 3 for i in range(10)}))
l = list(range(10))
print(l[2:5], l[:3], l[7:], l[-2:], l[:], l[8:100], l[5:2])
print(l[1, ] if False else l[1])
m = [[1, 2], [3, 4]]
print(m[1][0], m[-1][-1])
l[2:4] = ["a", "b", "c"]
print(l)
del l[0:2]
print(l)
l[-1] += 10
print(l[-1])
print((1, 2) + (3,), [1] * 3, "ab" * 2)
print(((), ((),)), [[]], [(1, [2, (3,)])])
