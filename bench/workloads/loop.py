# A counting loop summing 1 to 10,000,000.
total = 0
for i in range(1, 10000001):
    total += i
print(total)
