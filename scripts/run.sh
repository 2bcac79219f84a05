#!/usr/bin/env bash
# Sets up, builds and starts the demo host; arguments go to the host.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$repo/scripts/setup.sh"
bash "$repo/scripts/build.sh"
exec "$repo/build/host/feeledger" "$@"
