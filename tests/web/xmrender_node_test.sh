#!/usr/bin/env bash
# xmrender built for node (tools/build-web), run through its launcher
# build-web/bin/xmrender, renders what the native one renders, byte for
# byte: the demo song, the show's fixture song and the generated test songs
# (MOD ones too), at two rates, as raw sound and as the position listing;
# the demo song at tempo and pitch factors;
# and with each mixer kernel the WebAssembly build has. Its files get the
# mode a native program gives them, as an ordinary user too.
# usage: xmrender_node_test.sh NATIVE_BIN_DIR WEB_BIN_DIR
set -uo pipefail
bin=$1 web=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
node_xmrender() { "$web/xmrender" "$@"; }

"$bin/make-song" demo.xm && "$bin/make-song" --fixture fixture.xm && "$bin/write-test-songs" . &&
  "$bin/write-format-songs" . ||
  { echo "FAIL: cannot write the songs" >&2; exit 1; }

# song, seconds
songs="demo.xm 20
fixture.xm 18
ticks.xm 2
short.xm 4
jump.xm 4
four.mod 3
cut.mod 3"
checked=0
while read -r song seconds; do
  for rate in 44100 48000; do
    args=("$song" --seconds "$seconds" --rate "$rate")
    "$bin/xmrender" "${args[@]}" --raw native.raw --positions native.tsv 2>/dev/null ||
      { fail "native xmrender failed on $song"; continue; }
    node_xmrender "${args[@]}" --raw node.raw --positions node.tsv 2>node.err ||
      { fail "node xmrender failed on $song at $rate Hz: $(cat node.err)"; continue; }
    [ -s native.raw ] || fail "native xmrender wrote nothing for $song"
    cmp -s native.raw node.raw || fail "$song at $rate Hz: node's sound differs from the native one"
    cmp -s native.tsv node.tsv || fail "$song at $rate Hz: node's positions differ from the native ones"
    checked=$((checked + 1))
  done
done <<<"$songs"

# The tempo and pitch factors: integer arithmetic, the same bytes in node.
for factors in "--tempo 1.37 --pitch 0.8" "--tempo 0.5 --pitch 3"; do
  # shellcheck disable=SC2086
  "$bin/xmrender" demo.xm --seconds 15 $factors --raw native.raw 2>/dev/null
  # shellcheck disable=SC2086
  node_xmrender demo.xm --seconds 15 $factors --raw node.raw 2>node.err || fail "node xmrender $factors: $(cat node.err)"
  [ -s native.raw ] && cmp -s native.raw node.raw || fail "demo.xm $factors: node's sound differs from the native one"
  checked=$((checked + 1))
done

# Every kernel of the WebAssembly build against the native render, on the
# demo song and the installed heroes soundtrack (real songs, many effects).
kernel_songs=(demo.xm /usr/share/games/heroes/mod/*.xm)
for song in "${kernel_songs[@]}"; do
  [ -f "$song" ] || continue
  "$bin/xmrender" "$song" --seconds 10 --raw native.raw 2>/dev/null
  for kernel in portable simd128; do
    TUNDRA_MIXER_KERNEL=$kernel node_xmrender "$song" --seconds 10 --raw kernel.raw 2>kernel.err ||
      { fail "node xmrender failed on $song with the $kernel kernel"; continue; }
    grep -q 'no kernel' kernel.err && fail "the WebAssembly build has no $kernel kernel: $(cat kernel.err)"
    cmp -s native.raw kernel.raw || fail "the $kernel kernel renders $(basename "$song") differently"
    checked=$((checked + 1))
  done
done

# The other interpolations: the same bytes as the native ones (their filter
# tables built by the same arithmetic).
for mode in nearest cubic sinc; do
  "$bin/xmrender" demo.xm --seconds 20 --interpolation "$mode" --raw native.raw 2>/dev/null
  node_xmrender demo.xm --seconds 20 --interpolation "$mode" --raw node.raw 2>node.err ||
    { fail "node xmrender --interpolation $mode: $(cat node.err)"; continue; }
  cmp -s native.raw node.raw || fail "--interpolation $mode: node's sound differs from the native one"
  checked=$((checked + 1))
done

# The lengths from --start, --end, and the float WAV with its header, as
# the native ones; two outputs naming one file refused as there.
for args in "--start 1:00 --seconds 5" "--start 12.5 --end 0:20" "--start 30 --blocks 7"; do
  # shellcheck disable=SC2086
  "$bin/xmrender" demo.xm $args --format f32 --wav native.wav 2>/dev/null
  # shellcheck disable=SC2086
  node_xmrender demo.xm $args --format f32 --wav node.wav 2>node.err || fail "node xmrender $args: $(cat node.err)"
  [ -s native.wav ] && cmp -s native.wav node.wav || fail "node xmrender $args: another WAV file than the native one"
  checked=$((checked + 1))
done
touch taken.wav
node_xmrender demo.xm --wav taken.wav --raw ./taken.wav 2>node.err
[ $? = 2 ] && [ "$(cat node.err)" = "xmrender: --raw and --wav both name taken.wav" ] ||
  fail "node xmrender takes two outputs of one file: $(cat node.err)"

# Not on a terminal: the summary line alone, no progress lines.
node_xmrender demo.xm --loops 3 --raw /dev/null 2>err.txt
[ "$(wc -l <err.txt)" = 1 ] && ! grep -q $'\r\|\e' err.txt ||
  fail "node xmrender writes more than its summary to a file: $(head -c 300 err.txt | od -c | head -5)"

# A MOD and a file that ends early, described as on the desktop.
for song in four.mod cut.xm; do
  "$bin/xmrender" "$song" --info >native.txt 2>&1
  node_xmrender "$song" --info >node.txt 2>&1
  cmp -s native.txt node.txt || fail "node's --info of $song differs: $(diff native.txt node.txt | head -5)"
done

# Errors as on the desktop: one line, status 1.
node_xmrender missing.xm --raw out.raw 2>err.txt
status=$?
[ "$status" = 1 ] || fail "a missing song gives status $status, not 1"
grep -q '^xmrender: cannot load missing.xm' err.txt || fail "a missing song says: $(cat err.txt)"

# The launcher, run as an ordinary user (nobody, when the test runs as
# root): its files get the mode a native program gives them, 0666 less the
# process's umask, and that user reads them back.
mine=$work/mine
mkdir "$mine"
cp demo.xm "$mine/"
"$bin/xmrender" demo.xm --seconds 3 --wav "$mine/native.wav" 2>/dev/null
chmod 644 "$mine/native.wav"
as_user=()
if [ "$(id -u)" = 0 ]; then
  command -v setpriv >/dev/null || { echo "FAIL: no setpriv (util-linux) to run as nobody" >&2; exit 1; }
  chmod 711 "$work"
  chown -R nobody "$mine"
  as_user=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
fi
for mask in 022 077 002; do
  expected=$(printf '%o' $((0666 & ~8#$mask)))
  rm -f "$mine/out.wav"
  "${as_user[@]}" sh -c 'umask "$1"; cd "$2" && "$3/xmrender" demo.xm --seconds 3 --wav out.wav 2>err.txt &&
      cmp -s out.wav native.wav' sh "$mask" "$mine" "$web" ||
    fail "umask $mask: the launcher's file cannot be read back as the native one: $(cat "$mine/err.txt" 2>/dev/null)"
  mode=$(stat -c %a "$mine/out.wav" 2>/dev/null)
  [ "$mode" = "$expected" ] || fail "umask $mask: node's xmrender wrote mode $mode, a native program $expected"
  checked=$((checked + 1))
done

[ "$failures" = 0 ] || exit 1
echo "xmrender under node: $checked renders equal the native ones" >&2
