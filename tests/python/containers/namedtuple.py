# collections.namedtuple: tuple types whose fields read as attributes.
from collections import namedtuple


def show(f):
    try:
        print(f())
    except Exception as e:
        print(type(e).__name__, e)


Point = namedtuple('Point', 'x y')
p = Point(1, 2)
print(p, p.x, p.y, Point, type(p) is Point)

# Fields from a string (whitespace or commas) or from a sequence of names.
print(namedtuple('A', 'a, b,c')(1, 2, 3), namedtuple('B', ['u', 'v'])(0, 0), namedtuple('C', ('w',))(5))
print(namedtuple('E', '')(), namedtuple('E', [])())
show(lambda: namedtuple('F', [1]))
show(lambda: namedtuple(3, 'a'))

# Construction: positions, field names, or both; exactly one value for every field.
print(Point(y=4, x=3), Point(5, y=6))
show(lambda: Point(1))
show(lambda: Point(1, 2, 3))
show(lambda: Point(1, z=2))
show(lambda: Point(1, x=2))
show(lambda: Point(x=1))

# Attributes are read-only; the tuple's methods are there.
def set_x(t):
    t.x = 5


def del_x(t):
    del t.x


show(lambda: set_x(p))
show(lambda: del_x(p))
show(lambda: p.z)
print(Point(1, 1).count(1), p.index(2))

# Everything a tuple does.
print(p[0], p[-1], p[:1], len(p), list(p), p + (3,), p * 2)
print(p == (1, 2), (1, 2) == p, p == Point(1, 2), p != (2, 1), p < (1, 3), p == [1, 2])
print(hash(p) == hash((1, 2)), isinstance(p, tuple), {p: 'a'}[(1, 2)])
x, y = p
print(x, y)
show(lambda: p[2])

# A class may build on a named tuple.
class Vec(namedtuple('Vec', 'x y')):
    def norm2(self):
        return self.x * self.x + self.y * self.y


v = Vec(3, 4)
print(v.norm2(), v.x, v[1], isinstance(v, tuple))
