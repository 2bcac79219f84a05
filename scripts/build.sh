#!/usr/bin/env bash
# Configures and builds everything into build/ (shared by run.sh and test.sh).
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
generator=()
if [[ ! -f "$repo/build/CMakeCache.txt" ]] && command -v ninja >/dev/null; then
    generator=(-G Ninja)
fi
cmake -S "$repo" -B "$repo/build" "${generator[@]}" >/dev/null
cmake --build "$repo/build" -j "$(nproc)"
