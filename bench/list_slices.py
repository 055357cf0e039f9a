# Lists and slices: building, slicing, reversing, slice assignment and comprehension.
data = list(range(2000))
total = 0
for rep in range(300):
    a = data[100:1900]
    b = a[::2]
    c = b[::-1]
    a[10:20] = c[:5]
    del a[-50:]
    total += len(a) + len(b) + c[0] + a[15]
    data.append(data.pop(0))
matrix = [[i * j for j in range(60)] for i in range(60)]
transposed = [list(row) for row in zip(*matrix)]
print(total, transposed[5][7], sum(sum(r) for r in matrix))
