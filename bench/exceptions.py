# Exceptions: raising and catching in loops, try/finally, custom exception classes.
class AppError(Exception):
    pass


def check(i):
    if i % 3 == 0:
        raise AppError(i)
    if i % 5 == 0:
        raise KeyError(i)
    return i


caught = 0
cleanups = 0
for i in range(100000):
    try:
        try:
            check(i)
        finally:
            cleanups += 1
    except AppError as e:
        caught += e.args[0] % 7
    except KeyError:
        caught += 1
print(caught, cleanups)
