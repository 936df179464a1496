# A frame with 200 variables, stepped through line by line: every step of an editor
# lists them all (module code, whose locals are its globals).
exec('\n'.join('v%03d = %d * 3' % (i, i) for i in range(200)))
total = 0
while True:
    total += 1
    total -= 1
