#!/usr/bin/env bash
# Real songs from Debian's packages, fetched with apt-get download into a
# temporary folder that goes when the test ends: the MOD files of the MOD
# packages below (told by the signature at byte 1080) and the XM files of
# them and of the XM packages (the XM packages' MOD files are kept for an
# independent check). For every song:
# - its length and the order position and row of every 20 ms block against
#   libxmp and libopenmpt (Debian's libxmp-dev and libopenmpt-dev, used as
#   black boxes through bench/peers/peer_render.c): where the two agree
#   with each other, the length within 1 % and the same position, to within
#   a block (they say where they are at a block's end);
# - a MOD written as XM by make-show --song renders bit for bit as the MOD;
# - the file cut at 25, 50 and 90 % of its length loads, renders to its end
#   and says what it lacks (for a MOD, to the byte); cut in its samples, it
#   keeps every position of the whole song.
# A package that cannot be fetched is named and left out; with no song at
# all the test is skipped (status 77). Prints the comparison's table.
#
# usage: real_songs_test.sh BIN_DIR [--cuts-only]
#   --cuts-only  only the cut files: the sanitizer tree's xmrender stops at
#                any fault in them
set -uo pipefail
usage="usage: real_songs_test.sh BIN_DIR [--cuts-only]"
bin=$(cd "${1:?$usage}" && pwd)
cuts_only=0
[ "${2:-}" = --cuts-only ] && cuts_only=1
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

mod_packages=(open-invaders-data tuxmath-data madbomber-data bugsquish clanlib-doc libplib-doc black-box sdlbasic)
xm_packages=(ceferino-data criticalmass-data dodgindiamond2 gemdropx njam-data pekka-kana-2-data ri-li-data vodovod)

# package: unpacks it into $work/pkg/PACKAGE, or says why not.
fetch() {
  mkdir -p "$work/debs"
  if ! (cd "$work/debs" && apt-get download "$1" >"$work/download.log" 2>&1); then
    echo "real_songs: cannot download $1 ($(tail -1 "$work/download.log")); going on without it"
    return 1
  fi
  mkdir -p "$work/pkg/$1" && dpkg-deb -x "$work/debs/$1"_*.deb "$work/pkg/$1" && rm -f "$work/debs/$1"_*.deb
}

folders=()
for p in "${mod_packages[@]}"; do fetch "$p" && folders+=("mod,xm:$work/pkg/$p"); done
for p in "${xm_packages[@]}"; do fetch "$p" && folders+=("xm:$work/pkg/$p"); done
# One line per song: its kind and path.
python3 - "${folders[@]}" >"$work/songs.tsv" <<'EOF'
import os, re, sys
signature = re.compile(rb"M\.K\.|M!K!|M&K!|FLT4|[1-9]CHN|[0-9][0-9]C[HN]")
for entry in sys.argv[1:]:
    kinds, top = entry.split(":", 1)
    for folder, _, names in sorted(os.walk(top)):
        for name in sorted(names):
            path = os.path.join(folder, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            with open(path, "rb") as f:
                head = f.read(1084)
            if "xm" in kinds and head[:17] == b"Extended Module: ":
                print("xm\t" + path)
            elif "mod" in kinds and len(head) == 1084 and signature.fullmatch(head[1080:]):
                print("mod\t" + path)
EOF
count=$(wc -l <"$work/songs.tsv")
if [ "$count" -eq 0 ]; then
  echo "real_songs: SKIP: none of the packages could be had, so there is no real song to try"
  exit 77
fi
echo "real_songs: $count songs from ${#folders[@]} packages"

# ---- the cut files ------------------------------------------------------

# song kind: each cut loads, renders to its end and says what it lacks.
# The bytes a cut lacks and the cut add up to the size the song's headers
# call for: the same for every cut of a MOD (whose headers give every
# size), at most the file's size for an XM (whose later records' sizes are
# unknown). A file may hold bytes after what its headers call for, so a cut
# there lacks nothing; a cut at half the file never is.
check_cuts() {
  local song=$1 kind=$2 name size cut part info missing needed=
  name=$(basename "$song")
  size=$(stat -c %s "$song")
  "$bin/xmrender" "$song" --positions "$work/whole.tsv" 2>"$work/whole.err" ||
    { fail "$name: $(tail -1 "$work/whole.err")"; return; }
  for percent in 25 50 90; do
    cut=$((size * percent / 100))
    part=$work/cut-$percent
    head -c "$cut" "$song" >"$part"
    if ! "$bin/xmrender" "$part" --positions "$work/cut.tsv" 2>"$work/cut.err"; then
      fail "$name cut at $percent %: $(tail -1 "$work/cut.err")"
      continue
    fi
    info=$("$bin/xmrender" "$part" --info 2>&1 | sed -n 's/^incomplete: //p')
    missing=$(sed -n 's/^the file ends \(at least \)\{0,1\}\([0-9,]*\) bytes early: .*/\2/p' <<<"$info" | tr -d ,)
    if [ -z "$missing" ]; then
      [ "$percent" = 90 ] || fail "$name cut at $percent %: no word of what it lacks"
      continue
    fi
    if [ $((cut + missing)) -gt "$size" ]; then
      fail "$name cut at $percent %: says $missing bytes are missing, more than the $((size - cut)) cut off"
    elif [ "$kind" = mod ] && [ -n "$needed" ] && [ $((cut + missing)) != "$needed" ]; then
      fail "$name cut at $percent %: says $missing bytes are missing; the other cuts make it $((needed - cut))"
    fi
    needed=$((cut + missing))
    # With every pattern whole, the song goes the same way.
    if [[ $info == *": instrument "* ]] && ! cmp -s "$work/whole.tsv" "$work/cut.tsv"; then
      fail "$name cut at $percent % in its instruments: the positions differ from the whole song's"
    fi
  done
}

while IFS=$'\t' read -r kind song; do
  check_cuts "$song" "$kind"
done <"$work/songs.tsv"
if [ "$cuts_only" = 1 ]; then
  [ "$failures" -eq 0 ] && echo "real_songs: every song, cut at 25, 50 and 90 %, loads and plays what it holds"
  exit $((failures > 0))
fi

# ---- against the peers --------------------------------------------------

pkg-config --exists libxmp libopenmpt ||
  { echo "FAIL: libxmp-dev and libopenmpt-dev are missing (tools/setup-machine installs them)" >&2; exit 1; }
peer=$work/peer-render
cc -O2 -o "$peer" "$root/bench/peers/peer_render.c" $(pkg-config --cflags --libs libxmp libopenmpt) ||
  { echo "FAIL: cannot build the peer harness" >&2; exit 1; }

# The three position listings pasted side by side, over the blocks all of
# them have: blocks where the peers agree, and where tundra then differs.
compare_positions() {
  paste "$work/tundra.tsv" "$work/xmp.tsv" "$work/openmpt.tsv" | awk -F'\t' '
    NF == 9 { n++; us[n] = $2 " " $3; xmp[n] = $5 " " $6; mpt[n] = $8 " " $9 }
    END {
      for (i = 1; i <= n; i++) {
        if (xmp[i] != mpt[i]) continue
        agreed++
        if (us[i] != xmp[i] && us[i - 1] != xmp[i] && us[i + 1] != xmp[i]) { differ++; if (!first) first = i }
      }
      printf "%d %d %d\n", agreed, differ, first ? first - 1 : -1
    }'
}

within() { # a b percent: a is within percent % of b
  awk -v a="$1" -v b="$2" -v p="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= b * p / 100) }'
}

# A picture archive for make-show.
"$bin/make-pictures" "$work/demo.dat" >/dev/null && "$bin/make-show" --extract "$work/demo.dat" "$work/pictures" ||
  { echo "FAIL: cannot make the pictures for make-show" >&2; exit 1; }
pictures=("$work"/pictures/picture{1,2,3,4,5,6}.png)

table=$work/table
printf '%-18s %-9s %9s %9s %9s %7s %9s  %s\n' song format tundra libxmp openmpt blocks "agree" "result" >"$table"
songs=0 agreeing=0
while IFS=$'\t' read -r kind song; do
  name=$(basename "$song")
  songs=$((songs + 1))
  "$bin/xmrender" "$song" --info >"$work/info.txt"
  ours=$(sed -n 's/^length: .*(\([0-9.]*\) s,.*/\1/p' "$work/info.txt")
  format=$(sed -n 's/^format: //p' "$work/info.txt")
  if ! xmp=$("$peer" length xmp "$song" 2>&1) || ! openmpt=$("$peer" length openmpt "$song" 2>&1); then
    printf '%-18s %-9s %9s  %s\n' "$name" "$format" "$ours" "not compared: $xmp $openmpt" >>"$table"
    continue
  fi
  "$bin/xmrender" "$song" --positions "$work/tundra.tsv" 2>/dev/null &&
    "$peer" positions xmp "$song" >"$work/xmp.tsv" && "$peer" positions openmpt "$song" >"$work/openmpt.tsv" ||
    { fail "$name: cannot list the positions"; continue; }
  read -r agreed differ first < <(compare_positions)
  result=agrees
  if within "$xmp" "$openmpt" 1 && ! { within "$ours" "$xmp" 1 && within "$ours" "$openmpt" 1; }; then
    result="length differs"
    fail "$name: $ours s long, the peers agree on $xmp and $openmpt s"
  fi
  if [ "$differ" -gt 0 ]; then
    result="positions differ"
    fail "$name: $differ of the $agreed blocks the peers agree on are elsewhere here (the first is block $first)"
  fi
  within "$xmp" "$openmpt" 1 || result="$result (the peers' lengths differ)"
  [[ $result == agrees* ]] && agreeing=$((agreeing + 1))
  printf '%-18s %-9s %9s %9s %9s %7s %9s  %s\n' "$name" "$format" "$ours" "$xmp" "$openmpt" \
    "$(wc -l <"$work/tundra.tsv")" "$agreed" "$result" >>"$table"
  # Written as the show's XM, a MOD plays exactly as itself.
  if [ "$kind" = mod ]; then
    rm -rf "$work/show"
    if ! "$bin/make-show" "$work/show" "${pictures[@]}" --song "$song" 2>"$work/show.err"; then
      fail "$name: make-show --song: $(tail -1 "$work/show.err")"
    elif ! "$bin/xmrender" "$song" --raw "$work/mod.raw" 2>/dev/null ||
      ! "$bin/xmrender" "$work/show/tundra.xm" --raw "$work/xm.raw" 2>/dev/null ||
      ! cmp -s "$work/mod.raw" "$work/xm.raw"; then
      fail "$name: the tundra.xm make-show wrote does not render as the MOD does"
    fi
  fi
done <"$work/songs.tsv"

echo "Lengths in seconds; blocks: 20 ms blocks tundra plays; agree: blocks on whose position libxmp and"
echo "libopenmpt agree (tundra must be there too, to within a block)."
cat "$table"
echo "real_songs: $agreeing of $songs songs agree with the peers wherever they agree with each other"
exit $((failures > 0))
