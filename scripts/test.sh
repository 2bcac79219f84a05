#!/usr/bin/env bash
# Sets up, builds, starts a throwaway PostgreSQL server and runs every test against
# it and SQLite; exits with ctest's status.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$repo/scripts/setup.sh"
bash "$repo/scripts/build.sh"

# The server runs as the postgres user when started as root, so its folder lies
# where that user can reach it, whatever folder the repository is in.
pgdir="$(mktemp -d "${TMPDIR:-/tmp}/feeledger-pg.XXXXXX")"
trap 'bash "$repo/scripts/pg-test-server" stop "$pgdir"' EXIT
FEELEDGER_TEST_PG="$(bash "$repo/scripts/pg-test-server" start "$pgdir")"
export FEELEDGER_TEST_PG

cd "$repo/build"
status=0
ctest --output-on-failure -j "$(nproc)" || status=$?

# Load run: 8 client processes write fee items at once through the windows on the
# same PostgreSQL server; any lost write, duplicate or unreported refusal fails it.
# Writes are slowed by 20 ms so that the clients meet in the save's race window.
echo "== load run (bench/load_fees)"
"$repo/build/bench/load_fees" --clients 8 --rounds 60 --write-delay 20 || status=1
exit "$status"
