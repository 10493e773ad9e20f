#!/usr/bin/env bash
# The Windows package as a person gets it: unzipped into an empty folder,
# one folder named after its version (the changelog's newest), the licence
# and the third-party notices with Windows line ends, and the demo show run
# from there under Wine on a virtual X server: a picture covers the screen
# and Escape ends the show with status 0. xmrender.exe from the folder
# renders two seconds of the demo song (as the Linux build does, when its
# xmrender is given), the wine command starts it as the README says, and
# make-show.exe checks the demo show.
# usage: windows_test.sh PACKAGE.zip SOURCE_DIR [LINUX_XMRENDER]
set -euo pipefail
[ -f "$1" ] || { echo "FAIL: no $1 (ninja package makes it)" >&2; exit 1; }
zip=$(realpath "$1") src=$(cd "$2" && pwd) linux_xmrender=${3:-}
version=$(sed -n -E 's/^## ([0-9]+\.[0-9]+\.[0-9]+) - .*/\1/p' "$src/CHANGELOG.md" | head -1)
name=tundra-$version-win64
[ "$(basename "$zip")" = "$name.zip" ] || { echo "FAIL: $(basename "$zip") is not $name.zip" >&2; exit 1; }
unzipped=$(mktemp -d "${TMPDIR:-/tmp}/tundra-zip.XXXXXX")
unzip -q "$zip" -d "$unzipped"
folder=$unzipped/$name
[ -d "$folder" ] || { echo "FAIL: $zip holds no folder $name" >&2; rm -rf "$unzipped"; exit 1; }

source "$src/tests/windows/wine.bash" "$folder"
trap 'wine_cleanup; rm -rf "$unzipped"' EXIT
need convert

[ "$(ls "$unzipped")" = "$name" ] || fail "the package holds more than one folder: $(ls "$unzipped")"
for text in README.txt LICENSE.txt THIRD-PARTY.txt; do
    [ -s "$folder/$text" ] || fail "no $text"
    perl -ne 'exit 1 unless /\r\n\z/' "$folder/$text" || fail "$text has a line without a Windows line end"
done
cmp -s <(tr -d '\r' <"$folder/LICENSE.txt") "$src/LICENSE" || fail "LICENSE.txt is not the licence"
for notice in "GCC RUNTIME LIBRARY EXCEPTION" "winpthreads"; do
    grep -qF "$notice" "$folder/THIRD-PARTY.txt" || fail "THIRD-PARTY.txt lacks '$notice'"
done
echo "$name: the licence and the notices, with Windows line ends"

# The show, started in the folder as a double-click would.
start_show "$folder"
wait_screen_covered 60
sleep 1
screenshot "$work/shown.png"
colours=$(convert "$work/shown.png" -format %k info:)
# A picture of the demo has hundreds of colours; a message box or a blank
# screen a handful.
[ "$colours" -ge 64 ] || fail "the screen shows $colours colours, not a picture"
xdotool key Escape
wait_show_exit 20
[ "$show_status" = 0 ] || fail "after Escape the show ended with status '$show_status'"
echo "the show ran from the unzipped folder ($colours colours on screen) and Escape ended it with 0"

(cd "$folder" && run_exe xmrender tundra.xm --seconds 2 --raw "$work/windows.raw" 2>/dev/null) ||
    fail "xmrender.exe failed"
# The fewest whole blocks of 884 frames that cover 88,200: 100 blocks.
[ "$(stat -c %s "$work/windows.raw")" = $((100 * 884 * 4)) ] || fail "xmrender.exe wrote $(stat -c %s "$work/windows.raw") bytes"
if [ -n "$linux_xmrender" ]; then
    "$linux_xmrender" "$folder/tundra.xm" --seconds 2 --raw "$work/linux.raw" 2>/dev/null
    cmp -s "$work/windows.raw" "$work/linux.raw" || fail "xmrender.exe renders other bytes than the Linux build"
    echo "xmrender.exe from the folder renders as the Linux build does"
else
    cmp -s "$work/windows.raw" <(head -c $((100 * 884 * 4)) /dev/zero) && fail "xmrender.exe rendered silence"
    echo "xmrender.exe from the folder renders 2 s of sound"
fi
# The README's own command: wine (which tools/setup-machine installs)
# starts a program of the package.
command -v wine >/dev/null || fail "no wine command (tools/setup-machine --all installs it)"
said=$(cd "$folder" && wine xmrender.exe --version 2>/dev/null | tr -d '\r' | sed -n 1p)
[ "$said" = "xmrender $version" ] || fail "wine xmrender.exe --version says '$said'"
echo "wine starts xmrender.exe from the folder, as the README says"
# make-show.exe from the folder reads the demo show as the show does.
(cd "$folder" && run_exe make-show --check . >"$work/check.txt" 2>&1) || fail "make-show.exe --check failed: $(cat "$work/check.txt")"
grep -q '^tundra.dat: 390468 bytes, six complete pictures' "$work/check.txt" ||
    fail "make-show.exe --check says: $(head -2 "$work/check.txt")"
grep -q '^The show ends at ' "$work/check.txt" || fail "make-show.exe --check gives no end"
echo "make-show.exe from the folder checks the demo show"
echo "windows_test: all checks passed"
