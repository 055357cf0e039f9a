# finally runs on every way out: normal exit, exception, return, break and continue, also
# through nested blocks.
def ret():
    try:
        return "returned"
    finally:
        print("finally of ret")
print(ret())
def override():
    try:
        return 1
    finally:
        return 2
print(override())
def loop():
    for i in range(5):
        try:
            if i == 1:
                continue
            if i == 3:
                break
            print("body", i)
        finally:
            print("finally", i)
    return i
print(loop())
def nested():
    for i in range(2):
        try:
            try:
                if i == 1:
                    return "from inner"
            finally:
                print("inner finally", i)
        finally:
            print("outer finally", i)
print(nested())
def while_break():
    n = 0
    while True:
        try:
            n += 1
            if n == 3:
                break
        finally:
            print("while finally", n)
    return n
print(while_break())
def swallow():
    for i in range(3):
        try:
            raise ValueError(i)
        finally:
            if i < 2:
                continue
    return "done"
try:
    print(swallow())
except ValueError as e:
    print("escaped", e)
def exc_in_finally():
    try:
        raise KeyError("k")
    finally:
        print("finally sees the exception on its way")
try:
    exc_in_finally()
except KeyError:
    print("KeyError arrived")
def deep():
    try:
        try:
            try:
                return [1, 2, 3]
            finally:
                print("level 3")
        finally:
            print("level 2")
    finally:
        print("level 1")
print(deep())
