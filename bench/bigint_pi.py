# Big integers: the first 1500 digits of pi from the unbounded spigot (a linear fractional
# transformation kept in four integers that grow to thousands of digits). Exercises
# multiplication and division of long numbers by long numbers.
#
# Runs unchanged on CPython.
DIGITS = 1500


def pi_digits(n):
    q, r, t, k, m, x = 1, 0, 1, 1, 3, 3
    out = []
    while len(out) < n:
        if 4 * q + r - t < m * t:
            out.append(m)
            q, r, m = 10 * q, 10 * (r - m * t), (10 * (3 * q + r)) // t - 10 * m
        else:
            q, r, t, k, m, x = (q * k, (2 * q + r) * x, t * x, k + 1,
                                (q * (7 * k + 2) + r * x) // (t * x), x + 2)
    return out


digits = pi_digits(DIGITS)
line = ""
for i in range(len(digits)):
    line += str(digits[i])
    if len(line) == 50:
        print(line)
        line = ""
if line:
    print(line)
