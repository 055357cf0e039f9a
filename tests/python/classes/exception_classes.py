# Exception classes defined in Python.

class AppError(Exception):
    pass


class DataError(AppError):
    def __init__(self, field, problem):
        super().__init__("%s: %s" % (field, problem))
        self.field = field


for exc in (AppError(), AppError("one"), AppError("one", 2), DataError("age", "negative")):
    print(repr(exc), "|", str(exc), "|", exc.args)

try:
    raise DataError("name", "empty")
except AppError as e:
    print("caught", type(e).__name__, e.field, e)

try:
    raise AppError
except Exception as e:
    print("class raised", type(e).__name__, e.args)

try:
    try:
        raise KeyError("k")
    except KeyError as e:
        raise AppError("wrapped") from e
except AppError as e:
    print("cause", repr(e.__cause__))

print(issubclass(DataError, Exception), isinstance(DataError("a", "b"), BaseException))


class Quiet(Exception):
    def __str__(self):
        return "custom text"


print(str(Quiet("ignored")), repr(Quiet("x")))


class Code(ValueError):
    def __init__(self, code):
        self.code = code


c = Code(7)
print(c.code, c.args, repr(c))
