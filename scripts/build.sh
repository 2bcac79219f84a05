#!/usr/bin/env bash
# Configures and builds everything into build/ (shared by run.sh and test.sh).
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
generator=()
if [[ ! -f "$repo/build/CMakeCache.txt" ]] && command -v ninja >/dev/null; then
    generator=(-G Ninja)
fi
# As many compilers as there are cores and as the memory now free feeds, at about
# 1.5 GiB each (a Qt translation unit of the tests takes up to that); at least one.
# FEELEDGER_BUILD_JOBS sets the number instead.
parallel_jobs() {
    local cores available_kib by_memory
    cores="$(nproc)"
    available_kib="$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo)"
    by_memory=$((available_kib / (1536 * 1024)))
    ((by_memory < cores)) && cores=$by_memory
    echo $((cores > 0 ? cores : 1))
}
jobs="${FEELEDGER_BUILD_JOBS:-$(parallel_jobs)}"
cmake -S "$repo" -B "$repo/build" "${generator[@]}" >/dev/null
cmake --build "$repo/build" -j "$jobs"
