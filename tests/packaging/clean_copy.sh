#!/usr/bin/env bash
# A clean copy of the source tree: what git tracks (and the untracked files
# it does not ignore), nothing of a build tree. Usage: clean_copy.sh SOURCE DEST
set -euo pipefail
src=$1
dest=$2
mkdir -p "$dest"
if git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
  (cd "$src" && git ls-files -co --exclude-standard -z | grep -zv '^build/' | tar --null -cf - -T -) | tar -xf - -C "$dest"
else
  tar -C "$src" --exclude=./build -cf - . | tar -xf - -C "$dest"
fi
