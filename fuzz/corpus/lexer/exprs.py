{**a, "k": [*b], 1: {x for x in y}}[1:2:3, ::]
@dec(1)
def g(): yield from x
