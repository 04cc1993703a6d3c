# String building by concatenation, 20,000 rounds.
s = ""
for i in range(1, 20001):
    s = s + str(i % 10)
print(s)
