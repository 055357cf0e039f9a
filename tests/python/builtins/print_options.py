# print(*objects, sep=' ', end='\n', flush=False, file=sys.stdout).
import sys

print(1, "two", [3], (4,), None)
print("a", "b", "c", sep="")
print("a", "b", sep=" -> ", end=" <end>\n")
print("no newline", end="")
print()
print(sep="ignored", end="only end\n")
print("None means default", sep=None, end=None)


class Sink:
    def __init__(self):
        self.parts = []

    def write(self, text):
        self.parts.append(text)

    def flush(self):
        self.parts.append("<flushed>")


sink = Sink()
print(1, [2, "x"], "three", sep=", ", end=".\n", file=sink)
print(file=sink, flush=True)
print(sink.parts)
# A native stream is written directly.
import io

buf = io.StringIO()
print("a", 1, [2], sep="-", end="!\n", file=buf)
print("flushed", file=buf, flush=True)
print(repr(buf.getvalue()))
print("to stdout", file=sys.stdout)
print("to stderr goes to the console too", file=sys.stderr)
for kw in ({"sep": 1}, {"end": b"x"}, {"file": 5}, {"other": 1}):
    try:
        print("x", **kw)
    except (TypeError, AttributeError) as e:
        print(type(e).__name__, e)
try:
    print("x", "y", 3)  # positional arguments are all objects to print
except TypeError:
    print("unexpected")
