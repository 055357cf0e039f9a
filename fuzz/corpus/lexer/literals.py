x = f"{a!r:>{w}} {b=} {{}}" + rf"\d{c}" b"\x00"
y = (1,
     2)[0]; z = 0x1f + 1_000 + 1.5e-3j
X = const(10)
if not x or y and z: del x
