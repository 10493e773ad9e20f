#!/usr/bin/env bash
# The packages `tools/setup-machine --show` installs (what ./run installs)
# are enough for the show: tundra, make-show and the demo show's files are
# built in a scratch tree that sees no other package. It is configured with
# a sysroot of links to the files of those packages and of everything they
# depend on, and nothing else: the compiler finds headers and libraries only
# there, and CMake and pkg-config look only there, so a library the show
# needs but the set lacks fails the build (make-show is left out, a header
# is not found), as on a fresh machine. The farm of links is made again
# only when the installed packages change.
# usage: show_packages_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
src=$(cd "$1" && pwd) work=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir -p "$work"
work=$(cd "$work" && pwd)

mapfile -t wanted < <("$src/tools/setup-machine" --list --show)
# What the set brings: each package with what it depends on, an
# alternative or a virtual package taken from those installed.
declare -A provider depends seen
while IFS='|' read -r status package provides needs; do
  [ "$status" = "ii " ] || continue
  depends[$package]=$needs
  provider[$package]=$package
  IFS=',' read -ra names <<<"$provides"
  for name in "${names[@]}"; do
    name=${name%%(*} name=${name// /}
    if [ -n "$name" ]; then provider[$name]=${provider[$name]:-$package}; fi
  done
done < <(dpkg-query -W -f='${db:Status-Abbrev}|${Package}|${Provides}|${Depends}, ${Pre-Depends}\n')
for package in "${wanted[@]}"; do
  [ -n "${depends[$package]+set}" ] || fail "$package is not installed (tools/setup-machine --all installs it)"
done
queue=("${wanted[@]}")
while [ ${#queue[@]} -gt 0 ]; do
  package=${queue[-1]}
  unset 'queue[-1]'
  [ -n "${seen[$package]:-}" ] && continue
  seen[$package]=1
  IFS=',' read -ra items <<<"${depends[$package]}"
  for item in "${items[@]}"; do
    IFS='|' read -ra choices <<<"$item"
    for choice in "${choices[@]}"; do
      choice=${choice%%(*} choice=${choice// /} choice=${choice%%:*}
      if [ -n "$choice" ] && [ -n "${provider[$choice]:-}" ]; then
        queue+=("${provider[$choice]}")
        break
      fi
    done
  done
done
mapfile -t closure < <(printf '%s\n' "${!seen[@]}" | sort)

# The sysroot: a link for every file of those packages, in a merged /usr as
# Debian's.
root=$work/root
dpkg-query -W -f='${Package} ${Version}\n' "${closure[@]}" >"$work/versions.new"
if [ ! -f "$work/versions" ] || ! cmp -s "$work/versions" "$work/versions.new"; then
  rm -rf "$root" "$work/tree"
  mkdir -p "$root/usr/lib" "$root/usr/lib64" "$root/usr/bin" "$root/usr/sbin"
  for top in lib lib64 bin sbin; do ln -s "usr/$top" "$root/$top"; done
  dpkg -L "${closure[@]}" 2>/dev/null | sort -u | while IFS= read -r file; do
    if [ -f "$file" ]; then printf '%s\n' "$file"; fi
  done | xargs -d '\n' cp -s --parents -t "$root"
  mv "$work/versions.new" "$work/versions"
fi

tree=$work/tree
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
# Without the base folder ccache hashes the sysroot's absolute paths, so that
# another checkout's cached compiler checks, whose output names that
# checkout's sysroot, are never taken for this one's.
unset CCACHE_BASEDIR
export PKG_CONFIG_SYSROOT_DIR=$root
export PKG_CONFIG_LIBDIR=$root/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/pkgconfig:$root/usr/lib/pkgconfig:$root/usr/share/pkgconfig
if ! cmake -S "$src" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" "-DCMAKE_SYSROOT=$root" \
     -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY \
     -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER >"$work/configure.log" 2>&1; then
  cat "$work/configure.log" >&2
  fail "the show's packages do not configure the build"
fi
grep 'tundra:' "$work/configure.log" || true
ninja -C "$tree" -j "${TUNDRA_JOBS:-2}" tundra make-show demo >"$work/build.log" 2>&1 ||
  { tail -n 30 "$work/build.log" >&2; fail "the show's packages do not build tundra, make-show and the demo"; }
"$tree/bin/make-show" --check "$tree/demo" >"$work/check.txt" 2>&1 ||
  { cat "$work/check.txt" >&2; fail "make-show --check does not take the demo show built there"; }
echo "show_packages: the ${#wanted[@]} packages of tools/setup-machine --show (${#closure[@]} with what they depend on) build tundra, make-show and the demo show"
