# Float to text: repr and str, the e f g presentation types with their precisions, rounding,
# the exponent form for long positional texts, and the special values. The digits are those of
# the single-precision float a word holds (the one its shortest text denotes): nine significant
# digits at most, then zeros.
cases = [
    # repr / str
    'repr(1.0)', 'repr(0.1)', 'repr(100.0)', 'repr(1e15)', 'repr(1e16)', 'repr(1e-05)',
    'repr(0.0001)',
    'repr(-0.0)', 'repr(1/3)', 'repr(123456789.0)', 'repr(16777216.0)', 'repr(3.4028235e38)',
    'repr(1e38)',
    'repr(1e-38)', 'repr(1e-40)', 'repr(1e-44)', 'repr(1e-45)', 'repr(2.0**-140)',
    # default precision of each presentation type
    "'%f' % 1.5", "'%e' % 1.5", "'%g' % 1.5", "'%g' % 1e-5", "'%g' % 0.0001", "'%g' % 100000.0",
    "'%g' % 1000000.0",
    "'%.3e' % 12345.678", "'%E' % 1e-10", "'%G' % 1e-10",
    # digits of the float itself, nine significant at most, then zeros
    "format(1e20, 'f')", "'%.20f' % 0.1", "'%.9f' % 0.1", "'%.12g' % 0.1", "'%.9e' % 1e38",
    "'%.9e' % 3.4028235e38",
    "'%.12g' % 123456789.0", "'%f' % 16777216.0", "'%.9g' % (1/3)", "'%.20f' % 1e-10",
    # a positional text longer than 31 characters takes the exponent form
    "'%f' % 1e30", "'%.20f' % 1e20", "'%f' % 3.4028235e38",
    # halfway cases round to even on the exact binary value
    "'%.0f' % 0.5", "'%.0f' % 1.5", "'%.0f' % 2.5", "'%.1f' % 0.25", "'%.2f' % 0.125",
    "'%.2f' % 0.375",
    "'%.0e' % 2.5", "'%.0e' % 3.5", "'%.2f' % 2.675", "'%.1f' % 0.35", "'%.3g' % 1.125",
    "'%.1e' % 1.25",
    # rounding that carries into a new leading digit, near powers of ten
    "'%.1e' % 9.96", "'%.3g' % 999.9", "'%g' % 999999.5", "'%.2f' % 9.995", "'%.2f' % 9.999",
    "'%.0f' % 9.5",
    "'%e' % 9.9999999e9", 'repr(9.999999e-5)', "'%g' % 0.00009999999",
    # precision 0 and large precisions
    "'%.0f' % 0.4", "'%.0e' % 12345.0", "'%.0g' % 12345.0", "'%.0g' % 0.0",
    "'%.50f' % 0.5", "'%.30e' % 1.0", "'%.99f' % 0.25", "len('%.200f' % 1.5)",
    # zero, signs, subnormals, inf and nan
    "'%f' % 0.0", "'%e' % -0.0", "'%+.2f' % 0.0", "'% .1e' % 2.0", "'%e' % 1e-40",
    "'%.3e' % 2.0**-149", "'%g' % 1e-44",
    "'%f' % float('inf')", "'%E' % float('-inf')", "'%.3g' % float('nan')", "'%F' % float('nan')",
    "'{:+f}'.format(float('inf'))",
    # through str.format: grouping, padding and percent with long texts
    "'{:,.30f}'.format(1234.5)", "'{:*^70.40e}'.format(1.5)", "'{:>12,.2f}'.format(-1234567.891)",
    "'{:.2%}'.format(0.1234)",
    "'{:.3}'.format(100.0)", "'{:.12}'.format(0.1)", 'str(1e20)', 'str(-1.5e-7)',
]
for case in cases:
    print(case, "->", eval(case))

# Round trip: repr reads back to the same float, over many magnitudes and mantissas.
bad = []
for k in range(-44, 39):
    for m in (1.0, 1.1, 1.5, 2.0, 3.14159265, 5.5, 7.0, 9.0, 9.99999):
        x = m * 10.0 ** k
        for y in (x, -x, x / 3, x * 0.7):
            if y == y and y not in (float('inf'), float('-inf')) and float(repr(y)) != y:
                bad.append(repr(y))
print('round trip failures:', bad)
