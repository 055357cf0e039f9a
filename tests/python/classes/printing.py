# How instances and classes print: __str__ for str() and print(), __repr__ for repr() and inside
# containers, and a default form naming the class and the address.

class Both:
    def __str__(self):
        return "str form"

    def __repr__(self):
        return "repr form"


class ReprOnly:
    def __repr__(self):
        return "only repr"


class StrOnly:
    def __str__(self):
        return "only str"


class Neither:
    pass


def without_address(text):
    # "<X object at 0x...>" becomes "<X object>"; the address differs from run to run.
    i = text.find(" at 0x")
    return text if i < 0 else text[:i] + text[text.index(">", i):]


for obj in (Both(), ReprOnly(), StrOnly(), Neither()):
    print(without_address(str(obj)), "|", without_address(repr(obj)), "|", without_address(repr([obj])))
print(Both(), "%s %r" % (Both(), Both()), "{} {!r}".format(Both(), Both()))
print(Neither, Both, type(Neither()), int, type)


class Tagged(list):
    def __repr__(self):
        return "Tagged(%d items)" % len(self)


class PlainList(list):
    pass


print(Tagged([1, 2]), repr(Tagged([1])), str(PlainList([3])), repr(PlainList([4])), [PlainList([5])])


# A __repr__ that returns something else prints that in its str form.
class NotAString:
    def __repr__(self):
        return 42


print(repr(NotAString()))
print(without_address(str(super(Tagged, Tagged()))))
