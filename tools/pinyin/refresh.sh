#!/usr/bin/env bash
# Installs the pinned dictionary from package-lock.json (exact version and
# integrity hash) and writes readings.tsv anew; commit the result with the build.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
npm ci --no-audit --no-fund
node extract.js > readings.tsv
echo "readings.tsv: $(wc -l < readings.tsv) hanzi"
