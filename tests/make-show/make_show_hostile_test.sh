#!/usr/bin/env bash
# make-show against pictures made to hurt it (hostile_pictures.py makes
# them here): tiny files whose headers declare huge pictures, JPEGs whose
# scans repeat or go on and on, a GIF cut at every byte. Each is refused
# with one line naming its cause, or packed, within 2 s of processor time
# and 300 MB of memory (GNU time); a real 20-megapixel photograph still
# packs. With --report, prints what each case took, for the record.
# usage: make_show_hostile_test.sh BIN_DIR [--report]
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../cli/cli-test.bash" "$1"
report=${2:-}
command -v /usr/bin/time >/dev/null || { echo "skipped: no GNU time (tools/setup-machine installs it)"; exit 0; }
python3 "$here/hostile_pictures.py" . || { echo "cannot make the hostile pictures" >&2; exit 1; }
convert -size 64x40 xc:teal plain.png
"$bin/make-song" song.xm || { echo "cannot make the song" >&2; exit 1; }

# Runs make-show with the arguments under GNU time: sets status, seconds
# (processor time), megabytes (peak) and leaves standard error in err.txt.
measured() {
  rm -rf out
  /usr/bin/time -f '%U %S %M %e' -o time.txt timeout 60 "$bin/make-show" out "$@" --song song.xm >/dev/null 2>err.txt
  status=$?
  # GNU time says first how a failing command exited.
  read -r user system kilobytes wall < <(tail -n 1 time.txt)
  seconds=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')
  megabytes=$((kilobytes / 1024))
}

within() { # CPU_SECONDS MEGABYTES
  awk -v s="$seconds" -v l="$1" 'BEGIN { exit !(s < l) }' || fail "$CASE: $seconds s of processor time, not under $1"
  [ "$megabytes" -lt "$2" ] || fail "$CASE: $megabytes MB at its peak, not under $2"
}

five="plain.png plain.png plain.png plain.png plain.png"
while IFS='|' read -r file options expected message; do
  CASE="$file${options:+ $options}"
  measured "$file" $five $options
  [ -n "$report" ] && printf '%-34s %-14s exit %s, %5s s (wall %s s), %4s MB: %s\n' "$file" "$options" "$status" \
    "$seconds" "$wall" "$megabytes" "$(tr -d '\n' <err.txt)"
  [ "$status" = "$expected" ] || fail "$CASE: exit status $status, not $expected"
  if [ "$expected" = 0 ]; then
    [ -s out/tundra.dat ] || fail "$CASE: no archive"
  else
    [ "$(wc -l <err.txt)" = 1 ] && grep -q "^make-show: cannot read $file: .*$message" err.txt ||
      fail "$CASE: said '$(cat err.txt)'"
    [ -e out ] && fail "$CASE: left the folder out"
  fi
  within 2 300
done <<EOF
rle8-100000000x1.bmp||1|damaged BMP: it declares 100000000 x 1 pixels, more than its 64 bytes can hold
rle8-10000000x1.bmp||1|more than its 64 bytes can hold
rle8-1x100000000.bmp|--fit stretch|1|more than its 64 bytes can hold
repeated-scan-20000.jpg||1|damaged JPEG: it has more than 100 scans
repeated-scan-600.jpg||1|damaged JPEG: it has more than 100 scans
scans-127.jpg||1|damaged JPEG: it has more than 100 scans
scans-64.jpg||0|
screen-10000x10000.gif||1|damaged GIF: it declares 10000 x 10000 pixels, more than its 35 bytes can hold
header-10000x10000.png||1|damaged PNG: it declares 10000 x 10000 pixels, more than its 69 bytes can hold
header-10000x10000.webp||1|damaged WebP: the file ends inside the picture
cmyk-10000x10000.jpg||1|needs 762 MB to decode, more than the 256 MB allowed
EOF

# Scans that contradict the ones before them: the refinement of a first
# scan repeated.
CASE="a refinement repeated"
measured refined-twice.jpg $five
[ "$status" = 1 ] && grep -q "damaged JPEG: its scans repeat or contradict one another" err.txt ||
  fail "$CASE: exit status $status, said '$(cat err.txt)'"

# The most a legitimate JPEG may ask: 100 megapixels in 100 scans, within
# the budget of its coefficients. It packs, within a bound of its own.
CASE="100 megapixels in 100 scans"
measured grey-10000x10000-100-scans.jpg $five
[ -n "$report" ] && echo "$CASE: exit $status, $seconds s (wall $wall s), $megabytes MB"
[ "$status" = 0 ] || fail "$CASE: exit status $status: $(cat err.txt)"
within 8 300

CASE="a GIF cut short"
convert -size 8x8 xc:red -fill blue -draw "point 3,3" whole.gif
size=$(stat -c %s whole.gif)
# Every cut before its last byte, the trailer, whose absence leaves the picture whole.
for n in $(seq 1 $((size - 2))); do
  head -c "$n" whole.gif >cut.gif
  "$bin/make-show" out cut.gif $five --song song.xm 2>err.txt && fail "$CASE at $n bytes: packed"
  grep -qE "unknown error|error [0-9]" err.txt && fail "$CASE at $n bytes: $(cat err.txt)"
  grep -qE "^make-show: cannot read cut.gif: (damaged GIF: .|not a picture)" err.txt ||
    fail "$CASE at $n bytes: $(cat err.txt)"
done

CASE="a 20-megapixel photograph"
convert -size 5472x3648 gradient:navy-orange -attenuate 0.2 +noise Gaussian -quality 92 photo.jpg
measured photo.jpg $five
[ -n "$report" ] && echo "$CASE: exit $status, $seconds s (wall $wall s), $megabytes MB"
[ "$status" = 0 ] && [ -s out/tundra.dat ] || fail "$CASE: exit status $status: $(cat err.txt)"
within 8 300

finish make_show_hostile
