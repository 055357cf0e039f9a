# if / elif / else, including constant conditions the compiler drops or takes.
def classify(n):
    if n < 0:
        return "negative"
    elif n == 0:
        return "zero"
    elif n < 10:
        return "small"
    else:
        return "large"
for n in (-5, 0, 3, 42):
    print(n, classify(n))
if False:
    print("never")
elif True:
    print("constant true elif")
else:
    print("never either")
if 0:
    print("no")
if 1:
    print("yes")
x = 7
if x > 5 and x < 10 or x == 0:
    print("in range")
if not (x > 5 and x < 6):
    print("not in narrow range")
if (y := x * 2) > 10:
    print("walrus", y)
