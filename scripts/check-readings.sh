#!/usr/bin/env bash
# Builds, then prints how often the character table's first reading has the same
# initial as a second dictionary's most frequent reading (GB2312 level 1, level 2,
# the GBK extension). Arguments go to build/host/readings/check_readings.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$repo/scripts/setup.sh"
bash "$repo/scripts/build.sh" >/dev/null
"$repo/build/host/readings/check_readings" "$@"
