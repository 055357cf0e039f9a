# Generators suspended inside with blocks, finally clauses and except handlers: throw and close
# unwind them in order; an exception thrown in while another is handled gets it as context;
# delegating to a plain iterator passes throw and close straight to the delegator.
class CM:
    def __init__(self, n): self.n = n
    def __enter__(self): print("enter", self.n); return self
    def __exit__(self, t, v, tb): print("exit", self.n, t and t.__name__); return False
def g():
    for i in range(3):
        with CM(i):
            try:
                yield i
            finally:
                print("finally", i)
x = g()
print(next(x))
try:
    x.throw(KeyError("k"))
except KeyError as e:
    print("out", e)
x = g(); next(x); next(x); x.close(); print("closed")
def h():
    try:
        raise ValueError("orig")
    except ValueError:
        try:
            yield "in except"
        except KeyError as e:
            print("thrown while handling; context:", repr(e.__context__))
            yield "after"
hh = h(); print(next(hh)); print(hh.throw(KeyError("t")))
def d():
    yield from iter([1, 2, 3])
dd = d(); next(dd)
try:
    dd.throw(IndexError("to plain iterator"))
except IndexError as e:
    print("IndexError", e)
dd = d(); next(dd); print(dd.close())
def d2():
    try:
        yield from iter([1, 2])
    except IndexError:
        yield "caught in delegator"
dd = d2(); next(dd); print(dd.throw(IndexError))
def inner():
    yield 1
    yield 2
def chain():
    a = yield from inner()
    b = yield from inner()
    return a, b
c = chain()
print(list(c))
def gen_in_gen():
    for v in (x * 2 for x in range(3)):
        yield v
        yield from (y for y in "ab")
print(list(gen_in_gen()))
def exc_in_genexp():
    return list(1 // x for x in [1, 0])
try:
    exc_in_genexp()
except ZeroDivisionError as e:
    print("ZeroDivisionError", e)
def nested_try_yield():
    try:
        try:
            yield 1
        finally:
            print("inner finally")
            yield 2
    finally:
        print("outer finally")
n = nested_try_yield()
print(next(n), next(n))
try:
    next(n)
except StopIteration:
    print("done")

# Suspended in the middle of an unwind: a return, break or continue waiting for its finally
# clause keeps its value and target across the yield.
def g():
    try:
        return 5
    finally:
        yield "in finally during return"
it = g()
print(next(it))
try:
    next(it)
except StopIteration as e:
    print("return value kept across the yield:", e.value)
def h():
    for i in range(3):
        try:
            if i == 1:
                break
        finally:
            yield "finally %d" % i
    yield "after loop"
print(list(h()))
def k():
    for i in range(2):
        try:
            continue
        finally:
            x = yield i
            print("sent", x)
kk = k(); print(next(kk)); print(kk.send("a"))
try: kk.send("b")
except StopIteration: print("done")
def w():
    class CM:
        def __enter__(s): return s
        def __exit__(s, *a):
            print("exit", a[0])
            return True
    with CM():
        yield "in with"
        raise ValueError
    yield "after with"
print(list(w()))
