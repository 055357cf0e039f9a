# Special methods of a class reach the operators, built-ins and syntax that use them.

class V:
    def __init__(self, x, y):
        self.x = x
        self.y = y

    def __repr__(self):
        return "V(%r, %r)" % (self.x, self.y)

    def __add__(self, other):
        return V(self.x + other.x, self.y + other.y)

    def __sub__(self, other):
        return V(self.x - other.x, self.y - other.y)

    def __mul__(self, k):
        return V(self.x * k, self.y * k)

    def __rmul__(self, k):
        return V(k * self.x, k * self.y)

    def __neg__(self):
        return V(-self.x, -self.y)

    def __pos__(self):
        return self

    def __invert__(self):
        return V(self.y, self.x)

    def __abs__(self):
        return abs(self.x) + abs(self.y)

    def __eq__(self, other):
        if not isinstance(other, V):
            return NotImplemented
        return self.x == other.x and self.y == other.y

    def __lt__(self, other):
        return abs(self) < abs(other)

    def __le__(self, other):
        return abs(self) <= abs(other)

    def __gt__(self, other):
        return abs(self) > abs(other)

    def __floordiv__(self, k):
        return V(self.x // k, self.y // k)

    def __mod__(self, k):
        return V(self.x % k, self.y % k)

    def __matmul__(self, other):
        return self.x * other.x + self.y * other.y


a = V(1, 2)
b = V(3, -4)
print(a + b, a - b, a * 3, 3 * a, -a, +a, ~a, abs(b))
print(a // 2, b % 3, a @ b)
print(a == V(1, 2), a != V(1, 2), a == 5, a != 5, a < b, a <= b, b > a)
print(sorted([b, a, V(0, 0)]), max(a, b), min([b, a]))


# Comparisons are not reflected: without __gt__, > is unsupported even though __lt__ exists.
class OnlyLess:
    def __lt__(self, other):
        return True


try:
    OnlyLess() > OnlyLess()
except TypeError as e:
    print("TypeError", e)

# In-place operators: += and -= have their own methods, the others fall back to the plain one.
class Acc:
    def __init__(self, n):
        self.n = n

    def __iadd__(self, k):
        print("iadd", k)
        self.n += k
        return self

    def __add__(self, k):
        print("add", k)
        return Acc(self.n + k)

    def __mul__(self, k):
        print("mul", k)
        return Acc(self.n * k)


acc = Acc(1)
same = acc
acc += 5
print(acc is same, acc.n)
acc *= 3
print(acc is same, acc.n)
v = V(1, 1)
v += V(2, 2)
v *= 2
print(v)

# Reflected operators are tried on the right operand when the left one declines.
class R:
    def __radd__(self, other):
        return "radd(%r)" % (other,)

    def __rsub__(self, other):
        return "rsub(%r)" % (other,)


print(1 + R(), [1] + R(), 2 - R())
try:
    R() + 1
except TypeError as e:
    print("TypeError", e)

# Truth, length, containment.
class Box:
    def __init__(self, items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __contains__(self, x):
        return x * 2 in self.items  # a truthy non-bool result becomes True


class Flag:
    def __init__(self, v):
        self.v = v

    def __bool__(self):
        return self.v


class Nothing:
    pass


print(len(Box([1, 2, 3])), bool(Box([])), bool(Box([0])), 2 in Box([4]), 3 in Box([4]), 3 not in Box([4]))
print(bool(Flag(True)), bool(Flag(False)), bool(Nothing()), "yes" if Flag(True) else "no", not Flag(False))


class Iterable:
    def __iter__(self):
        return iter([10, 20])


print(10 in Iterable(), 15 in Iterable(), list(Iterable()))

# Subscription.
class Table:
    def __init__(self):
        self.d = {}

    def __getitem__(self, k):
        print("get", k)
        return self.d[k]

    def __setitem__(self, k, v):
        print("set", k, v)
        self.d[k] = v

    def __delitem__(self, k):
        print("del", k)
        del self.d[k]


t = Table()
t["a"] = 1
t[1, 2] = "pair"
print(t["a"], t[1, 2])
del t["a"]
try:
    t["a"]
except KeyError:
    print("KeyError")

# Iteration through __iter__ and __next__, and through __getitem__ alone.
class Countdown:
    def __init__(self, n):
        self.n = n

    def __iter__(self):
        return self

    def __next__(self):
        if self.n == 0:
            raise StopIteration
        self.n -= 1
        return self.n


class Squares:
    def __getitem__(self, i):
        if i >= 4:
            raise IndexError
        return i * i


print(list(Countdown(3)), list(Squares()), [x for x in Squares() if x])
for i, sq in enumerate(Squares()):
    print(i, sq, end="; ")
print()

# Calling an instance.
class Adder:
    def __init__(self, base):
        self.base = base

    def __call__(self, *args, **kw):
        return self.base + sum(args) + sum(kw.values())


add = Adder(10)
print(add(1, 2), add(x=5), callable(add), callable(Nothing()))
try:
    Nothing()()
except TypeError as e:
    print("TypeError", e)

# Hashing: identity by default, unhashable with __eq__ alone, __hash__ when defined.
class WithHash:
    def __init__(self, k):
        self.k = k

    def __eq__(self, other):
        return self.k == other.k

    def __hash__(self):
        return self.k


class Unhashable:
    __hash__ = None


try:
    hash(Unhashable())
except TypeError as e:
    print("TypeError", e)
n = Nothing()
print(hash(n) == hash(n), {n: 1}[n], hash(WithHash(7)), len({WithHash(1), WithHash(1), WithHash(2)}))
try:
    hash(V(0, 0))
except TypeError as e:
    print("TypeError", e)
try:
    {V(0, 0): 1}
except TypeError as e:
    print("TypeError", e)

# Conversions.
class Num:
    def __int__(self):
        return 42

    def __float__(self):
        return 2.5


print(int(Num()), float(Num()))

# Unsupported operations name the method and both types.
try:
    Nothing() < Nothing()
except TypeError as e:
    print("TypeError", e)
try:
    -Nothing()
except TypeError as e:
    print("TypeError", e)
try:
    len(Nothing())
except TypeError as e:
    print("TypeError", e)
