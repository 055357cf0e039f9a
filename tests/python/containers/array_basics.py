# array.array: construction, printing, element types and their ranges.
from array import array


def show(f):
    try:
        print(f())
    except Exception as e:
        print(type(e).__name__, e)


# Construction from every kind of initializer.
print(array('h'))
print(array('i', [1, -2, 3]))
print(array('B', (255, 0)))
print(array('b', range(-2, 3)))
print(array('H', (x * 2 for x in range(4))))   # no known length: appended
print(array('h', b'\x01\x00\xff\xff'))          # bytes are copied byte for byte
print(array('B', bytearray(b'AB')))
print(array('h', array('b', [-1, 5])))          # another array is taken by value
print(array('f', [1.5, 2]), array('d', [0.25, -3]))
print(array('e', [1.0, -2.5]))

# Bad typecodes and initializers.
show(lambda: array('x'))
show(lambda: array('z', [1]))
show(lambda: array(''))
show(lambda: array(1))
show(lambda: array('i', b'abc'))
show(lambda: array('B', 'ab'))
show(lambda: array('i', 5))
show(lambda: array('i', [1.5]))

# Every integer code stores its whole range and refuses what does not fit.
limits = [
    ('b', -128, 127), ('B', 0, 255), ('h', -32768, 32767), ('H', 0, 65535),
    ('i', -2**31, 2**31 - 1), ('I', 0, 2**32 - 1), ('l', -2**31, 2**31 - 1), ('L', 0, 2**32 - 1),
    ('q', -2**63, 2**63 - 1), ('Q', 0, 2**64 - 1),
]
for code, lo, hi in limits:
    a = array(code, [lo, hi])
    print(code, a[0] == lo, a[1] == hi)
    show(lambda: array(code, [lo - 1]))
    show(lambda: array(code, [hi + 1]))

# Values read back: big integers where they do not fit a small one; floats in single precision.
print(array('I', [2**32 - 1])[0], array('q', [-2**40])[0], array('L', [2**31])[0])
print(array('f', [0.1])[0] == 0.1, array('d', [1e38])[0], array('e', [65504.0, 1e6])[:])
print(array('i', [True, False]), array('f', [True]))

# Truth, length, hashing.
print(bool(array('h')), bool(array('h', [0])), len(array('q', range(7))))
show(lambda: hash(array('h')))
