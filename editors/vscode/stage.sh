#!/usr/bin/env bash
# Prepares the extension in a build directory: copies its sources there, installs the npm
# packages pinned in package-lock.json (again only when the lockfile changed), compiles.
# Usage: editors/vscode/stage.sh DEST
set -euo pipefail

if [ $# -ne 1 ] || [ "$1" = "--help" ] || [ "$1" = "-h" ]; then
  echo "usage: $0 DEST   (e.g. build/editors/vscode)" >&2
  [ $# -eq 1 ] && exit 0 || exit 2
fi
src="$(cd "$(dirname "$0")" && pwd)"
dest="$1"

for tool in node npm; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "stage: '$tool' not found; run scripts/setup to install nodejs and npm" >&2
    exit 1
  fi
done

mkdir -p "$dest"
dest="$(cd "$dest" && pwd)"
if [ "$dest" = "$src" ]; then
  echo "stage: DEST must be a build directory, not the source folder" >&2
  exit 2
fi

rm -rf "$dest/src" "$dest/test" "$dest/out"
cp -R "$src/src" "$src/test" "$dest/"
cp "$src/package.json" "$src/package-lock.json" "$src/tsconfig.json" "$src/README.md" \
   "$src/.vscodeignore" "$dest/"

cd "$dest"
# npm ci starts from nothing each time; skip it while the lockfile is what was installed.
if ! cmp -s package-lock.json .installed-lock 2>/dev/null || [ ! -d node_modules ]; then
  rm -f .installed-lock
  # No install scripts: no package needs one to be compiled against or packaged, and
  # none is run unseen.
  npm ci --ignore-scripts --no-audit --no-fund
  cp package-lock.json .installed-lock
fi
npx --no-install tsc -p .
echo "stage: extension ready in $dest"
