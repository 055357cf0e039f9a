# and / or return the deciding operand and stop evaluating; not and conditional expressions.
def t(x):
    print("eval", x)
    return x
print(t(0) or t(2) or t(3))
print(t(1) and t(0) and t(3))
print(t("") or t([]))
print(t([1]) and t("s"))
print(not t(0), not t("x"))
for x in (0, 1, 2):
    print("big" if x > 1 else "one" if x == 1 else "zero")
print(True or 1 / 0, False and 1 / 0)
print(None or False, 0 and 1)
if t(0) or t(1) and not t(0):
    print("taken")
while t(0) or t(None):
    pass
print(1 if t([]) else 2)
