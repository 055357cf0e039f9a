# Recursion and calls: naive Fibonacci and Ackermann-style mutual recursion.
def fib(n):
    if n < 2:
        return n
    return fib(n - 1) + fib(n - 2)


def is_even(n):
    return True if n == 0 else is_odd(n - 1)


def is_odd(n):
    return False if n == 0 else is_even(n - 1)


def call_with_args(a, b, c=3, *rest, **kw):
    return a + b + c + len(rest) + len(kw)


total = fib(25)
for i in range(300):
    total += is_even(i % 200)
for i in range(100000):
    total += call_with_args(i, 1, x=2)
print(total)
