# The format() built-in: one value through the format-spec language of str.format.
print(format(7**200, ','))
print(format(3.5))
print(format(255, 'x'), format(255, '#010b'), format('ab', '>5'), format(True))
print(format(-42, '+08_d'))
try:
    format(1, 2)
except TypeError as e:
    print("TypeError")
