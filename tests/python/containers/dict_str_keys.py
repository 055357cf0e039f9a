# Dictionaries and sets keyed by strings built at run time: many keys share a hash, so lookups
# probe long runs of other strings; only the text may decide a match.
d = {}
for i in range(600):
    d["k%d" % i] = i
print(len(d), d["k0"], d["k599"], "k600" in d, "k" in d)

# Every third key deleted: the others are still found, the deleted ones are not.
for i in range(0, 600, 3):
    del d["k" + str(i)]
print(len(d), sum(d[f"k{i}"] for i in range(1, 600, 3)), any(("k%d" % i) in d for i in range(0, 600, 3)))

# New keys go into the freed slots and are found again; old values are replaced, not added.
for i in range(0, 600, 3):
    d["k%d" % i] = -i
for i in range(1, 600, 3):
    d["k%d" % i] += 1000
print(len(d), sum(d.values()), d.get("k3"), d.get("k3x", "absent"))

# The same text as a literal, from slicing, joining and formatting is one key.
e = {"alpha": 1, "".join(["be", "ta"]): 2}
e["gam" + "ma"] = 3
print(e["al" + "pha"], e["beta"], e["{}{}".format("gam", "ma")], e["xalpha"[1:]])

# Strings of equal length and hash differ only in their bytes; other kinds of keys mix in.
m = {"kaa": 1, "kii": 2, "en": 3, 174: 4, 174.5: 5, b"kaa": 6, None: 7}
print(m["kaa"], m["kii"], "kqq" in m, m["en"], m[174], m[174.5], m[b"kaa"], m[None])
print(sorted(k for k in m if isinstance(k, str)))

s = set("w%d" % (i % 250) for i in range(1000))
print(len(s), "w249" in s, "w250" in s)
s.discard("w7")
s.add("w" + "7")
print(len(s), "w7" in s)
