try:
	pass
except (A, B) as e:
	raise E from e
else:
  while True:
    break
finally:
    with a as b, c: lambda *x: [i for i in x if i]
