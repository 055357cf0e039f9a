# Built-in functions and methods bind their arguments like Python functions do, with fixed
# messages: arity checks for functions without keywords, and name-by-name parsing for those
# that take keywords (positionals first, then keywords matched by name, defaults for the rest).
import collections

calls = [
    # fixed arity and ranges of positional arguments
    "len()", "len([], [])", "isinstance(1)", "divmod(1, 2, 3)", "sorted()", "open()", "iter(5, 6)",
    "abs(x=1)", "list(x=1)", "range(stop=5)", "round(number=1.5)", "getattr(1)", "getattr(1, 'x', 2, 3)",
    # keywords parsed by name
    "sorted([2, 1, 3], reverse=True)", "sorted([2, 1], key=lambda v: -v, reverse=True)",
    "sorted([1], bogus=1)", "sorted([1], lambda v: v)", "min([3, 1], key=None, default=0)",
    "min([], default='empty')", "max([1], other=1)", "print(1, sep2=1)",
    "(5).to_bytes(2, 'little')", "(5).to_bytes(byteorder='little', length=2)",
    "(258).to_bytes(2)", "(5).to_bytes(2, 'little', 3)", "int.from_bytes(b'\\x01\\x02', 'little')",
    "int.from_bytes(b'\\x01', byteorder='middle')", "'a,b'.split(sep=',')", "'a b c'.split(maxsplit=1)",
    "'x'.split(1, 2, 3)", "enumerate('ab', start=3)", "enumerate(iterable='a')", "enumerate()",
    "collections.deque([1, 2, 3], 2)", "dict(a=1, **{'b': 2})",
    # a name given twice (once through **) is one keyword too many
    "sorted([1], **{'key': None}, key=None)", "print(1, end='', **{'end': '!'})",
    # classes made by namedtuple bind like functions
    "P(1)", "P(1, 2, 3)", "P(x=1, z=2)", "P(1, x=2)", "P(y=2, x=1)",
]
P = collections.namedtuple("P", "x y")
for call in calls:
    try:
        result = eval(call)
        if type(result).__name__ == "enumerate":
            result = list(result)
        print(call, "->", result)
    except Exception as e:
        print(call, "->", type(e).__name__ + ":", e)
