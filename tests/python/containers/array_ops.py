# array.array: indexing, slices, growth, operators and iteration.
from array import array


def show(f):
    try:
        print(f())
    except Exception as e:
        print(type(e).__name__, e)


# Indexing.
a = array('h', [10, 20, 30])
print(a[0], a[-1])
a[1] = -5
print(a)
show(lambda: a[3])
show(lambda: a[-4])
show(lambda: a['x'])


def set_item(x, i, v):
    x[i] = v


def del_item(x, i):
    del x[i]


show(lambda: set_item(a, 3, 1))
show(lambda: set_item(a, 0, 40000))
show(lambda: del_item(a, 0))
print(a)

# Slices read copies of the same typecode; only step 1 is supported.
a = array('i', range(6))
print(a[1:3], a[:], a[4:], a[10:], a[-2:], a[3:1])
show(lambda: a[::2])
b = a[1:3]
b[0] = 99
print(a[1])

# Slice assignment resizes arrays (growing exactly, keeping room when shrinking).
a = array('i', [0, 1, 2, 3])
a[1:3] = array('i', [7, 8, 9])
print(a)
a[0:4] = array('i')
print(a)
a[5:] = array('I', [5])        # same element size, other signedness: raw copy
print(a)
a[:] = a                       # the source is the target itself
print(a)
a[1:1] = a
print(a)
c = array('B', b'abc')
c[1:2] = b'XYZ'
print(c)
show(lambda: set_item(a, slice(0, 1), array('h', [1])))
show(lambda: set_item(a, slice(0, 1), [1]))
show(lambda: set_item(a, slice(0, 1), b'abcd'))
show(lambda: set_item(a, slice(0, 4, 2), array('i', [1, 2])))

# append grows by 8 slots, extend exactly; buffers of the same layout (and raw bytes) are
# copied, other iterables and arrays of another type are taken by value.
a = array('h')
for i in range(9):
    a.append(i)
print(a)
a.extend([100, 200])
a.extend(x for x in (1, 2))
a.extend(b'\x05\x00')
a.extend(array('h', [-1]))
a.extend(array('b', [-2]))
show(lambda: a.extend(array('f', [3.0])))
print(a)
a.extend(a)
print(len(a), a[15:])
show(lambda: a.extend(b'\x01'))
show(lambda: a.append(1.5))
show(lambda: a.extend([1, 'x']))
print(len(a))     # the items before the bad one stay

# Operators.
a = array('h', [1, 2])
print(a + array('h', [3]), a + b'\x04\x00', a + array('b', [5]))
show(lambda: a + [3])
a += [3, 4]
print(a)
print(a * 2, 2 * a, a * 0, a * -1)
b = a
b *= 2
print(b is a, a)
b *= 0
print(a, len(a))

# Comparisons: raw bytes of integer arrays of one kind; ordering by value for unsigned codes.
print(array('h', [1, 2]) == array('h', [1, 2]), array('h', [1]) == array('H', [1]))
print(array('B', b'ab') == b'ab', array('b', [97]) == bytearray(b'a'), array('B', b'a') == 'a')
print(array('h', [1]) == [1], array('h', [1]) != array('h', [2]))
print(array('H', [256]) > array('H', [1]), array('B', b'ab') < b'b', array('I', [1, 2]) <= array('I', [1]))
show(lambda: array('f', [1.0]) == array('f', [1.0]))
show(lambda: array('h', [1]) == b'\x01\x00')
show(lambda: array('h', [1]) < array('h', [2]))

# Membership: only bytearray searches for runs of bytes; numbers are not looked up.
print(b'a' in array('B', b'abc'), 'x' in array('B'), None in array('B'))
show(lambda: 1 in array('B', [1]))

# Iteration re-reads the length, so changing the array while iterating is safe.
a = array('i', [1, 2, 3, 4])
for x in a:
    print(x, end=' ')
    if x == 2:
        a[2:] = array('i')
print()
print(list(array('Q', [2**63])), sum(array('b', [-1, -2])), tuple(array('e', [0.5])))
