#!/bin/sh
# Client instructions per call, free of the load on the machine: counts the
# instructions spent inside the calls of requester_repeat under callgrind, for a
# service that closes after each answer and one that keeps the connection.
#   instructions_per_call.sh BUILD_DIR [hello|getContext] [N]
set -eu
build=${1:?build directory}
method=${2:-hello}
n=${3:-200}
case $method in
  hello) fn='kx::requester::RequesterCalls::Hello*' ;;
  getContext) fn='kx::requester::RequesterCalls::GetContext*' ;;
  *) echo "unknown method $method" >&2; exit 2 ;;
esac
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for mode in close keep-alive; do
  valgrind --tool=callgrind --toggle-collect="$fn" --callgrind-out-file="$out/cg" \
    "$build/bench/requester_repeat" "$method" "$n" "$mode" >/dev/null 2>"$out/log"
  total=$(sed -n 's/.*Collected : *\([0-9]*\).*/\1/p' "$out/log")
  echo "$method $mode: $((total / n)) instructions per call"
done
