# The array, collections and io modules and what they hold.
import array
import collections
import io

print(array.__name__, array.array)
print(collections.__name__, collections.deque, collections.OrderedDict)
print(io.__name__, io.StringIO, io.BytesIO)
print(memoryview, type(memoryview(b'')) is memoryview)

# OrderedDict keeps insertion order.
d = collections.OrderedDict()
d['z'] = 1
d['a'] = 2
d['m'] = 3
del d['a']
d['a'] = 4
print(list(d), d)
print(collections.OrderedDict([('b', 1), ('a', 2)]))

from collections import namedtuple, deque
print(namedtuple('T', 'a')(1), deque([1], 1))
