# 3,000,000 rounds of if / else with %.
small = 0
large = 0
for i in range(1, 3000001):
    if i % 3 == 0:
        small += 1
    else:
        large += i % 5
print(str(small) + " " + str(large))
