#!/usr/bin/env bash
# Sets up, builds, checks the format, starts a throwaway PostgreSQL server and runs
# every test against it and SQLite (the load run included), then the sanitizer run,
# the fuzz targets and the installation check; exits non-zero when anything failed.
#   scripts/test.sh           everything, as CI runs it
#   scripts/test.sh --quick   stops after the normal build's tests
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
quick=false
case "${1:-}" in
    "") ;;
    --quick) quick=true ;;
    *) echo "usage: $0 [--quick]" >&2; exit 2 ;;
esac
bash "$repo/scripts/setup.sh"
bash "$repo/scripts/build.sh"

# The server runs as the postgres user when started as root, so its folder lies
# where that user can reach it, whatever folder the repository is in.
pgdir="$(mktemp -d "${TMPDIR:-/tmp}/feeledger-pg.XXXXXX")"
trap 'bash "$repo/scripts/pg-test-server" stop "$pgdir"' EXIT
FEELEDGER_TEST_PG="$(bash "$repo/scripts/pg-test-server" start "$pgdir")"
export FEELEDGER_TEST_PG

status=0
echo "test: the format (scripts/check-format.sh)"
bash "$repo/scripts/check-format.sh" || status=1

# The ctest fixture that would start a server of its own sees FEELEDGER_TEST_PG and
# leaves this one to the tests. The load run (label load) is one of them.
cd "$repo/build"
ctest --output-on-failure -j "$(nproc)" || status=1
if $quick; then
    exit "$status"
fi

# Sanitizer run and fuzz targets, after the normal run, each in a build folder of its own.
# build-asan/: the whole suite built with -fsanitize=address,undefined; any finding, and
# a leak other than the suppressed ones of fontconfig and D-Bus, fails its test.
# build-fuzz/: the libFuzzer targets, built with clang, each run for FEELEDGER_FUZZ_SECONDS
# (30 by default) from its seeds in fuzz/corpus/<target>/ and the inputs earlier runs found.
sanitizer_env=(
    ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1
    LSAN_OPTIONS="suppressions=$repo/scripts/lsan-suppressions.txt"
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
)
configure_and_build() {
    local folder="$1" generator=()
    shift
    if [[ ! -f "$repo/$folder/CMakeCache.txt" ]] && command -v ninja >/dev/null; then
        generator=(-G Ninja)
    fi
    cmake -S "$repo" -B "$repo/$folder" "${generator[@]}" "$@" >/dev/null &&
        cmake --build "$repo/$folder" -j "$(nproc)"
}

echo "test: the suite under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/)"
if configure_and_build build-asan -DFEELEDGER_SANITIZE=ON; then
    # The load run times its clients to meet in the save's race window: the normal build runs it.
    (cd "$repo/build-asan" && env "${sanitizer_env[@]}" ctest --output-on-failure -j "$(nproc)" -LE load) || status=1
else
    status=1
fi

echo "test: fuzz targets (build-fuzz/)"
if configure_and_build build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DFEELEDGER_FUZZ=ON; then
    for seeds in "$repo"/fuzz/corpus/*/; do
        target="$(basename "$seeds")"
        found="$repo/build-fuzz/corpus/$target"
        log="$repo/build-fuzz/fuzz_$target.log"
        mkdir -p "$found" "$repo/build-fuzz/artifacts"
        if env "${sanitizer_env[@]}" "$repo/build-fuzz/fuzz/fuzz_$target" \
            -max_total_time="${FEELEDGER_FUZZ_SECONDS:-30}" -timeout=10 \
            -artifact_prefix="$repo/build-fuzz/artifacts/$target-" "$found" "$seeds" >"$log" 2>&1; then
            echo "fuzz_$target: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$log" | tail -n 1)"
        else
            echo "fuzz_$target FAILED (input kept in build-fuzz/artifacts/):" >&2
            tail -n 40 "$log" >&2
            status=1
        fi
    done
else
    status=1
fi
# What a host developer gets: the installation into a temporary prefix, the example
# host built against it and run offscreen, and the Debian package's files and Depends.
echo "test: installation, example hosts and Debian packages (scripts/check-install.sh)"
bash "$repo/scripts/check-install.sh" || status=1

exit "$status"
