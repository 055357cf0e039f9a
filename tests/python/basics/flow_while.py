# while loops: the test at the bottom, break, continue, else, constant conditions.
i = 0
while i < 5:
    i += 1
    if i == 2:
        continue
    print("i", i)
else:
    print("else after", i)
n = 0
while True:
    n += 1
    if n > 3:
        break
print("n", n)
while 0:
    print("never")
else:
    print("while 0 else")
j = 10
while j:
    j -= 3
    if j < 0:
        break
else:
    print("not printed")
print("j", j)
k = 0
while k < 3:
    k += 1
    m = 0
    while m < 3:
        m += 1
        if m == 2:
            break
    print(k, m)
