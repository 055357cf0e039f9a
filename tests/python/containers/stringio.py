# io.StringIO and io.BytesIO: streams over memory.
import io
from io import BytesIO, StringIO


def show(f):
    try:
        print(repr(f()))
    except OSError as e:
        print('OSError', e.args[0])
    except Exception as e:
        print(type(e).__name__, e)


# Construction: empty, with a capacity, or with contents (a str or bytes is shared).
print(repr(StringIO().getvalue()), repr(StringIO(100).getvalue()), repr(BytesIO(-1).getvalue()))
text = 'shared text ' * 3
f = StringIO(text)
print(f.getvalue() is text, f.read(6))
f.write('!')
print(f.getvalue() is text, repr(f.getvalue()[:8]), text[:8])
ba = bytearray(b'copied')
b = BytesIO(ba)
ba[0] = ord('X')
print(b.getvalue(), BytesIO(memoryview(b'view')).read())
show(lambda: StringIO([1]))
show(lambda: StringIO('a', 'b'))

# Reading: StringIO counts characters, BytesIO bytes; lines keep their newline.
f = StringIO('h\u00e9llo\nw\u00f6rld\nend')
print(repr(f.read(2)), f.tell(), repr(f.readline()), repr(f.readline(3)), repr(f.read()), repr(f.read(5)))
f.seek(0)
print(list(f))
b = BytesIO(b'h\xc3\xa9llo')
print(b.read(2), b.read(), b.read())
b.seek(1)
buf = bytearray(3)
print(b.readinto(buf), buf, b.readinto(buf), b.readinto(bytearray(0)))
print([line for line in BytesIO(b'a\nb\n\nc')])

# Writing: at the position, overwriting, extending, zero-filling a gap left by a seek.
f = StringIO('abcdef')
print(f.write('XY'), f.getvalue())
f.seek(0, 2)
f.write('+')
f.seek(9)
f.write('Z')
print(repr(f.getvalue()), f.tell())
b = BytesIO()
print(b.write(b'12'), b.write(bytearray(b'3')), b.write(memoryview(b'45')), b.getvalue())
b.seek(-2, 1)
b.write(b'__')
print(b.getvalue())
print('printed', 42, file=f)
print(repr(f.getvalue()))

# Seeking: whence 0, 1, 2; relative seeks stop at the start; bad requests fail with EINVAL.
b = BytesIO(b'0123456789')
print(b.seek(3), b.seek(2, 1), b.seek(-1, 2), b.seek(-100, 1), b.seek(-100, 2), b.seek(50), b.tell())
show(lambda: b.seek(-1))
show(lambda: b.seek(0, 3))
# Positions stay within the 32-bit word of the target.
b.seek(2**31 - 1)
b.seek(2**31 - 1, 1)
print(b.tell())
show(lambda: b.write(b'xy'))
show(lambda: b.seek(2, 1))

# Closing drops the buffer; every later operation fails, closing again does not.
f = StringIO('abc')
f.close()
for op in (f.read, f.readline, f.getvalue, f.tell, f.flush, lambda: f.write('x'), lambda: f.seek(0)):
    show(op)
f.close()
with BytesIO(b'data') as w:
    print(w.read(2), w is not None)
show(w.read)
with StringIO() as s:
    s.close()   # and __exit__ closes it again
show(s.flush)

# Printing, types, the io module.
print(repr(StringIO()).startswith('<io.StringIO 0x'), repr(BytesIO()).startswith('<io.BytesIO 0x'))
print(io.StringIO is StringIO, type(BytesIO()).__name__)


# A class derived from StringIO is a stream too.
class Log(StringIO):
    def lines(self):
        return self.getvalue().count('\n')


log = Log()
print('one', file=log)
log.write('two\n')
print(log.lines(), repr(log.getvalue()))
log.seek(0)
print(log.readline(), end='')
