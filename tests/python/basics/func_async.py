# Coroutines driven by hand: await, async with (every way out awaits __aexit__), async for
# (StopAsyncIteration ends the loop).
class Suspend:
    def __await__(self):
        got = yield "suspended"
        return got
class Manager:
    def __init__(self, swallow=False):
        self.swallow = swallow
    async def __aenter__(self):
        print("aenter")
        return "value"
    async def __aexit__(self, t, v, tb):
        print("aexit", t.__name__ if t else None)
        return self.swallow
class Ticker:
    def __init__(self, n):
        self.n = n
    def __aiter__(self):
        return self
    async def __anext__(self):
        if self.n == 0:
            raise StopAsyncIteration
        self.n -= 1
        return self.n
def run(coro):
    value = None
    try:
        while True:
            print("yielded", coro.send(value))
            value = "resumed"
    except StopIteration as e:
        return e.value
async def main():
    print("await gives", await Suspend())
    async with Manager() as v:
        print("inside", v)
    async with Manager(swallow=True):
        raise ValueError("swallowed")
    try:
        async with Manager():
            raise KeyError("passes")
    except KeyError:
        print("KeyError passed through")
    async for t in Ticker(3):
        print("tick", t)
    async for t in Ticker(5):
        if t == 3:
            break
    else:
        print("not printed")
    async for t in Ticker(0):
        pass
    else:
        print("empty loop else")
    for i in range(2):
        async with Manager():
            if i == 0:
                continue
            break
    return "main done"
print(run(main()))
async def early():
    async with Manager():
        return "returned from inside"
print(run(early()))
