# Slices with a step. Lists take any step for reading and step 1 for storing; ranges slice into
# ranges; str, bytes, tuple, bytearray and memoryview take step 1 only and refuse others.
# Bounds: a missing bound depends on the step's sign, negative bounds count from the end, and
# everything is clamped into the sequence.

nums = list(range(10))
for s in [slice(None, None, 2), slice(None, None, -1), slice(None, None, -3), slice(8, 2, -2),
          slice(2, 8, -1), slice(-3, None, 1), slice(None, -7, -1), slice(100, None, -4),
          slice(-100, 100, 3), slice(5, -100, -2), slice(3, 3, 1), slice(None, None, 20)]:
    print(s, nums[s], s.indices(10))
print(nums[::2][::-1], nums[-1:-4:-1], nums[1:-1][::3])

r = range(0, 20, 3)
print(r[::2], r[::-1], r[5:1:-2], list(r[::-2]), r[100:], len(r[::4]))

# Storing and deleting list slices.
a = list(range(6))
a[1:3] = ["x", "y", "z"]
print(a)
a[4:] = ()
print(a)
b = list(range(8))
del b[2:5]
print(b)
del b[-2:]
print(b)
del b[10:]
print(b)
for stmt in ("b[::2] = [0, 0, 0]", "del b[::2]", "del b[::-1]"):
    try:
        exec(stmt)
        print(stmt, "->", b)
    except NotImplementedError as e:
        print(stmt, "-> NotImplementedError", repr(e))

# A zero step is refused everywhere.
for seq in (nums, r, "abc", b"abc", (1, 2)):
    try:
        seq[::0]
    except ValueError as e:
        print(type(seq).__name__, "ValueError", e)
    except NotImplementedError as e:
        print(type(seq).__name__, "NotImplementedError", e)

# Step 1 works for every sequence, with the same bound rules; other steps are refused.
for seq in ("héllo wörld", b"hello world", (1, 2, 3, 4, 5), bytearray(b"abcdef")):
    print(repr(seq[1:4]), repr(seq[-3:]), repr(seq[:-8]), repr(seq[4:1]), repr(seq[::1]), repr(seq[-100:100:None]))
    for step in (2, -1):
        try:
            seq[::step]
        except NotImplementedError as e:
            print(type(seq).__name__, step, "NotImplementedError", e)
m = memoryview(b"abcdef")
print(bytes(m[1:3]), bytes(m[-2:]))
try:
    m[::2]
except NotImplementedError as e:
    print("memoryview NotImplementedError", e)

# The slice object itself.
s = slice(1, 10, 2)
print(s, s.start, s.stop, s.step, slice(5), slice(None).indices(3), slice(-1, None, -1).indices(4))
try:
    slice(0, 1, 0).indices(5)
except ValueError as e:
    print("ValueError", e)
