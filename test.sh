#!/usr/bin/env bash
# Set up, build, and run every test in parallel. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup
cmake --preset default >/dev/null
cmake --build --preset default
ctest --test-dir build --output-on-failure -j "$(nproc)" "$@"
