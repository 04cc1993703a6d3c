# A 15,000-element chain built, then 20 rounds of sort, sum, five searches
# and reverse.
def index_of(items, v):
    try:
        return items.index(v) + 1
    except ValueError:
        return -1

nums = []
for i in range(1, 15001):
    nums.append((i * 7919) % 15013)
found = 0
total = 0
for r in range(1, 21):
    nums.sort()
    total += sum(nums)
    found += index_of(nums, r * 500)
    found += index_of(nums, r * 700)
    found += index_of(nums, 15013 - r)
    if r * 3 in nums:
        found += 1
    if 0 - r in nums:
        found += 1
    nums.reverse()
print(str(total) + " " + str(found) + " " + str(index_of(nums, 4242)))
