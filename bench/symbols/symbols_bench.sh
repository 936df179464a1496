#!/bin/sh
# Symbols of a large project with `kestrix symbols`: the standard library's .py files
# (up to N, default 2000) put in one project, timed cold (no kept answers), warm (nothing
# changed since) and after one file changed. Each run is a new process, as a user's
# commands are; the warm and changed runs' output is checked against a fresh parse.
# Usage: bench/symbols/symbols_bench.sh [BUILD_DIR] [N]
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
find "$stdlib" -name '*.py' -not -path '*/site-packages/*' | sort | head -n "$count" | {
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
# Wall seconds of one `kestrix symbols --json`, and the CPU seconds of it and all its
# children: the Python children it keeps idle are not waited for by kestrix and end
# after it, so this process takes them in (a subreaper) and waits for them too.
run() {
  python3 - "$kestrix" "$work" "$1" <<'PY'
import ctypes, os, resource, subprocess, sys, time
kestrix, work, name = sys.argv[1:]
PR_SET_CHILD_SUBREAPER = 36
ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
start = time.monotonic()
with open("%s/%s.json" % (work, name), "w") as out, open(work + "/err", "w") as err:
    subprocess.run([kestrix, "symbols", "Std.pythonproj", "--json"], stdout=out, stderr=err)
wall = time.monotonic() - start
while True:
    try:
        os.wait()
    except ChildProcessError:
        break
ru = resource.getrusage(resource.RUSAGE_CHILDREN)
print("%.2fs (cpu %.2fs)" % (wall, ru.ru_utime + ru.ru_stime))
PY
}
cold=$(run cold)
warm=$(run warm)
printf '\nclass Touched:\n    def m(self):\n        pass\n' >>src/m1.py
changed=$(run changed)
rm -f "$KESTRIX_HOME/cache/symbols"
run fresh >/dev/null
same="same output"
cmp -s cold.json warm.json || same="WARM OUTPUT DIFFERS"
cmp -s changed.json fresh.json || same="CHANGED OUTPUT DIFFERS from a fresh parse"
grep -q Touched changed.json || same="THE CHANGE WAS MISSED"
nodes=$(grep -c '"name"' cold.json)
echo "symbols of $files files ($nodes nodes): cold $cold, warm $warm, after a one-file change $changed; $same"
