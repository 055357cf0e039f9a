# collections.deque: a bounded ring; a full deque drops from the other end or raises.
from collections import deque


def show(f):
    try:
        print(f())
    except Exception as e:
        print(type(e).__name__, e)


def set_item(x, i, v):
    x[i] = v


# Appending past maxlen drops the oldest item at the other end.
d = deque((), 2)
for i in (1, 2, 3):
    d.append(i)
print(d, list(d), len(d))
d.appendleft(0)
print(d)

# With flags bit 0 a full deque refuses more.
d = deque((), 2, 1)
d.append(1)
d.append(2)
show(lambda: d.append(3))
show(lambda: d.appendleft(3))
print(d)

# Both ends.
d = deque([1, 2, 3], 5)
d.appendleft(0)
d.extend([4, 5])
print(d, d.pop(), d.popleft(), d)
while d:
    print(d.popleft(), end=' ')
print()
show(lambda: d.pop())
show(lambda: d.popleft())

# Around the ring many times over.
d = deque((), 3)
for i in range(10):
    d.append(i)
    if i % 3 == 0:
        d.popleft()
print(d, len(d))

# Indexing for load and store; no slices.
d = deque('abc', 4)
print(d[0], d[-1], d[1])
d[1] = 'B'
d[-1] = 'C'
print(d)
show(lambda: d[3])
show(lambda: d[-4])
show(lambda: d[0:1])
show(lambda: d['x'])

# Construction.
print(deque(range(5), 3), deque([], maxlen=2), deque((), 0))
show(lambda: deque((), -1))
show(lambda: deque(()))
show(lambda: deque([1, 2, 3], 2, 1))
d = deque((), 0)
d.append(1)
d.appendleft(2)
print(d, len(d), bool(d))
show(lambda: deque((), 0, 1).append(1))

# extend with itself takes the items as they were.
d = deque([1, 2], 10)
d.extend(d)
print(d)

# Iteration runs from the oldest item and survives changes.
d = deque([1, 2, 3, 4], 4)
for x in d:
    print(x, end=' ')
    if x == 2:
        d.pop()
        d.pop()
print()
print(list(deque('xyz', 3)), 'y' in deque('xyz', 3), bool(deque((), 1)))
show(lambda: hash(deque((), 1)))
