# Requests for more memory than a board has fail with MemoryError and leave the program
# running; sizes that do not even fit a machine word fail with OverflowError; negative sizes
# are refused. The sizes are those of a 32-bit board, so the same program behaves the same on
# every build.
import array

def attempt(label, make):
    try:
        obj = make()
        print(label, "made, length", len(obj))
    except MemoryError as e:
        print(label, "MemoryError", e)
    except (OverflowError, ValueError, TypeError) as e:
        print(label, type(e).__name__, e)

# Sizes given as integers: 2**30 is just past the small-integer range but still a machine word.
for n in (2**30, 2**31 - 1, 2**31, 2**64, -1, -2**40):
    attempt("bytearray(%d)" % n, lambda: bytearray(n))
    attempt("bytes(%d)" % n, lambda: bytes(n))
attempt("bytearray(2**30 // 2**30)", lambda: bytearray(2**30 // 2**30))

# Repetition: the product is checked before anything is allocated.
for label, make in [("b'ab' * 2**29", lambda: b"ab" * 2**29), ("'ab' * 2**30", lambda: "ab" * 2**30),
                    ("'x' * 2**31", lambda: "x" * 2**31), ("bytearray(b'x') * 2**30", lambda: bytearray(b"x") * 2**30)]:
    attempt(label, make)

# Arrays of object words: only the kind of failure is shown, since the byte count depends on
# the word size.
for label, make in [("[0] * 2**30", lambda: [0] * 2**30), ("(0,) * 2**30", lambda: (0,) * 2**30),
                    ("[None] * 2**29", lambda: [None] * 2**29), ("array('i') * 2**30", lambda: array.array("i", [0]) * 2**30)]:
    try:
        make()
    except (MemoryError, OverflowError) as e:
        print(label, type(e).__name__)

# A range can be longer than any small integer; byte containers made from it size their
# storage from its true length and fail at once.
huge = range(2**30)
print(len(huge), huge[-1])
for label, make in [("array('b', huge)", lambda: array.array("b", huge)), ("bytearray(huge)", lambda: bytearray(huge)),
                    ("bytes(huge)", lambda: bytes(huge))]:
    try:
        make()
    except (MemoryError, OverflowError) as e:
        print(label, type(e).__name__)

# Growing a list one item at a time until memory runs out is not tested here (it takes all of
# the heap); but after every failure above the heap still works.
small = bytearray(100)
print(len(small), sum(small), len([0] * 1000), "still running")
