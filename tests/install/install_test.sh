#!/usr/bin/env bash
# The player as another program takes it:
# - the library alone configures and builds with nothing but a compiler and
#   CMake, installs (static, then shared) with its header, a pkg-config file
#   and a CMake package;
# - examples/two_songs.c builds against the installed package with
#   pkg-config and with find_package, and renders each song exactly as
#   xmrender does;
# - an offline-only C host links the static library without the sound
#   device's library;
# - a CMake project takes the source tree in with add_subdirectory;
# - the shared library exports its public functions only.
# usage: install_test.sh SOURCE_DIR BIN_DIR   (BIN_DIR holds xmrender and make-song)
set -euo pipefail
src=$(cd "$1" && pwd)
bin=$(cd "$2" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tundra-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
jobs=$(nproc)

"$bin/make-song" "$work/a.xm"
"$bin/make-song" --fixture "$work/b.xm"
seconds=3.5
"$bin/xmrender" "$work/a.xm" --seconds $seconds --raw "$work/a.expected" 2>/dev/null
"$bin/xmrender" "$work/b.xm" --seconds $seconds --raw "$work/b.expected" 2>/dev/null

check_two_songs() { # the example program, a label
    rm -f "$work/a.raw" "$work/b.raw"
    "$1" "$work/a.xm" "$work/b.xm" $seconds "$work/a.raw" "$work/b.raw" || fail "$2: two_songs failed"
    cmp -s "$work/a.raw" "$work/a.expected" || fail "$2: song A differs from xmrender's"
    cmp -s "$work/b.raw" "$work/b.expected" || fail "$2: song B differs from xmrender's"
    echo "$2: both songs equal xmrender's"
}

for kind in static shared; do
    shared=OFF; [ $kind = shared ] && shared=ON
    prefix="$work/prefix-$kind"
    cmake -S "$src" -B "$work/build-$kind" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=$shared \
        -DTUNDRA_BUILD_TESTS=OFF -DTUNDRA_BUILD_SHOW=OFF -DTUNDRA_BUILD_TOOLS=OFF -DTUNDRA_BUILD_BENCH=OFF \
        -DTUNDRA_BUILD_FUZZ=OFF -DCMAKE_INSTALL_PREFIX="$prefix" >"$work/configure-$kind.log" 2>&1 ||
        { cat "$work/configure-$kind.log" >&2; fail "$kind: configure failed"; }
    cmake --build "$work/build-$kind" -j "$jobs" >"$work/build-$kind.log" 2>&1 ||
        { tail -30 "$work/build-$kind.log" >&2; fail "$kind: build failed"; }
    cmake --install "$work/build-$kind" >/dev/null || fail "$kind: install failed"
    [ -f "$prefix/include/tundra/player.h" ] || fail "$kind: no installed header"
    [ -f "$prefix/lib/pkgconfig/tundra.pc" ] || fail "$kind: no pkg-config file"
    [ -f "$prefix/lib/cmake/tundra/tundraConfig.cmake" ] || fail "$kind: no CMake package"

    # With pkg-config and a plain C compiler.
    export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
    flags=$(pkg-config --cflags --libs tundra)
    echo "$kind: pkg-config gives: $flags"
    gcc -std=c11 -Wall -Wextra -Werror "$src/examples/two_songs.c" -o "$work/two_songs-pc-$kind" $flags -pthread ||
        fail "$kind: the example does not build with pkg-config's flags"
    LD_LIBRARY_PATH="$prefix/lib" check_two_songs "$work/two_songs-pc-$kind" "$kind, pkg-config"

    # With find_package.
    cmake -S "$src/examples" -B "$work/examples-$kind" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
        >"$work/examples-$kind.log" 2>&1 || { cat "$work/examples-$kind.log" >&2; fail "$kind: find_package failed"; }
    cmake --build "$work/examples-$kind" >>"$work/examples-$kind.log" 2>&1 ||
        { tail -30 "$work/examples-$kind.log" >&2; fail "$kind: the example does not build with find_package"; }
    LD_LIBRARY_PATH="$prefix/lib" check_two_songs "$work/examples-$kind/two_songs" "$kind, find_package"

    if [ $kind = shared ]; then
        bash "$src/tests/install/symbols_test.sh" "$src/player/player.h" "$prefix"/lib/libtundra.so.*.*.*
    else
        bash "$src/tests/install/symbols_test.sh" "$src/player/player.h" "$prefix/lib/libtundra.a"
        # A host that only renders needs neither SDL nor a thread library.
        cat >"$work/offline.c" <<'C'
#include <stdio.h>
#include <tundra/player.h>
int main(int argc, char** argv) {
    char error[128];
    Song* song = tundraLoadFile(argv[1], error, sizeof error);
    TundraPlayer* player = tundraCreate(22050);
    int16_t pcm[2 * 1000];
    int ok = song && tundraStart(player, song) && tundraRender(player, pcm, 1000) == 1000;
    tundraDestroy(player);
    tundraFreeSong(song);
    printf("%s\n", ok ? "rendered" : error);
    return !ok || argc != 2;
}
C
        gcc -std=c11 "$work/offline.c" -o "$work/offline" -I"$prefix/include" -L"$prefix/lib" -ltundra -lstdc++ -lm ||
            fail "an offline host does not link without the sound device's library"
        [ "$("$work/offline" "$work/a.xm")" = rendered ] || fail "the offline host did not render"
        ! ldd "$work/offline" | grep -q -i sdl || fail "the offline host pulled in SDL"
        echo "static: an offline host links with -ltundra -lstdc++ -lm alone"
    fi
done

# Taken in with add_subdirectory: only the library is built.
mkdir -p "$work/embedding"
cp "$src/examples/two_songs.c" "$work/embedding/"
cat >"$work/embedding/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(embedding C CXX)
add_subdirectory("$src" tundra)
find_package(Threads REQUIRED)
add_executable(two_songs two_songs.c)
target_link_libraries(two_songs PRIVATE tundra::player Threads::Threads)
CMAKE
cmake -S "$work/embedding" -B "$work/embedding/build" -G Ninja >"$work/embedding.log" 2>&1 ||
    { cat "$work/embedding.log" >&2; fail "add_subdirectory: configure failed"; }
cmake --build "$work/embedding/build" -j "$jobs" >>"$work/embedding.log" 2>&1 ||
    { tail -30 "$work/embedding.log" >&2; fail "add_subdirectory: build failed"; }
if [ -n "$(find "$work/embedding/build" -name 'tundra' -type f -perm -u+x)" ] ||
   [ -n "$(find "$work/embedding/build" -name 'test_*' -type f)" ]; then
    fail "add_subdirectory built the show or the tests"
fi
check_two_songs "$work/embedding/build/two_songs" "add_subdirectory"
echo "install_and_link: all checks passed"
