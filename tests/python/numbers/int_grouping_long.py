# Group separators, zero padding and sign placement for integers of every length, including
# those too long for the printer's fixed buffer.
for x in (1234567, 10**30, 10**99, 10**100, 10**120, -(3**250)):
    print('{:,}'.format(x))
    print('{:_x}'.format(x))
    print('{:0=60,}'.format(x))
    print('{:0=140,}'.format(x))
    print('{:0=9_x}'.format(x))
    print('{:>130_}'.format(x))
    print('{:+,d}'.format(x))
