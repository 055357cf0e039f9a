# Big integers: 1000! (2568 decimal digits) built by repeated multiplication, then converted to
# decimal text and printed. Exercises multiplication by small values and the conversion of a
# long number to text.
#
# Runs unchanged on CPython, which caps int-to-text conversions unless told otherwise.
import sys

if hasattr(sys, "set_int_max_str_digits"):
    sys.set_int_max_str_digits(0)

ROUNDS = 20


def factorial(n):
    f = 1
    for i in range(2, n + 1):
        f *= i
    return f


for _ in range(ROUNDS):
    text = str(factorial(1000))
print(len(text))
for i in range(0, len(text), 64):
    print(text[i:i + 64])
