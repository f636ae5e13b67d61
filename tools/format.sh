#!/usr/bin/env bash
# Formats every C++ file git tracks with the repository's .clang-format, or
# with --check only says which ones are not formatted (status 1 when any).
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--check" ]; then
    clang-format --dry-run --Werror "${files[@]}"
else
    clang-format -i "${files[@]}"
fi
