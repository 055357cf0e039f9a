# A generator's life: created, running, suspended, finished. Breaking out of a for loop leaves
# it suspended (nothing runs its finally until it is closed); pend_throw queues an exception
# for the next resumption; a finally clause that yields during close is an error; a return in
# finally replaces the return value.

def tracked(log):
    try:
        yield 1
        yield 2
    finally:
        log.append("finally")

log = []
g = tracked(log)
for v in g:
    break
print(v, log)
g.close()
print(log)

# pend_throw: the exception is raised at the next resumption; the previous queued value (None
# when nothing was queued) is returned.
def waiter():
    while True:
        try:
            yield "waiting"
        except ValueError as e:
            yield "woken by " + str(e)
w = waiter()
next(w)
print(w.pend_throw(ValueError("first")))
print(next(w))
next(w)
print(w.pend_throw(ValueError("a")), repr(w.pend_throw(ValueError("b"))))
print(next(w))
fresh = waiter()
fresh.pend_throw(KeyError("before start"))
try:
    next(fresh)
except KeyError as e:
    print("unstarted generator raises it at once:", e)

# finally clauses during close.
def yields_in_finally():
    try:
        yield 1
    finally:
        yield "from finally"
y = yields_in_finally()
next(y)
try:
    y.close()
except RuntimeError as e:
    print("RuntimeError", e)

def return_in_finally():
    try:
        yield 1
        return "from try"
    finally:
        return "from finally"
r = return_in_finally()
next(r)
try:
    next(r)
except StopIteration as e:
    print("return value:", e.value)

# States seen from outside: an exception finishes the generator; so does a return.
def fails_once():
    yield "ok"
    raise KeyError("inside")
f = fails_once()
print(next(f))
for attempt in range(2):
    try:
        next(f)
    except KeyError as e:
        print("KeyError", e)
    except StopIteration:
        print("finished")

# Deep delegation and recursion through generators.
def nested(depth):
    if depth:
        yield from nested(depth - 1)
        yield depth
    else:
        yield "bottom"
print(list(nested(12)))
def tree(node):
    if isinstance(node, list):
        for child in node:
            yield from tree(child)
    else:
        yield node
print(list(tree([1, [2, [3, [4, []]], 5], [[6]]])))

# A generator over class-body names: the outermost iterable is read in the class body.
class Table:
    rows = [3, 1, 2]
    ordered = list(r * 10 for r in sorted(rows))
print(Table.ordered)

# zip over one iterator twice pairs neighbouring items; a generator is exhausted once.
it = iter(range(6))
print(list(zip(it, it)))
gen = (i for i in range(3))
print(next(gen), list(gen), list(gen))

# Endless recursion is stopped with a RuntimeError (which stack runs out first depends on the
# board), and the program goes on.
def endless(n):
    return endless(n + 1)
try:
    endless(0)
except RuntimeError:
    print("RuntimeError: recursion stopped")
print(sum(i for i in range(1000)))
