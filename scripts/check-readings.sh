#!/usr/bin/env bash
# Builds, then prints how often the character table's first reading has the same
# initial as the most customary reading of two references made apart from it
# (rime-data-pinyin-simp's most frequent reading, Unihan's kMandarin; a tie among a
# reference's top-weighted readings agrees with any of them), for GB2312 level 1,
# level 2 and the GBK extension, and the two references against each other on
# level 1. Arguments go to build/host/readings/check_readings.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$repo/scripts/setup.sh"
bash "$repo/scripts/build.sh" >/dev/null
"$repo/build/host/readings/check_readings" "$@"
