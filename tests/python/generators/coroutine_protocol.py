# Coroutines share the generator protocol: send, throw and close act on the innermost
# suspended await; __await__ of a coroutine is the coroutine itself; awaiting something without
# __await__ fails, and awaiting a finished coroutine just gives None.

class Pause:
    def __init__(self, label):
        self.label = label
    def __await__(self):
        reply = yield self.label
        return (self.label, reply)

async def leaf(n):
    got = await Pause("leaf%d" % n)
    return got

async def worker():
    results = []
    for n in range(2):
        try:
            results.append(await leaf(n))
        except ValueError as e:
            results.append("caught " + str(e))
    return results

c = worker()
print(type(c).__name__, c.__await__() is c)
print(c.send(None))
print(c.send("first reply"))
try:
    c.send("second reply")
except StopIteration as e:
    print("result:", e.value)

c = worker()
c.send(None)
print(c.throw(ValueError("thrown in")))
try:
    c.send("done")
except StopIteration as e:
    print("result:", e.value)

# close() reaches the awaiting frame: finally clauses run.
async def guarded():
    try:
        await Pause("guarded")
    finally:
        print("guarded finally")
g = guarded()
g.send(None)
print(g.close())

try:
    worker().send("too early")
except TypeError as e:
    print("TypeError", e)

# Awaiting things that are not awaitable, and a finished coroutine.
async def await_value(v):
    return await v
for v in (5, "text", None):
    try:
        await_value(v).send(None)
    except (TypeError, AttributeError) as e:
        print(type(e).__name__, e)

async def quick():
    return "quick"
done = quick()
try:
    done.send(None)
except StopIteration as e:
    print("first run:", e.value)
async def await_again():
    return await done
try:
    await_again().send(None)
except (StopIteration, RuntimeError) as e:
    print("awaiting a finished coroutine:", type(e).__name__, e.args)

# A tiny round-robin scheduler over two coroutines.
async def task(name, steps):
    for i in range(steps):
        await Pause((name, i))
    return name + " finished"
ready = [task("a", 2), task("b", 3)]
while ready:
    t = ready.pop(0)
    try:
        print("step", t.send(None))
        ready.append(t)
    except StopIteration as e:
        print(e.value)
