#!/usr/bin/env bash
# Fails when a C++ file does not follow .clang-format; with --fix, formats them in place.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
format=$(command -v clang-format-14 || command -v clang-format)
mapfile -d '' files < <(find . -path ./build\* -prune -o -path ./.git -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0)
if [ "${1:-}" = --fix ]; then
  "$format" -i "${files[@]}"
else
  "$format" --dry-run -Werror "${files[@]}"
fi
