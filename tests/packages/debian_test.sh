#!/usr/bin/env bash
# The Debian package as a person gets it, unpacked into a scratch root with
# dpkg-deb -x (the machine's own /usr is not touched):
# - its name, version and control fields, the version the changelog's newest
#   entry names; dependencies found from the binaries;
# - exactly the shipped programs, each with its manual page, the library
#   (shared and static), the header, tundra.pc, the CMake package, tundra(3),
#   the copyright file in Debian's format and the changelog;
# - the programs run from the root, and xmrender renders as the Release
#   build's does;
# - a C host builds against the root with pkg-config (shared and static) and
#   with find_package, and renders as xmrender does.
# usage: debian_test.sh PACKAGE.deb SOURCE_DIR BIN_DIR   (BIN_DIR: the Release build's)
set -euo pipefail
deb=$(realpath "$1") src=$(cd "$2" && pwd) bin=$(cd "$3" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tundra-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

version=$(sed -n -E 's/^## ([0-9]+\.[0-9]+\.[0-9]+) - .*/\1/p' "$src/CHANGELOG.md" | head -1)
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "tundra_${version}_$arch.deb" ] || fail "$(basename "$deb") is not tundra_${version}_$arch.deb"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tundra ] || fail "the package is named '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "the package's version is '$(field Version)', the changelog's $version"
[ "$(field Architecture)" = "$arch" ] || fail "the package is for '$(field Architecture)'"
# grep -q reads no further than a match: its input is held in a variable,
# so that no writer dies of a closed pipe under pipefail.
depends=$(field Depends)
for library in libc6 libstdc++6 libsdl2-2.0-0; do
    grep -q "$library" <<<"$depends" || fail "Depends ('$depends') lacks $library"
done
echo "control: tundra $version for $arch, depends on $(field Depends)"

root=$work/root
dpkg-deb -x "$deb" "$root"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=usr/lib/$multiarch
programs=()
for page in "$src"/docs/man/*.1.scd; do
    name=$(basename "$page" .1.scd)
    [ -x "$bin/$name" ] && programs+=("$name")
done
[ ${#programs[@]} -ge 3 ] || fail "only ${programs[*]} built in $bin"
expected=()
for name in "${programs[@]}"; do expected+=("usr/bin/$name" "usr/share/man/man1/$name.1.gz"); done
expected+=(usr/include/tundra/player.h "$libdir/libtundra.a" "$libdir/libtundra.so" "$libdir/libtundra.so.1"
    "$libdir/libtundra.so.$version" "$libdir/pkgconfig/tundra.pc" "$libdir/cmake/tundra/tundraConfig.cmake"
    "$libdir/cmake/tundra/tundraConfigVersion.cmake" "$libdir/cmake/tundra/tundraTargets.cmake"
    "$libdir/cmake/tundra/tundraTargets-release.cmake" usr/share/man/man3/tundra.3.gz
    usr/share/doc/tundra/copyright usr/share/doc/tundra/changelog.gz)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
held=$(cd "$root" && find . ! -type d | sed 's|^\./||' | sort)
[ "$held" = "$wanted" ] || fail "the package holds other files than it should:
$(diff <(echo "$wanted") <(echo "$held") || true)"
echo "contents: ${#expected[@]} files, as they should be"

copyright=$root/usr/share/doc/tundra/copyright
[ "$(head -1 "$copyright")" = 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ] ||
    fail "the copyright file is not in Debian's machine-readable format"
grep -qx 'License: Expat' "$copyright" || fail "the copyright file names no Expat (MIT) licence"
grep -qF ' THE SOFTWARE IS PROVIDED "AS IS"' "$copyright" || fail "the copyright file lacks the licence's text"
[ "$(zcat "$root/usr/share/doc/tundra/changelog.gz" | sed -n 1p)" = "tundra ($version) unstable; urgency=medium" ] ||
    fail "the changelog does not start with $version"
for page in "${programs[@]/%/.1}" tundra.3; do
    section=${page##*.}
    text=$(man -l "$root/usr/share/man/man$section/$page.gz" 2>/dev/null)
    grep -q '^NAME' <<<"$text" || fail "$page: no manual page"
done
echo "copyright, changelog and manual pages read"

# The programs, from the root.
export LD_LIBRARY_PATH=$root/$libdir
for name in "${programs[@]}"; do
    [ "$name" = tundra ] && continue
    # The first line; the players' second names the mixer kernel.
    [ "$("$root/usr/bin/$name" --version | sed -n 1p)" = "$name $version" ] ||
        fail "$name --version does not say $version"
done
"$bin/make-song" "$work/a.xm"
"$bin/make-song" --fixture "$work/b.xm"
"$root/usr/bin/xmrender" "$work/a.xm" --seconds 3.5 --raw "$work/a.raw" 2>/dev/null
"$bin/xmrender" "$work/a.xm" --seconds 3.5 --raw "$work/a.expected" 2>/dev/null
"$bin/xmrender" "$work/b.xm" --seconds 3.5 --raw "$work/b.expected" 2>/dev/null
cmp -s "$work/a.raw" "$work/a.expected" || fail "the package's xmrender renders other bytes than the Release build's"
# Without a display the show says so on standard error and ends with 0.
(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 "$root/usr/bin/tundra") 2>"$work/show.err" ||
    fail "the show ended with status $?"
grep -q ERROR "$work/show.err" || fail "the show said nothing without a display: $(cat "$work/show.err")"
echo "programs: they run from the package, and xmrender renders as the Release build's"

check_host() { # program, label
    rm -f "$work/a.raw" "$work/b.raw"
    "$1" "$work/a.xm" "$work/b.xm" 3.5 "$work/a.raw" "$work/b.raw" || fail "$2: two_songs failed"
    cmp -s "$work/a.raw" "$work/a.expected" && cmp -s "$work/b.raw" "$work/b.expected" ||
        fail "$2: the songs differ from xmrender's"
}
# pkg-config: the .pc file names /usr, so the root is its sysroot.
export PKG_CONFIG_PATH=$root/$libdir/pkgconfig PKG_CONFIG_SYSROOT_DIR=$root
[ "$(pkg-config --modversion tundra)" = "$version" ] || fail "pkg-config says $(pkg-config --modversion tundra)"
gcc -std=c11 -Wall -Wextra -Werror "$src/examples/two_songs.c" -o "$work/host-shared" $(pkg-config --cflags --libs tundra) -pthread ||
    fail "a C host does not build with pkg-config's flags"
libraries=$(ldd "$work/host-shared")
grep -qF "$root/$libdir/libtundra.so.1" <<<"$libraries" || fail "the host does not use the package's library: $libraries"
check_host "$work/host-shared" "shared, pkg-config"
static_libs=$(pkg-config --static --libs-only-other --libs-only-l tundra | sed 's/-ltundra//')
gcc -std=c11 "$src/examples/two_songs.c" -o "$work/host-static" $(pkg-config --cflags tundra) "$root/$libdir/libtundra.a" $static_libs -pthread ||
    fail "a C host does not link the static library with pkg-config --static's flags"
libraries=$(ldd "$work/host-static")
! grep -q libtundra <<<"$libraries" || fail "the static host still needs libtundra.so"
check_host "$work/host-static" "static, pkg-config"
unset PKG_CONFIG_SYSROOT_DIR
cmake -S "$src/examples" -B "$work/cmake-host" -G Ninja -DCMAKE_PREFIX_PATH="$root/usr" >"$work/cmake.log" 2>&1 &&
    cmake --build "$work/cmake-host" >>"$work/cmake.log" 2>&1 || { cat "$work/cmake.log" >&2; fail "find_package(tundra) from the package failed"; }
check_host "$work/cmake-host/two_songs" "shared, find_package"
echo "C hosts: built against the package with pkg-config (shared, static) and find_package; they render as xmrender does"
echo "debian_test: all checks passed"
