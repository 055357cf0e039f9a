# memoryview: windows on the storage of bytes, bytearray and arrays.
import gc
from array import array


def show(f):
    try:
        print(f())
    except Exception as e:
        print(type(e).__name__, e)


def set_item(x, i, v):
    x[i] = v


# Read-only and writable views.
m = memoryview(b'ab')
print(len(m), m[0], list(m), bytes(m))
show(lambda: set_item(m, 0, 1))
show(lambda: set_item(m, slice(0, 1), b'x'))
ba = bytearray(b'ab')
m = memoryview(ba)
m[0] = 65
print(ba)
show(lambda: set_item(m, 1, 256))
show(lambda: memoryview(5))
show(lambda: memoryview())

# A view of an array sees its elements; writes reach the array.
a = array('h', [1, -2, 3])
m = memoryview(a)
print(len(m), m[1], list(m))
m[2] = 300
print(a)

# Slices are views sharing the storage, with their own offset; so are views of views.
ba = bytearray(b'abcdef')
m = memoryview(ba)[1:5]
n = m[1:3]
print(bytes(m), bytes(n), n[0], n[-1])
n[0] = ord('X')
print(ba, bytes(memoryview(n)))
show(lambda: m[::2])
show(lambda: n[2])

# Slice assignment: exactly as many elements, from an array-like object or bytes.
m[0:2] = b'12'
print(ba)
m[2:4] = bytearray(b'34')
print(ba)
m[0:4] = m[0:4]            # the same storage on both sides
print(ba)
show(lambda: set_item(m, slice(0, 2), b'123'))
show(lambda: set_item(m, slice(0, 1), array('h', [1])))
show(lambda: set_item(m, slice(0, 1), [1]))

# cast: the same bytes as other elements.
a = array('h', [1, 256, -1])
m = memoryview(a).cast('B')
print(len(m), list(m))
print(list(memoryview(bytearray(b'\x01\x00\x02\x00')).cast('h')))
print(list(memoryview(bytearray(8))[4:].cast('i')))
show(lambda: memoryview(b'abc').cast('h'))
show(lambda: memoryview(bytearray(4))[1:3].cast('h'))
show(lambda: memoryview(b'ab').cast('x'))
w = memoryview(bytearray(4)).cast('I')
w[0] = 2**32 - 1
print(list(w), list(memoryview(b'\x00\x01').cast('H')))
show(lambda: set_item(memoryview(b'\x00\x01').cast('H'), 0, 1))

# Operators and methods.
m = memoryview(b'abc')
print(m.hex(), m[1:].hex(':'), memoryview(b'').hex())
print(m == b'abc', m == memoryview(bytearray(b'abc')), m != b'abd', m == 'abc', m == [97, 98, 99])
print(m + b'de', bool(memoryview(b'')), bool(m))
print(b'b' in m)
show(lambda: 98 in m)
show(lambda: hash(m))

# A view keeps the storage it shows alive.
m = memoryview(bytearray(b'xyz'))
gc.collect()
junk = [bytearray(b'.' * 40) for i in range(50)]
print(bytes(m))

# A view of an array that has grown since still reads the elements it saw.
a = array('i', [7, 8])
m = memoryview(a)
for i in range(200):
    a.append(i)
print(m[0], m[1], len(m))
