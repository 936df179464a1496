"""A small program to try Kestrix on: colour it, step through it, break in it."""
import sys

from helpers import format_row


def is_prime(n):
    if n < 2:
        return False
    d = 2
    while d * d <= n:
        if n % d == 0:
            return False
        d += 1
    return True


def main(argv):
    limit = int(argv[1]) if len(argv) > 1 else 30
    found = [n for n in range(limit) if is_prime(n)]
    table = {"limit": limit, "count": len(found), "primes": found}
    print(format_row("primes below", limit, found))
    return 0 if table["count"] else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
