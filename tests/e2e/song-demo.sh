#!/usr/bin/env bash
# The show's own song, measured: make-song writes it the same way every
# time; rendered offline it reaches order position 7, row 63 (where the show
# ends) after about a minute, having passed order positions 0..7 in turn; no
# sample reaches full scale and the peak lies between -6 and -1 dBFS.
# usage: song-demo.sh BIN_DIR
set -euo pipefail
bin=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "song-demo: $*" >&2
    exit 1
}

cd "$work"
"$bin/make-song" tundra.xm
"$bin/make-song" again.xm
cmp -s tundra.xm again.xm || fail "make-song wrote two different songs"
"$bin/xmrender" tundra.xm --seconds 80 --raw song.raw --positions song.tsv 2>/dev/null

# The first block heard at each new order position, and at the end point.
end_block=$(awk -F'\t' '$2 == 7 && $3 == 63 { print $1; exit }' song.tsv)
[ -n "$end_block" ] || fail "the song never reaches order position 7, row 63"
orders=$(awk -F'\t' -v end="$end_block" 'BEGIN { last = -1 } $1 <= end && $2 != last { printf "%s ", $2; last = $2 }' song.tsv)
[ "$orders" = "0 1 2 3 4 5 6 7 " ] || fail "order positions played before the end: $orders"
seconds=$(awk -v b="$end_block" 'BEGIN { printf "%.1f", b * 884 / 44100 }')
awk -v s="$seconds" 'BEGIN { exit !(s >= 50 && s <= 75) }' || fail "the end point is heard after $seconds s"

# Level, over the whole render up to the end point.
bytes=$(((end_block + 1) * 884 * 4))
read -r peak full < <(head -c "$bytes" song.raw | perl -0777 -ne '
    my ($peak, $full) = (0, 0);
    for my $v (unpack("s<*", $_)) {
        my $a = abs($v);
        $peak = $a if $a > $peak;
        $full++ if $v == 32767 || $v == -32768;
    }
    print "$peak $full\n"')
[ "$full" = 0 ] || fail "$full samples at full scale (clipped)"
# -6 dBFS is 16423, -1 dBFS 29204 of 32767.
[ "$peak" -ge 16423 ] && [ "$peak" -le 29204 ] || fail "peak $peak is not between -6 and -1 dBFS"
echo "song-demo: ok (end point after $seconds s, peak $peak)" >&2
