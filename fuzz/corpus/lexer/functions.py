import time

def f(a, *b, c=1, **d) -> int:
    """doc"""
    return a + b[0]

class C(object):
    x: int = 3
    async def g(self):
        await h()
