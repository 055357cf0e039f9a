# Arithmetic operators, precedence and constant folding of integer expressions.
a, b = 17, 5
print(a + b, a - b, a * b, a // b, a % b, a ** 2)
print(-a // b, -a % b, a // -b, a % -b)
print(a & b, a | b, a ^ b, ~a, a << 3, a >> 2, -a >> 1)
print(2 + 3 * 4, (2 + 3) * 4, 2 ** 3 ** 2, -2 ** 2, (-2) ** 2)
print(1 + 2 - 3 + 4, 100 // 7 // 2, 2 * 3 % 4)
print(not 0, not 1, +a, -(-a))
# folded at compile time and computed at run time give the same values
x = 1073741823
print(x + 1, 1073741823 + 1, -1073741824 - 1, 2 ** 31, 2 ** 62)
print(x * x, 7 ** 20)
print(1 << 40, (1 << 40) >> 38)
# operations that fail are raised when the code runs, not when it is compiled
for expr in ("1 // 0", "1 % 0", "1 << -1"):
    try:
        eval(expr)
    except (ZeroDivisionError, ValueError) as e:
        print(expr, "->", type(e).__name__)
