# Generators and comprehensions: pipelines of generators, set/dict/list comprehensions.
def naturals(n):
    i = 0
    while i < n:
        yield i
        i += 1


def squares(it):
    for x in it:
        yield x * x


def take_even(it):
    for x in it:
        if x % 2 == 0:
            yield x


total = 0
for rep in range(20):
    total += sum(take_even(squares(naturals(20000))))
evens = {x for x in range(50000) if x % 3 == 0}
table = {x: x * x for x in range(30000)}
lists = [[y for y in range(x % 10)] for x in range(20000)]
print(total, len(evens), table[999], sum(len(l) for l in lists))
