# Big integers: 10**5000 converted to decimal text (and read back), the case where a
# quadratic conversion is slowest, since every step divides the whole remaining number.
#
# Runs unchanged on CPython, which caps int-to-text conversions unless told otherwise.
import sys

if hasattr(sys, "set_int_max_str_digits"):
    sys.set_int_max_str_digits(0)

ROUNDS = 20

n = 10 ** 5000 + 12345678901234567890
for _ in range(ROUNDS):
    text = str(n)
    back = int(text)
print(len(text))
print(text[:8], text[-24:])
print(back == n)
