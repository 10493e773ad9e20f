#!/usr/bin/env bash
# A Windows tree's release package as built, without running anything
# Windows: every program needs only the DLLs every Windows has (it is linked
# statically); the zip holds one folder with exactly the show, its two
# files, the shipped programs, README.txt, LICENSE.txt and THIRD-PARTY.txt;
# and its demo files are the bytes the build machine's generators write.
# usage: windows_contents.sh PACKAGE.zip OBJDUMP MAKE_PICTURES MAKE_SONG SHIPPED_EXE... -- OTHER_EXE...
set -euo pipefail
zip=$1 objdump=$2 make_pictures=$3 make_song=$4
shift 4
shipped=() others=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do shipped+=("$1"); shift; done
[ $# -gt 0 ] && shift
others=("$@")
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -f "$zip" ] || fail "no $zip (the package target makes it)"
work=$(mktemp -d "${TMPDIR:-/tmp}/tundra-zip.XXXXXX")
trap 'rm -rf "$work"' EXIT

# (ole32: make-show reads and writes pictures through the Windows Imaging
# Component, a COM server of every Windows.)
windows_dlls='^(kernel32|user32|gdi32|opengl32|winmm|msvcrt|advapi32|ole32)\.dll$'
for program in "${shipped[@]}" "${others[@]}"; do
    dlls=$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p')
    [ -n "$dlls" ] || fail "$program: no import table found"
    for dll in $dlls; do
        grep -qiE "$windows_dlls" <<<"$dll" || fail "$(basename "$program") needs $dll, which Windows does not bring"
    done
done
echo "the programs need only Windows' own DLLs"

name=$(basename "$zip" .zip)
wanted=("$name/LICENSE.txt" "$name/README.txt" "$name/THIRD-PARTY.txt" "$name/tundra.dat" "$name/tundra.xm")
for program in "${shipped[@]}"; do wanted+=("$name/$(basename "$program")"); done
listed=$(unzip -Z1 "$zip" | sort)
[ "$listed" = "$(printf '%s\n' "${wanted[@]}" | sort)" ] ||
    fail "$zip holds other files than it should:
$(diff <(printf '%s\n' "${wanted[@]}" | sort) <(echo "$listed") || true)"
unzip -q "$zip" -d "$work/unzipped"
"$make_pictures" "$work/tundra.dat"
"$make_song" "$work/tundra.xm"
for file in tundra.dat tundra.xm; do
    cmp -s "$work/$file" "$work/unzipped/$name/$file" || fail "$zip: $file is not the demo's"
done
echo "$(basename "$zip"): ${#wanted[@]} files, as they should be, the demo show's as the generators write them"
