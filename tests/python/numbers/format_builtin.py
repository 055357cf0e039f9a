# The format() built-in: one value through the format-spec language of str.format.
# The error text is the system's own ("unknown format code ..."), not CPython's capitalised one.
print(format(7**200, ','))
print(format(3.5))
print(format(255, 'x'), format(255, '#010b'), format('ab', '>5'), format(True))
print(format(-42, '+08_d'))
try:
    format(1, 2)
except TypeError as e:
    print("TypeError")
# Floats through the presentation types, with digit groups.
print('{:010,.1f}'.format(1234.5), format(12345.678, ',.1f'), '{:.3%}'.format(0.25))
print('{:e}'.format(1.5), '{:g}'.format(2.5), '{:_.2f}'.format(98765.5))
try:
    '{:d}'.format(1.5)
except ValueError as e:
    print(e)
