#!/usr/bin/env bash
# Checks what a host developer gets from build/: installs into a temporary prefix
# (exactly the files of package-files.txt, none naming the build tree), compiles each installed header alone
# (com.h and feeledger_guids.h also as C11),
# builds examples/host against the installation from a clean folder and runs it
# offscreen on a database the installed feeledger made, runs the Python and C hosts of
# examples/ on a desktop (scripts/check-foreign-hosts.sh); then builds the Debian
# package and checks its files and its Depends. Exits non-zero on the first failure.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$repo/build"
work="$(mktemp -d "${TMPDIR:-/tmp}/feeledger-install.XXXXXX")"
trap 'rm -rf "$work"' EXIT
expected="$repo/scripts/package-files.txt"

fail() {
    echo "check-install: $*" >&2
    exit 1
}

# The files (and links) under a folder, relative to it, sorted.
files_under() {
    (cd "$1" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
}

is_png() {
    [[ -s "$1" && "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" == 89504e470d0a1a0a ]]
}

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" --strip >/dev/null
diff -u <(sed 's|^usr/||' "$expected" | LC_ALL=C sort) <(files_under "$prefix") ||
    fail "the installed files differ from scripts/package-files.txt"
! grep -rlF "$repo" "$prefix" || fail "installed files above name the build tree"

export PKG_CONFIG_PATH="$prefix/lib/$(gcc -print-multiarch)/pkgconfig"
read -r -a cflags <<<"$(pkg-config --cflags feeledger-platform)"
pkg-config --libs feeledger-platform >/dev/null
while read -r header; do
    echo "#include \"$header\"" | g++ -std=c++17 -fsyntax-only -x c++ "${cflags[@]}" - ||
        fail "$header does not compile on its own"
done < <(cd "$prefix/include/feeledger" && find . -name '*.h' | sed 's|^\./||')
for header in com.h feeledger_guids.h; do
    echo "#include <feeledger/$header>" | gcc -std=c11 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -x c "${cflags[@]}" - ||
        fail "$header does not compile as C11"
done

cmake -S "$repo/examples/host" -B "$work/example" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >/dev/null
cmake --build "$work/example" >/dev/null
# The README's CMake project, as written, around the example host's source.
mkdir "$work/snippet"
awk '/<!-- cmake-snippet -->/ {found = 1; next} found && /^```cmake/ {inside = 1; next}
     inside && /^```/ {exit} inside {print}' "$repo/README.md" >"$work/snippet/CMakeLists.txt"
grep -q add_executable "$work/snippet/CMakeLists.txt" || fail "no CMake project after <!-- cmake-snippet --> in README.md"
cp "$repo/examples/host/main.cpp" "$work/snippet/"
cmake -S "$work/snippet" -B "$work/snippet/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null ||
    fail "the README's CMake project does not configure"
cmake --build "$work/snippet/build" >/dev/null || fail "the README's CMake project does not build"

mkdir "$work/home" "$work/run"
chmod 700 "$work/run"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" FEELEDGER_REGISTRY="$work/registry.ini" QT_QPA_PLATFORM=offscreen
"$prefix/bin/feeledger" --db "$work/fees.db" --screenshot "$work/host.png"
is_png "$work/host.png" || fail "the installed feeledger wrote no picture"
"$work/example/example_host" "$work/fees.db" --screenshot "$work/example.png"
is_png "$work/example.png" || fail "the example host wrote no picture"
grep -qF "InprocServer32=$prefix/lib/" "$FEELEDGER_REGISTRY" ||
    fail "the registry does not name the installed component"
echo "check-install: installed files, headers, example host: ok"
mkdir "$work/foreign"
"$repo/tests/support/run-on-desktop" bash "$repo/scripts/check-foreign-hosts.sh" "$prefix" "$work/fees.db" "$work/foreign"

(cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null 2>"$work/cpack.log") || {
    cat "$work/cpack.log" >&2
    fail "cpack failed"
}
deb="$(ls "$work"/deb/feeledger_1.0*_amd64.deb)"
diff -u "$expected" <(dpkg -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | LC_ALL=C sort) ||
    fail "$(basename "$deb") holds other files than scripts/package-files.txt"
depends="$(dpkg-deb -f "$deb" Depends)"
for package in libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc qt6-translations-l10n fonts-wqy-microhei \
    libqt6core6 libqt6widgets6 libqt6sql6 libpq5 libsqlite3-0 libc6; do
    [[ ", $depends," == *", $package"[\ ,]* ]] || fail "Depends lacks $package: $depends"
done
echo "check-install: $(basename "$deb"): files ok; Depends: $depends"
