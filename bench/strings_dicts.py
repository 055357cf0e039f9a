# Strings and dictionaries: word counting, joins, formatting, lookups.
words = ("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron "
         "pi rho sigma tau upsilon phi chi psi omega").split()
text = " ".join(words[(i * 7) % len(words)] for i in range(20000))
counts = {}
for w in text.split():
    counts[w] = counts.get(w, 0) + 1
keys = {}
for i in range(30000):
    k = "k%d" % (i % 500)
    keys[k] = keys.get(k, 0) + i
parts = []
for i in range(20000):
    parts.append("{}:{}".format(i % 10, words[i % len(words)].upper()))
joined = ",".join(parts)
print(len(counts), counts["alpha"], len(keys), keys["k7"], len(joined), joined.count("ALPHA"))
