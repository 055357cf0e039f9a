# try / except / else / finally: matching, else, re-raising, the `as` name's lifetime.
def f(x):
    try:
        if x == 1:
            raise ValueError("one")
        if x == 2:
            raise KeyError("two")
        if x == 3:
            raise TypeError("three")
        print("no exception")
    except ValueError as e:
        print("ValueError", e)
    except (KeyError, IndexError) as e:
        print("lookup", type(e).__name__, e.args)
    else:
        print("else")
    finally:
        print("finally", x)
for x in range(4):
    try:
        f(x)
    except TypeError as e:
        print("escaped", e)
try:
    try:
        1 / 0
    except:
        print("bare except")
        raise
except ZeroDivisionError:
    print("re-raised")
def name_cleared():
    try:
        raise ValueError
    except ValueError as err:
        pass
    try:
        err
    except NameError:
        print("err is unbound after the handler")
name_cleared()
try:
    try:
        raise ValueError
    except ValueError as err2:
        raise KeyError
except KeyError:
    pass
try:
    err2
except NameError:
    print("err2 is unbound after the handler raised")
try:
    raise KeyError("k") from ValueError("v")
except KeyError as e:
    print("cause", type(e.__cause__).__name__, e.__cause__)
try:
    try:
        raise ValueError("first")
    except ValueError:
        raise KeyError("second")
except KeyError as e:
    print("context", type(e.__context__).__name__, e.__context__)
class MyError(Exception):
    pass
try:
    raise MyError
except Exception as e:
    print(type(e).__name__, isinstance(e, MyError))
try:
    assert 1 == 2, "assert message"
except AssertionError as e:
    print("AssertionError", e)
try:
    assert False
except AssertionError as e:
    print("bare AssertionError", e.args)
