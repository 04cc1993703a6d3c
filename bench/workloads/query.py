# An exe query with a filter over a 15,000-element chain, 40 rounds.
nums = []
for i in range(1, 15001):
    nums.append((i * 7919) % 15013)
for r in range(1, 41):
    print(" ".join([str(v * 2 + r) for v in nums if v % 250 == r]))
