# 1,000,000 calls of a two-parameter function.
def add(a, b):
    return a + b

total = 0
for i in range(1, 1000001):
    total = add(total, i)
print(total)
