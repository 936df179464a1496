#!/usr/bin/env bash
# scripts/package-vscode makes a .vsix holding the compiled extension and its runtime
# packages, and none of the sources or build-only packages.
# Usage: package_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
"$1/scripts/package-vscode" --staged --build-dir "$2" -o "$out/kestrix.vsix"
python3 - "$out/kestrix.vsix" <<'PY'
import sys, zipfile
names = zipfile.ZipFile(sys.argv[1]).namelist()
def has(prefix): return any(n.startswith(prefix) for n in names)
missing = [p for p in ("extension/package.json", "extension/out/src/extension.js",
                       "extension/node_modules/vscode-languageclient/") if not has(p)]
extra = [p for p in ("extension/src/", "extension/test/", "extension/out/test/",
                     "extension/node_modules/typescript/", "extension/node_modules/@vscode/vsce/") if has(p)]
if missing or extra:
    sys.exit(f"package: missing {missing}, should not hold {extra}")
PY
