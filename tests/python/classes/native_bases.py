# Classes derived from built-in types: the instance embeds a native object that does the
# native work.

class Stack(list):
    def push(self, x):
        self.append(x)

    def peek(self):
        return self[-1]


s = Stack([1, 2])
s.push(3)
print(s, len(s), s.peek(), s[0], s[1:], list(s), sum(s), 2 in s, s == [1, 2, 3])
print(isinstance(s, list), isinstance(s, Stack), type(s).__name__)
for x in s:
    print(x, end=" ")
print()
s[0] = 10
del s[1]
print(s, s.pop(), s)
# A native method taken from either class works on the instance.
Stack.append(s, 4)
list.append(s, 5)
print(s)
try:
    Stack.append(5, 1)
except TypeError as e:
    print("TypeError", e)


# Without a call of super().__init__(), the native object is made from the constructor's
# arguments once __init__ returns.
class Noted(list):
    def __init__(self, items):
        print("init with", items)


n = Noted([7, 8])
print(n, len(n))


# With one, the native object is made from its arguments instead.
class Counted(list):
    def __init__(self, n):
        super().__init__(range(n))
        self.append("end")


print(Counted(3))


# The native object does not exist before super().__init__(): touching it is an error.
class Early(list):
    def __init__(self):
        self.append(1)


try:
    Early()
except NotImplementedError as e:
    print("NotImplementedError", e)


class Mapping(dict):
    def total(self):
        return sum(self.values())


m = Mapping(a=1, b=2)
m["c"] = 3
print(sorted(m.items()), m.total(), len(m), "a" in m, m.get("z", 0))


class Money(int):
    def __repr__(self):
        return "$%d" % int(self)


cash = Money(5)
print(cash, cash + 1, cash * 2, int(cash), cash == 5, [cash])


class Celsius(float):
    def feel(self):
        return "warm" if self > 20 else "cold"


deg = Celsius(21.5)
print(deg, deg + 1, deg.feel(), float(deg), deg == 21.5, isinstance(deg, float))


class Word(str):
    def shout(self):
        return self.upper() + "!"


w = Word("hi")
print(w, w.shout(), len(w), w + "!", w == "hi", w.startswith("h"))


class Pair(tuple):
    def swap(self):
        return Pair((self[1], self[0]))


pr = Pair((1, 2))
print(pr, pr.swap(), pr[0], len(pr), hash(pr) == hash((1, 2)))

# A class whose first base is a stream type is a stream.
import io


class Log(io.StringIO):
    def note(self, text):
        self.write("note: " + text + "\n")


log = Log()
log.note("started")
print("printed", file=log)
print(repr(log.getvalue()), [line for line in Log("one\ntwo\n")])

# Two native bases cannot share one instance.
for bases in ((int, str), (list, dict)):
    try:
        type("Both", bases, {})
    except TypeError as e:
        print("TypeError", e)
