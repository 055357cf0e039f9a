# round(): integers round to multiples of a power of ten, floats to digits; halves go to the
# even neighbour.

print(round(2.5), round(3.5), round(-2.5), round(0.5), round(1.5), round(-0.4), round(7.0))
print(type(round(2.5)).__name__, type(round(2.5, 0)).__name__, type(round(7, 1)).__name__)
print(round(1250, -2), round(1350, -2), round(1251, -2), round(-1250, -2), round(-1350, -2))
print(round(15, -1), round(25, -1), round(5, 3), round(5, 0), round(123, -5), round(-7, -20))
print(round(123456789, -9), round(987654321, -9), round(2**40 + 5 * 10**11, -12), round(10**20 + 5, -1))
print(round(2.675, 2), round(1.005, 2), round(0.125, 2), round(-1.25, 1), round(3.14159, 3))
print(round(1234.5, -2), round(1e30, 2), round(123.456, -50), round(1.5, None), round(True), round(False, 2))
nan = float("nan")
print(round(nan, 1), round(float("inf"), 2), round(-0.0, 1))
for bad in (lambda: round(nan), lambda: round(float("inf")), lambda: round(1.5, 1.5), lambda: round("1")):
    try:
        bad()
    except (ValueError, OverflowError, TypeError) as e:
        print(type(e).__name__, e)
