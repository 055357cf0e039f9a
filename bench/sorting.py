# Sorting: integers, strings, tuples and keys, with a linear congruential generator for data.
def lcg(seed, n):
    out = []
    for _ in range(n):
        seed = (seed * 75 + 74) % 65537   # stays within the small-integer range
        out.append(seed)
    return out


nums = lcg(42, 60000)
a = sorted(nums)
b = sorted(nums, reverse=True)
words = ["w%05d" % n for n in nums[:20000]]
words.sort()
pairs = [(n % 100, n) for n in nums[:30000]]
pairs.sort(key=lambda p: (p[0], -p[1]))
print(a[0], a[-1], b[0], words[100], pairs[0], pairs[-1])
