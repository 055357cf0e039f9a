# Ranges hold machine integers: counting right up to the largest one, down to the smallest,
# and with steps as large as the range itself, never wraps around; lengths beyond the
# small-integer range are exact; bounds beyond a machine word are refused.
M = 2**31 - 1
print(list(range(M - 3, M)))
print(list(range(M - 3, M, 2)))
print(list(range(-M, -M + 3)))
print(list(range(-M + 2, -M, -1)))
print(list(range(0, M, 2**30)))
print(list(range(M - 1, 0, -2**30)))
print(len(range(-M, M)), len(range(0, M, 3)), len(range(M, -M, -1)))
r = range(M - 5, M, 2)
print(r[0], r[-1], list(reversed(r)), M - 1 in r, (M - 2) in r)
for i in range(M - 2, M):
    print(i, end=" ")
print()
for i in range(-M + 2, -M, -1):
    print(i, end=" ")
print()
print(list(range(1, 10, M)), list(range(10, 1, -M)))
try:
    range(2**31)
except OverflowError as e: print("OverflowError", e)
print(sum(range(M - 10, M)))
print([i for i in range(M - 2, M, 1)])
print(list(zip(range(M - 1, M), "a")))
