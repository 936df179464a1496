# The program both debuggers step through: a loop that calls a small function.
def work(n):
    a = n + 1
    b = a * 2
    return b


total = 0
for i in range(1000000):
    total = work(i)
