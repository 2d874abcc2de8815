#!/usr/bin/env bash
# Fails when a source file differs from what clang-format makes of it (.clang-format at
# the root). `scripts/check-format.sh --fix` formats them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=(--dry-run --Werror)
[ "${1:-}" = "--fix" ] && mode=(-i)

mapfile -t files < <(git ls-files -co --exclude-standard -- \
    'app/*.cpp' 'app/*.h' 'platform/*.cpp' 'platform/*.h' 'audio/*.cpp' 'audio/*.h' 'content/*.cpp' 'content/*.h' 'production/*.cpp' \
    'production/*.h' 'render/*.cpp' 'render/*.h' 'scene/*.cpp' 'scene/*.h' 'timeline/*.cpp' 'timeline/*.h' \
    'tools/*.cpp' 'tools/*.h' 'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' 'fuzz/*.h' 'tests/*.cpp' 'tests/*.h' | grep -v '^tests/data/')
clang-format "${mode[@]}" "${files[@]}"
[ "${1:-}" = "--fix" ] || echo "format: ${#files[@]} files as clang-format makes them"
