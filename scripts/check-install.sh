#!/usr/bin/env bash
# Checks what a host developer gets from build/: installs into a temporary prefix
# (exactly the files of package-files.txt, none naming the build tree), compiles each installed header alone
# (com.h, feeledger_guids.h, clsdll.h and winstyle.h also as C11, winstyle.h also with <sql.h>),
# builds examples/host against the installation from a clean folder and runs it
# offscreen on a database the installed feeledger made, runs the Python and C hosts of
# examples/ on a desktop (scripts/check-foreign-hosts.sh); then builds the Debian
# package and checks its files and its Depends. Exits non-zero on the first failure.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$repo/build"
work="$(mktemp -d "${TMPDIR:-/tmp}/feeledger-install.XXXXXX")"
trap 'rm -rf "$work"' EXIT
lists="$repo/scripts/package-files" # the files of each Debian package, one list per package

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
diff -u <(cat "$lists"/*.txt | sed 's|^usr/||' | LC_ALL=C sort) <(files_under "$prefix") ||
    fail "the installed files differ from those of scripts/package-files/"
! grep -rlF "$repo" "$prefix" || fail "installed files above name the build tree"

export PKG_CONFIG_PATH="$prefix/lib/$(gcc -print-multiarch)/pkgconfig"
read -r -a cflags <<<"$(pkg-config --cflags feeledger-platform)"
# The C++ headers build on Qt, which a C++ host asks pkg-config for itself.
read -r -a qt_cflags <<<"$(pkg-config --cflags Qt6Core Qt6Sql)"
pkg-config --libs feeledger-platform >/dev/null
while read -r header; do
    echo "#include \"$header\"" | g++ -std=c++17 -fsyntax-only -x c++ "${cflags[@]}" "${qt_cflags[@]}" - ||
        fail "$header does not compile on its own"
done < <(cd "$prefix/include/feeledger" && find . -name '*.h' | sed 's|^\./||')
# Only the versioned API: every exported symbol in the one version node.
unversioned="$(nm -D --defined-only "$prefix"/lib/*/libfeeledger_platform.so.2 |
    awk '$3 != "FEELEDGER_PLATFORM_2" && $3 !~ /@@FEELEDGER_PLATFORM_2$/')"
[[ -z "$unversioned" ]] || fail "the platform library exports symbols outside its version node: $unversioned"
# No Qt in the .pc file's Requires: a C host needs no Qt development files.
! pkg-config --print-requires --print-requires-private feeledger-platform | grep -q . ||
    fail "feeledger-platform.pc requires other packages"
for language in c c++; do
    printf '#include <feeledger/winstyle.h>\n#include <sql.h>\n' |
        gcc -x "$language" -Wall -Wextra -Wpedantic -Werror -fsyntax-only "${cflags[@]}" - ||
        fail "winstyle.h does not compile with unixODBC's <sql.h> as $language"
done
for header in com.h feeledger_guids.h clsdll.h winstyle.h; do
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
version="$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")"
# One version: the packages', the SONAME's major, the CMake package's and pkg-config's.
platform_library="$(echo "$prefix"/lib/*/libfeeledger_platform.so.2)"
[[ "$(objdump -p "$platform_library" | awk '$1 == "SONAME" {print $2}')" == "libfeeledger_platform.so.${version%%.*}" ]] ||
    fail "the SONAME does not carry the packages' version $version"
[[ "$(pkg-config --modversion feeledger-platform)" == "$version" ]] || fail "pkg-config does not say $version"
grep -q "PACKAGE_VERSION \"$version\"" "$prefix"/lib/*/cmake/Feeledger/FeeledgerConfigVersion.cmake ||
    fail "the CMake package does not say $version"
runtime_package=libfeeledger-platform2

# A package's files against its list, and the packages its Depends must name ("=" for
# this exact version).
check_package() {
    local package="$1" deb="$work/deb/${1}_${version}_amd64.deb"
    shift
    [[ -f "$deb" ]] || fail "cpack made no $(basename "$deb")"
    diff -u "$lists/$package.txt" <(dpkg -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | LC_ALL=C sort) ||
        fail "$(basename "$deb") holds other files than scripts/package-files/$package.txt"
    local depends
    depends="$(dpkg-deb -f "$deb" Depends)"
    for needed in "$@"; do
        if [[ "$needed" == "="* ]]; then
            [[ ", $depends," == *", ${needed#=} (= $version),"* ]] || fail "$package: Depends lacks ${needed#=} (= $version): $depends"
        else
            [[ ", $depends," == *", $needed"[\ ,]* ]] || fail "$package: Depends lacks $needed: $depends"
        fi
    done
    echo "check-install: $(basename "$deb"): files ok; Depends: $depends"
}
check_package "$runtime_package" libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc qt6-translations-l10n \
    fonts-wqy-microhei libqt6core6 libqt6widgets6 libqt6sql6 libpq5 libsqlite3-0 libc6
check_package libfeeledger-dev "=$runtime_package" qt6-base-dev
check_package feeledger "=$runtime_package" libqt6widgets6 libc6

# The packages installed on this machine, the hosts run against /usr, and purged again:
# nothing of them may stay under /usr, /etc or /var. Needs root (or sudo); one run at a
# time on a machine.
if [[ $(id -u) -ne 0 ]] && ! sudo -n true 2>/dev/null; then
    echo "check-install: not root and no sudo: the packages were not installed" >&2
    exit 1
fi
as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo -n)
packages=("$runtime_package" libfeeledger-dev feeledger)
leftovers() {
    find /usr /etc /var \( -path /var/log -o -path /var/cache/apt \) -prune -o -name '*feeledger*' -print 2>/dev/null || true
}
exec 9>"/tmp/feeledger-check-install.lock"
flock 9
[[ -z "$(leftovers)" ]] || fail "files of feeledger are on this machine before the packages are installed: $(leftovers)"
apt_get=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300)
purge() {
    "${apt_get[@]}" purge "${packages[@]}" >"$work/purge.log" 2>&1 || { cat "$work/purge.log" >&2; return 1; }
}
trap 'purge || true; rm -rf "$work"' EXIT
debs=()
for package in "${packages[@]}"; do debs+=("$work/deb/${package}_${version}_amd64.deb"); done
"${apt_get[@]}" install --no-install-recommends "${debs[@]}" >"$work/apt.log" 2>&1 || {
    cat "$work/apt.log" >&2
    fail "the packages did not install"
}
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}\n' "$package" | grep -q "install ok installed" || fail "$package is not installed"
done
mkdir "$work/system"
/usr/bin/feeledger --db "$work/system/fees.db" --screenshot "$work/system/host.png"
is_png "$work/system/host.png" || fail "the packaged feeledger wrote no picture"
"$repo/tests/support/run-on-desktop" bash "$repo/scripts/check-foreign-hosts.sh" /usr "$work/system/fees.db" "$work/system"
# A package of a host linked against the installed library depends on the runtime
# package at this version or later (the shlibs file; dpkg-shlibdeps reads debian/control).
mkdir -p "$work/shlibs/debian"
printf 'Source: host\n\nPackage: host\nArchitecture: any\n' >"$work/shlibs/debian/control"
shlibdeps="$(cd "$work/shlibs" && dpkg-shlibdeps -O "$work/system/c/host")" || fail "dpkg-shlibdeps failed on a host"
[[ "$shlibdeps" == *"$runtime_package (>= $version)"* ]] || fail "dpkg-shlibdeps gave no $runtime_package (>= $version): $shlibdeps"
echo "check-install: dpkg-shlibdeps on a host: $shlibdeps"
purge || fail "the packages did not purge"
trap 'rm -rf "$work"' EXIT
[[ -z "$(leftovers)" ]] || fail "left after the purge: $(leftovers)"
for package in "${packages[@]}"; do
    while read -r file; do
        [[ ! -e "/$file" && ! -L "/$file" ]] || fail "/$file is left after the purge"
    done <"$lists/$package.txt"
done
echo "check-install: the three packages installed, the hosts ran against /usr, purged without a trace"
