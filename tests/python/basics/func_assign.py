# Assignment forms: chains, unpacking with and without a starred target, swaps, augmented
# assignment evaluating its target once, annotated assignment, del.
a = b = c = [1]
print(a is b is c)
x, y = 1, 2
x, y = y, x
print(x, y)
p, (q, r), s = 1, (2, 3), 4
print(p, q, r, s)
first, *middle, last = range(6)
print(first, middle, last)
*init, tail = "abc"
print(init, tail)
head, *empty = [0]
print(head, empty)
[m, n] = "mn"
print(m, n)
try:
    u, v = [1, 2, 3]
except ValueError:
    print("too many values")
try:
    u, v, w = [1, 2]
except ValueError:
    print("not enough values")
log = []
class Obj:
    def __init__(self):
        self.val = 10
def get(o):
    log.append("get")
    return o
def key(k):
    log.append("key")
    return k
o = Obj()
get(o).val += 5
store = {"k": 1}
get(store)[key("k")] *= 7
print(o.val, store["k"], log)
n: int = 3
count: int
print(n)
def local_annotation():
    z: int
    try:
        print(z)
    except NameError:
        print("annotated name is local and unbound")
local_annotation()
lst = [0, 1, 2, 3]
del lst[1], lst[-1]
print(lst)
del o.val
print(hasattr(o, "val"))
t = 1
del t
try:
    t
except NameError:
    print("t deleted")
i = j = 0
i += 1; j -= 1
print(i, j)
s = "a"
s *= 3
s += "b"
print(s)
bits = 0b1100
bits &= 0b1010; bits |= 1; bits ^= 0b11; bits <<= 2; bits >>= 1
print(bits)
f = 7
f //= 2; f **= 3; f %= 10
print(f)
