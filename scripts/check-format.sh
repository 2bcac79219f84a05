#!/usr/bin/env bash
# Checks that every C++ file of the repository is laid out as .clang-format says;
# prints the lines that differ and exits non-zero when any does.
#   scripts/check-format.sh         check
#   scripts/check-format.sh --fix   reformat the files in place
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"

# One version for everyone: another version lays some lines out differently.
formatter="$(command -v clang-format-14 || command -v clang-format || true)"
if [[ -z "$formatter" ]]; then
    echo "check-format: clang-format not found (run scripts/setup.sh)" >&2
    exit 1
fi

mapfile -d '' files < <(find src host tests bench fuzz tools examples -type f \( -name '*.cpp' -o -name '*.h' \) \
    -print0 | sort -z)

if [[ "${1:-}" == "--fix" ]]; then
    "$formatter" -i --style=file "${files[@]}"
    exit 0
fi

status=0
differing=0
for file in "${files[@]}"; do
    if ! changes="$("$formatter" --style=file "$file" | diff -u --label "$file" --label "$file (formatted)" "$file" -)"; then
        printf '%s\n' "$changes"
        differing=$((differing + 1))
        status=1
    fi
done
if [[ $status -ne 0 ]]; then
    echo "check-format: $differing of ${#files[@]} files differ from .clang-format; scripts/check-format.sh --fix reformats them" >&2
fi
exit "$status"
