# abs, divmod, pow, hex, oct, bin, chr, ord.

print(abs(-5), abs(5), abs(-2.5), abs(-2**40), abs(True), abs(-0.0))
print(divmod(7, 2), divmod(-7, 2), divmod(7, -2), divmod(7.5, 2), divmod(2**40, 3))
try:
    divmod(1, 0)
except ZeroDivisionError as e:
    print("ZeroDivisionError", e)
print(pow(2, 10), pow(2, -1), pow(-2, 3), pow(2.0, 0.5), pow(2, 100))
try:
    pow(2, 3, 5)
except NotImplementedError as e:
    print("NotImplementedError", e)

print(hex(255), hex(-255), hex(0), hex(2**40), oct(8), oct(-8), bin(5), bin(-5), bin(0))
# hex and oct are %-formatting, bin is str.format: their errors are those of the formatting.
for bad in (lambda: hex(1.5), lambda: bin("1"), lambda: oct((1, 2))):
    try:
        bad()
    except (TypeError, ValueError) as e:
        print(type(e).__name__, e)

print(chr(65), chr(0x263A), ord(chr(0)), ord(chr(0x10FFFF)), ord("A"), ord("\u263a"), ord(b"z"), ord(bytearray(b"\x80")))
print(chr(233) == "\xe9", len(chr(0x1F600)), ord(chr(0x1F600)))
for bad in (lambda: chr(0x110000), lambda: chr(-1), lambda: ord("ab"), lambda: ord(""), lambda: ord(b"ab"), lambda: ord(5)):
    try:
        bad()
    except (ValueError, TypeError) as e:
        print(type(e).__name__, e)
