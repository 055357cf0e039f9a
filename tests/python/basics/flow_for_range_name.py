# `for NAME in range(...)` counts without calling range: the name is not looked up, so a
# program that rebinds `range` still gets the counting loop (CPython would call the new
# binding). Any other use of the name sees the new binding.
range = lambda n: ["rebound", n]
for i in range(3):
    print("counted", i)
for i in range(0, 6, 2):
    print("counted", i)
print(range(7))
it = range(2)
for x in it:
    print("iterated", x)
