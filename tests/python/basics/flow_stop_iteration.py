# StopIteration: raised by __next__ it ends a for loop (and runs its else clause), a
# comprehension or a yield from (whose value it carries); raised anywhere else it is an ordinary
# exception, and leaving a generator body it becomes RuntimeError.
class It:
    def __init__(self): self.n = 0
    def __iter__(self): return self
    def __next__(self):
        self.n += 1
        if self.n > 2: raise StopIteration("with value")
        return self.n
for v in It(): print(v)
else: print("else ran")
try:
    for x in [1, 2]:
        raise StopIteration("from body")
except StopIteration as e:
    print("body StopIteration propagates:", e)
def g():
    for x in [1]:
        yield x
        raise StopIteration
try:
    list(g())
except RuntimeError as e:
    print("RuntimeError", e)
print(list(It()), [v for v in It()], sum(It()))
class SubStop(StopIteration): pass
class It2(It):
    def __next__(self):
        raise SubStop
for v in It2(): print("never")
else: print("subclass ends it too")
it = It()
print(next(it), next(it), next(it, "default"))
try:
    next(it)
except StopIteration as e:
    print("StopIteration", e.args)
def deleg():
    r = yield from It()
    print("yield from got", r)
list(deleg())
