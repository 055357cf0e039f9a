# Integer loops: sieve, sums, bit operations on small integers.
def sieve(n):
    flags = [True] * (n + 1)
    flags[0] = flags[1] = False
    i = 2
    while i * i <= n:
        if flags[i]:
            for j in range(i * i, n + 1, i):
                flags[j] = False
        i += 1
    return sum(1 for f in flags if f)


acc = 0
for i in range(1000000):
    acc = (acc + i * 7) & 0xFFFFF
    acc ^= i >> 3
print(sieve(200000), acc)
