# Nested loops over a 1,000-element chain: 300 rounds of element reads and writes.
c = []
for i in range(1, 1001):
    c.append(i)
for r in range(1, 301):
    for i in range(1000):
        c[i] = c[i] + r % 7
print(str(sum(c)) + " " + str(c[499]))
