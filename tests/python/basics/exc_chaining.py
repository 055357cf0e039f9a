# Exception chaining: an exception raised while another is handled records it as __context__;
# raise ... from sets __cause__ (from None hides the context); a bare raise re-raises the
# exception being handled, and without one is a RuntimeError. Chains across calls
# work the same way.

def show(e):
    ctx = e.__context__
    cause = e.__cause__
    print(type(e).__name__, str(e), "| context:", repr(ctx), "| cause:", repr(cause),
          "| suppress:", e.__suppress_context__)

try:
    try:
        raise ValueError("first")
    except ValueError:
        raise KeyError("second")
except KeyError as e:
    show(e)

try:
    try:
        raise ValueError("low")
    except ValueError as low:
        raise TypeError("high") from low
except TypeError as e:
    show(e)

try:
    try:
        raise ValueError("hidden")
    except ValueError:
        raise TypeError("clean") from None
except TypeError as e:
    show(e)

try:
    raise IndexError("explicit cause") from OSError(5)
except IndexError as e:
    show(e)

# Raised from a finally clause while an exception is propagating: that one is the context.
try:
    try:
        1 / 0
    finally:
        raise LookupError("from finally")
except LookupError as e:
    show(e)

# Re-raising the handled exception keeps it (no new context on itself).
try:
    try:
        raise ValueError("again")
    except ValueError as e:
        raise e
except ValueError as e:
    show(e)

# Nested handlers: each inner exception points at the one its handler was handling.
try:
    try:
        raise ValueError("a")
    except ValueError:
        try:
            raise KeyError("b")
        except KeyError:
            raise IndexError("c")
except IndexError as e:
    print(repr(e), repr(e.__context__), repr(e.__context__.__context__), e.__context__.__context__.__context__)

# After a handler finishes, its exception no longer becomes anybody's context.
try:
    raise ValueError("done with")
except ValueError:
    pass
try:
    raise KeyError("fresh")
except KeyError as e:
    show(e)

# A bare raise re-raises the exception being handled in the same function; with none it is a
# RuntimeError.
def reraise():
    raise
try:
    try:
        raise ValueError("handled")
    except ValueError:
        raise
except ValueError as e:
    print("bare raise:", e)
for attempt in ("module", "function"):
    try:
        if attempt == "module":
            raise
        reraise()
    except RuntimeError as e:
        print(attempt, "RuntimeError", e)

# raise with something that is not an exception.
for thing in (5, "text", None, object):
    try:
        raise thing
    except TypeError as e:
        print("raise", repr(thing), "-> TypeError", e)
try:
    raise ValueError from 5
except TypeError as e:
    print("raise from 5 -> TypeError", e)

# A chain made across function calls.
def fails():
    try:
        {}["missing"]
    except KeyError as e:
        raise RuntimeError("while looking up") from e
try:
    fails()
except RuntimeError as e:
    show(e)
