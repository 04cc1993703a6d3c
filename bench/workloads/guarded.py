# A when block entered 300,000 times; every 1,000th round its body fails.
caught = 0
total = 0
for i in range(1, 300001):
    try:
        total += i % 7
        if i % 1000 == 0:
            nope(i)
    except NameError:
        caught += 1
print(str(total) + " " + str(caught))
