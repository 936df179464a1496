#!/bin/sh
# Symbols of a large project with `kestrix symbols`: the standard library's .py files
# (up to N, default 2000) put in one project, timed cold and again after one file
# changed. Usage: bench/symbols/symbols_bench.sh [BUILD_DIR] [N]
set -eu
build=${1:-build}
count=${2:-2000}
kestrix="$(cd "$build" && pwd)/bin/kestrix"
work=$(mktemp -d "${TMPDIR:-/tmp}/kx-symbols-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export KESTRIX_HOME="$work/home"
"$kestrix" register >/dev/null
stdlib=$(python3 -c 'import sysconfig; print(sysconfig.get_paths()["stdlib"])')
mkdir "$work/src"
find "$stdlib" -name '*.py' -not -path '*/site-packages/*' | head -n "$count" | {
  i=0
  while read -r f; do
    i=$((i + 1))
    cp "$f" "$work/src/m$i.py"
  done
}
cd "$work"
"$kestrix" project new Std.pythonproj >/dev/null
"$kestrix" project add Std.pythonproj src/*.py >/dev/null
files=$(ls src | wc -l)
elapsed() {
  python3 - "$kestrix" "$work" <<'PY'
import subprocess, sys, time
start = time.monotonic()
with open(sys.argv[2] + "/out", "w") as out, open(sys.argv[2] + "/err", "w") as err:
    subprocess.run([sys.argv[1], "symbols", "Std.pythonproj"], stdout=out, stderr=err)
print("%.2f" % (time.monotonic() - start))
PY
}
cold=$(elapsed)
echo "# touched" >>src/m1.py
changed=$(elapsed)
nodes=$(wc -l <"$work/out")
echo "symbols of $files files ($nodes nodes): cold ${cold}s, after a one-file change ${changed}s"
