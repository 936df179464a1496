#!/usr/bin/env bash
# Set up, build, and run the bundled example: register the components into a
# private KESTRIX_HOME, then debug examples/primes.py from a scripted terminal session.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup
cmake --preset default >/dev/null
cmake --build --preset default

export KESTRIX_HOME="${KESTRIX_HOME:-$PWD/build/home}"
kx=build/bin/kestrix
"$kx" register

echo "== colours of examples/primes.py =="
"$kx" colorize examples/primes.py

if "$kx" help debug >/dev/null 2>&1; then
  echo "== a scripted debug session of examples/primes.py =="
  "$kx" debug examples/primes.py 20 <<'CMDS'
break examples/primes.py:9
continue
where
locals
print n * 2
next
set n = 7
print is_prime(n)
clear examples/primes.py:9
continue
CMDS
fi
