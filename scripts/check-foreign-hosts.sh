#!/usr/bin/env bash
# Runs the Python, the two C example hosts and the Windows-style C++ host (tests/com) against an installation, on a desktop of
# their own (tests/support/run-on-desktop calls it): each shows the fee list of a
# database the installed feeledger set up, is closed with a real Esc key and must exit
# 0; given a database that cannot be opened, each must exit 1 with the Chinese error.
#   check-foreign-hosts.sh PREFIX DATABASE WORK-FOLDER
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
prefix="$1" database="$2" work="$3"
export QT_QPA_PLATFORM=xcb

fail() {
    echo "check-foreign-hosts: $*" >&2
    exit 1
}

# Starts a host, waits for its list window, presses Esc in it and checks the exit status.
closes_with_escape() {
    local name="$1" errors="$work/$1.stderr"
    shift
    "$@" "$database" 2>"$errors" &
    local host=$! window=""
    for _ in $(seq 1 300); do
        window="$(xdotool search --onlyvisible --name '^收费列表$' 2>/dev/null | head -n 1)" || true
        [[ -n "$window" ]] && break
        kill -0 "$host" 2>/dev/null || break
        sleep 0.1
    done
    [[ -n "$window" ]] || { kill "$host" 2>/dev/null || true; cat "$errors" >&2; fail "$name showed no fee list"; }
    sleep 0.3 # its first activation fills the grid
    xdotool windowfocus --sync "$window"
    xdotool key Escape
    local status=0
    wait "$host" || status=$?
    [[ $status -eq 0 ]] || { cat "$errors" >&2; fail "$name exited $status after Esc"; }
}

# Runs a host on a database in a folder that does not exist.
reports_open_failure() {
    local name="$1" errors="$work/$1.failure"
    shift
    local status=0
    "$@" "$work/no/such/folder/fees.db" 2>"$errors" || status=$?
    [[ $status -eq 1 ]] || { cat "$errors" >&2; fail "$name exited $status on a database it cannot open"; }
    grep -q 'Open 失败（HRESULT 0x80020009）：无法打开数据库连接：' "$errors" ||
        { cat "$errors" >&2; fail "$name did not report the failed Open"; }
    [[ ! -e "$work/no" ]] || fail "$name created $work/no"
}

mkdir -p "$work/c"
cp "$repo"/examples/c/*.c "$repo"/examples/c/*.h "$repo/examples/c/Makefile" "$work/c/"
make -s -C "$work/c" PREFIX="$prefix" CFLAGS="-O2 -Wall -Wextra -Wpedantic -Werror"
pkg=(env PKG_CONFIG_PATH="$(echo "$prefix"/lib/*/pkgconfig)" pkg-config feeledger-platform)
g++ -std=c++17 -O2 -Wall -Wextra -Werror $("${pkg[@]}" --cflags) \
    -DFEELEDGER_COMPONENT_LIBRARY="\"$("${pkg[@]}" --variable=componentlibrary)\"" \
    -o "$work/windowshost" "$repo/tests/com/windowshost.cpp" $("${pkg[@]}" --libs) \
    -Wl,-rpath,"$("${pkg[@]}" --variable=libdir)" -ldl

python_host=(python3 "$repo/examples/python/host.py" --prefix "$prefix")
closes_with_escape python "${python_host[@]}"
reports_open_failure python "${python_host[@]}"
closes_with_escape c "$work/c/host"
reports_open_failure c "$work/c/host"
closes_with_escape c-early-bound "$work/c/earlyhost"
reports_open_failure c-early-bound "$work/c/earlyhost"
closes_with_escape windows-style "$work/windowshost"
reports_open_failure windows-style "$work/windowshost"
echo "check-foreign-hosts: Python, C late- and early-bound, Windows-style C++ hosts: fee list closed with Esc, failed Open reported"
