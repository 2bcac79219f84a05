#!/usr/bin/env bash
# Sets up, builds, starts a throwaway PostgreSQL server and runs every test against
# it and SQLite; exits with ctest's status.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$repo/scripts/setup.sh"
bash "$repo/scripts/build.sh"

trap 'bash "$repo/scripts/pg-test-server" stop' EXIT
FEELEDGER_TEST_PG="$(bash "$repo/scripts/pg-test-server" start)"
export FEELEDGER_TEST_PG

cd "$repo/build"
status=0
ctest --output-on-failure || status=$?
exit "$status"
