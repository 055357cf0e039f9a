# Object-oriented dispatch: classes, inheritance, attribute access, properties, method calls.
class Shape:
    def __init__(self, name):
        self.name = name
        self.count = 0

    def area(self):
        return 0

    def visit(self):
        self.count += 1
        return self.area()


class Rect(Shape):
    def __init__(self, w, h):
        super().__init__("rect")
        self.w = w
        self.h = h

    def area(self):
        return self.w * self.h


class Square(Rect):
    def __init__(self, s):
        super().__init__(s, s)

    @property
    def side(self):
        return self.w


class Circle(Shape):
    def __init__(self, r):
        Shape.__init__(self, "circle")
        self.r = r

    def area(self):
        return 3 * self.r * self.r


shapes = [Rect(i % 7 + 1, i % 5 + 1) if i % 3 == 0 else Square(i % 9 + 1) if i % 3 == 1
          else Circle(i % 4 + 1) for i in range(300)]
total = 0
for rep in range(700):
    for s in shapes:
        total += s.visit()
sq = Square(4)
total += sum(sq.side for _ in range(10000))
print(total, shapes[1].count, shapes[0].name)
