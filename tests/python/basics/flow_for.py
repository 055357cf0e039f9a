# for loops over sequences and iterators, and the counting form over range().
for c in "abc":
    print(c, end=" ")
print()
for i in range(3):
    print(i, end=" ")
print()
for i in range(2, 8, 2):
    print(i, end=" ")
print()
for i in range(10, 0, -3):
    print(i, end=" ")
print()
for i in range(5, 5):
    print("empty")
print("i is still", i)
stop = 4
for i in range(1, stop):
    stop = 2  # the end is evaluated once
    print(i, end=" ")
print()
step = 2
for i in range(0, 6, step):
    print(i, end=" ")
print()
for i in range(3):
    if i == 1:
        break
else:
    print("not printed")
print("broke at", i)
for i in range(2):
    pass
else:
    print("range else", i)
for x in [1, 2, 3]:
    if x == 2:
        continue
    print("x", x)
else:
    print("list else")
for a, (b, c) in [(1, (2, 3)), (4, (5, 6))]:
    print(a + b + c)
for first, *rest in ["abc", "de"]:
    print(first, rest)
def order():
    log = []
    def start():
        log.append("start")
        return 0
    def end():
        log.append("end")
        return 2
    for i in range(start(), end()):
        log.append(i)
    return log
print(order())
