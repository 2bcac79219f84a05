#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need; does nothing
# when they are all present.
set -euo pipefail

packages=(
    qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc
    libicu-dev libbenchmark-dev libxlsxwriter-dev python3-openpyxl cmake ninja-build g++
    xvfb xauth xfonts-base xdotool x11-utils openbox fonts-wqy-microhei qt6-translations-l10n
    postgresql libpq-dev libsqlite3-dev odbc-postgresql libsqliteodbc unixodbc
    clang libclang-rt-14-dev llvm clang-format-14
    rime-data-pinyin-simp unicode-data bzip2
    dpkg-dev pkgconf make python3
    pgbouncer vde2 nftables iproute2
)

missing=()
for package in "${packages[@]}"; do
    status="$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)"
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "setup: installing ${missing[*]}" >&2
if [[ $EUID -eq 0 ]]; then
    sudo=()
elif command -v sudo >/dev/null; then
    sudo=(sudo)
else
    echo "setup: missing packages ${missing[*]}; run this script as root or install sudo" >&2
    exit 1
fi
"${sudo[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
