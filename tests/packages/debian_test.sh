#!/usr/bin/env bash
# The Debian packages as a person gets them, unpacked into a scratch root
# with dpkg-deb -x (the machine's own /usr is not touched):
# - three, split as Debian splits a library: libtundra1 (the shared
#   library), libtundra-dev (what a host builds with) and tundra (the
#   programs and the demo show), with their names, versions, sections and
#   dependencies (found from the binaries; libtundra-dev on the same
#   libtundra1), libtundra1's shlibs and ldconfig trigger and no maintainer
#   script anywhere, and the version the changelog's newest entry names;
# - exactly the files each should hold: the shipped programs, each with its
#   manual page, and the demo show in tundra; the library in libtundra1;
#   the header, the static library, the link, tundra.pc, the CMake package
#   and tundra(3) in libtundra-dev; the copyright file in Debian's format
#   and the changelog in each;
# - lintian with no error and no warning (its output beside the packages);
# - the programs run from the root, xmrender renders as the Release build's
#   does, the demo show is the generators' and make-show --check takes it,
#   and `man tundra` says how to start it and points to make-show(1);
# - a C host builds against the root with pkg-config (shared and static) and
#   with find_package, and renders as xmrender does.
# usage: debian_test.sh PACKAGES_DIR SOURCE_DIR BIN_DIR   (BIN_DIR: the Release build's)
set -euo pipefail
packages=$(cd "$1" && pwd) src=$(cd "$2" && pwd) bin=$(cd "$3" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tundra-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

version=$(sed -n -E 's/^## ([0-9]+\.[0-9]+\.[0-9]+) - .*/\1/p' "$src/CHANGELOG.md" | head -1)
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=usr/lib/$multiarch
names=(libtundra1 libtundra-dev tundra)
[ "$(cd "$packages" && ls ./*.deb | sed 's|^\./||' | sort)" = \
  "$(printf '%s\n' "${names[@]/%/_${version}_$arch.deb}" | sort)" ] ||
    fail "the packages are $(cd "$packages" && ls ./*.deb), not ${names[*]} of $version for $arch"
deb() { echo "$packages/${1}_${version}_$arch.deb"; }
field() { dpkg-deb -f "$(deb "$1")" "$2"; }
# grep -q reads no further than a match: its input is held in a variable,
# so that no writer dies of a closed pipe under pipefail.
needs() { # package, what its Depends must name...
    local depends
    depends=$(field "$1" Depends)
    for library in "${@:2}"; do
        case ", $depends," in
        *", $library "* | *", $library,"*) ;;
        *) fail "$1: Depends ('$depends') lacks $library" ;;
        esac
    done
}
for name in "${names[@]}"; do
    [ "$(field "$name" Package)" = "$name" ] || fail "$(deb "$name") is named '$(field "$name" Package)'"
    [ "$(field "$name" Version)" = "$version" ] || fail "$name: version '$(field "$name" Version)', the changelog's $version"
    [ "$(field "$name" Architecture)" = "$arch" ] || fail "$name is for '$(field "$name" Architecture)'"
    scripts=$(dpkg-deb --ctrl-tarfile "$(deb "$name")" | tar -t | grep -E 'inst$|rm$' || true)
    [ -z "$scripts" ] || fail "$name has maintainer scripts: $scripts"
done
[ "$(field libtundra1 Section)/$(field libtundra-dev Section)/$(field tundra Section)" = libs/libdevel/sound ] ||
    fail "sections: $(field libtundra1 Section), $(field libtundra-dev Section), $(field tundra Section)"
needs libtundra1 libc6 libstdc++6 libsdl2-2.0-0
needs libtundra-dev "libtundra1 (= $version)"
needs tundra libc6 libstdc++6 libsdl2-2.0-0
! grep -q libtundra1 <<<"$(field tundra Depends)" || fail "tundra depends on libtundra1, but its programs are static"
control() { dpkg-deb --ctrl-tarfile "$(deb libtundra1)" | tar -xO "./$1"; }
[ "$(control shlibs)" = "libtundra 1 libtundra1 (>= $version)" ] || fail "libtundra1's shlibs: $(control shlibs)"
[ "$(control triggers)" = "activate-noawait ldconfig" ] || fail "libtundra1's triggers: $(control triggers)"
for name in "${names[@]}"; do echo "control: $name $version for $arch, depends on $(field "$name" Depends)"; done

[ -f "$packages/lintian.txt" ] || fail "no lintian.txt beside the packages"
! grep -qE '^(E|W): ' "$packages/lintian.txt" || fail "lintian: $(grep -E '^(E|W): ' "$packages/lintian.txt")"
echo "lintian: no error and no warning"

root=$work/root
programs=()
for page in "$src"/docs/man/*.1.scd; do
    name=$(basename "$page" .1.scd)
    [ -x "$bin/$name" ] && programs+=("$name")
done
[ ${#programs[@]} -ge 4 ] || fail "only ${programs[*]} built in $bin"
docs() { echo "usr/share/doc/$1/copyright usr/share/doc/$1/changelog.gz"; }
wanted_tundra="$(docs tundra) usr/share/tundra/demo/tundra.dat usr/share/tundra/demo/tundra.xm"
for name in "${programs[@]}"; do wanted_tundra+=" usr/bin/$name usr/share/man/man1/$name.1.gz"; done
wanted_libtundra1="$(docs libtundra1) $libdir/libtundra.so.1 $libdir/libtundra.so.$version"
wanted_libtundra_dev="$(docs libtundra-dev) usr/include/tundra/player.h $libdir/libtundra.a $libdir/libtundra.so
    $libdir/pkgconfig/tundra.pc $libdir/cmake/tundra/tundraConfig.cmake $libdir/cmake/tundra/tundraConfigVersion.cmake
    $libdir/cmake/tundra/tundraTargets.cmake $libdir/cmake/tundra/tundraTargets-release.cmake
    usr/share/man/man3/tundra.3.gz"
for name in "${names[@]}"; do
    list=wanted_${name//-/_}
    wanted=$(printf '%s\n' ${!list} | sort)
    held=$(dpkg-deb -c "$(deb "$name")" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | sort)
    [ "$held" = "$wanted" ] || fail "$name holds other files than it should:
$(diff <(echo "$wanted") <(echo "$held") || true)"
    echo "contents: $name, $(wc -l <<<"$held") files, as they should be"
    dpkg-deb -x "$(deb "$name")" "$root"
done

for name in "${names[@]}"; do
    copyright=$root/usr/share/doc/$name/copyright
    [ "$(head -1 "$copyright")" = 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ] ||
        fail "$name: the copyright file is not in Debian's machine-readable format"
    grep -qx 'License: Expat' "$copyright" || fail "$name: the copyright file names no Expat (MIT) licence"
    grep -qF ' THE SOFTWARE IS PROVIDED "AS IS"' "$copyright" || fail "$name: the copyright file lacks the licence's text"
    [ "$(zcat "$root/usr/share/doc/$name/changelog.gz" | sed -n 1p)" = "tundra ($version) unstable; urgency=medium" ] ||
        fail "$name: the changelog does not start with $version"
done
for page in "${programs[@]/%/.1}" tundra.3; do
    section=${page##*.}
    text=$(man -l "$root/usr/share/man/man$section/$page.gz" 2>/dev/null)
    grep -q '^NAME' <<<"$text" || fail "$page: no manual page"
done
# man tundra: the demo show and make-show(1), as man prints them.
text=$(MANWIDTH=100 man -l "$root/usr/share/man/man1/tundra.1.gz" 2>/dev/null)
grep -qF 'cd /usr/share/tundra/demo && tundra' <<<"$text" || fail "man tundra does not say how to start the demo show"
grep -qF 'make-show(1)' <<<"$text" || fail "man tundra does not point to make-show(1)"
echo "copyright, changelog and manual pages read; man tundra gives the demo show and make-show(1)"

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
# The demo show: the generators' bytes, and a show make-show takes.
"$bin/make-pictures" "$work/tundra.dat"
"$bin/make-song" "$work/tundra.xm"
for file in tundra.dat tundra.xm; do
    cmp -s "$work/$file" "$root/usr/share/tundra/demo/$file" || fail "the package's demo $file is not the generators'"
done
"$root/usr/bin/make-show" --check "$root/usr/share/tundra/demo" >"$work/check.txt" 2>&1 ||
    fail "make-show --check does not take the demo show: $(cat "$work/check.txt")"
grep -q 'six complete pictures' "$work/check.txt" || fail "make-show --check on the demo show: $(head -3 "$work/check.txt")"
# Without a display the show says so on standard error and ends with 0.
(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 "$root/usr/bin/tundra") 2>"$work/show.err" ||
    fail "the show ended with status $?"
grep -q ERROR "$work/show.err" || fail "the show said nothing without a display: $(cat "$work/show.err")"
echo "programs: they run from the package, xmrender renders as the Release build's, the demo show is the generators'"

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
