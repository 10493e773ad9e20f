#!/usr/bin/env bash
# make-show on real files: every picture format it reads, EXIF orientation,
# the round trip through --extract, kept palettes, the same bytes on every
# run, the preview, and bad input: one line naming the file, a non-zero
# exit, and the show that was in the folder left as it was with no
# temporary file beside it. Pictures are made here with ImageMagick.
# usage: make_show_cli_test.sh BIN_DIR
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../cli/cli-test.bash" "$1"
source "$here/pictures.bash"

# The colour at ($2, $3) of picture $1 as "R G B".
pixel() {
  convert "$1" -crop "1x1+$2+$3" +repage -depth 8 txt:- |
    sed -n 's/.*#\([0-9A-Fa-f]\{2\}\)\([0-9A-Fa-f]\{2\}\)\([0-9A-Fa-f]\{2\}\).*/\1 \2 \3/p' |
    { read -r r g b; printf '%d %d %d\n' "0x$r" "0x$g" "0x$b"; }
}
# Succeeds when colour "$1" is within $3 of "$2" in every channel.
near() {
  local -a a=($1) b=($2)
  local k d
  for k in 0 1 2; do
    d=$((a[k] - b[k]))
    [ "${d#-}" -le "$3" ] || return 1
  done
}
red="255 0 0" green="0 255 0" blue="0 0 255" yellow="255 255 0"
# Fails unless picture $1 shows the four quarters (red, green / blue,
# yellow) upright, each within $2.
expect_quarters() {
  local point colour got
  for pair in "80 50:$red" "240 50:$green" "80 150:$blue" "240 150:$yellow"; do
    point=${pair%%:*} colour=${pair#*:}
    got=$(pixel "$1" $point)
    near "$got" "$colour" "$2" || { fail "$CASE: $1 at ($point) is ($got), not ($colour)"; return; }
  done
}

CASE="every format"
quarters 640 400 PNG8:png8.png -type Palette
quarters 640 400 png16.png -depth 16
quarters 640 400 interlaced.png -interlace PNG
quarters 640 400 PNG32:alpha.png -alpha set
quarters 640 400 grey.png -colorspace Gray
quarters 640 400 baseline.jpg -quality 95
quarters 640 400 progressive.jpg -quality 95 -interlace Plane
quarters 640 400 greyscale.jpg -colorspace Gray
quarters 640 400 cmyk.jpg -colorspace CMYK -quality 95
quarters 640 400 picture.gif
quarters 640 400 picture.bmp -type TrueColor
quarters 640 400 BMP3:palette.bmp -type Palette
quarters 640 400 lossy.webp -quality 95
quarters 640 400 lossless.webp -define webp:lossless=true
"$bin/make-song" old.xm || fail "cannot make a song"
song="--song old.xm"
"$bin/make-show" one png8.png png16.png interlaced.png alpha.png baseline.jpg progressive.jpg $song 2>err.txt &&
  "$bin/make-show" two cmyk.jpg picture.gif picture.bmp palette.bmp lossy.webp lossless.webp $song 2>>err.txt &&
  "$bin/make-show" three grey.png greyscale.jpg grey.png grey.png grey.png grey.png $song 2>>err.txt ||
  fail "$CASE: not packed: $(cat err.txt)"
"$bin/make-show" --extract one/tundra.dat one-x && "$bin/make-show" --extract two/tundra.dat two-x &&
  "$bin/make-show" --extract three/tundra.dat three-x || fail "$CASE: not extracted"
for n in 1 2 3 4; do expect_quarters one-x/picture$n.png 2; done
for n in 5 6; do expect_quarters one-x/picture$n.png 24; done
expect_quarters two-x/picture1.png 48 # CMYK by way of ImageMagick's own conversion
for n in 2 3 4 6; do expect_quarters two-x/picture$n.png 2; done
expect_quarters two-x/picture5.png 24
for n in 1 2; do
  # Grey: the four quarters keep their order of lightness.
  l=()
  for p in "80 50" "240 50" "80 150" "240 150"; do set -- $(pixel three-x/picture$n.png $p); l+=("$1"); done
  [ "${l[3]}" -gt "${l[1]}" ] && [ "${l[1]}" -gt "${l[0]}" ] && [ "${l[0]}" -gt "${l[2]}" ] ||
    fail "$CASE: grey picture $n has the lightness ${l[*]}"
done
identify -format '%w %h %[type]\n' one-x/picture1.png | grep -q '^320 200 Palette' ||
  fail "$CASE: extracted $(identify one-x/picture1.png)"

CASE="EXIF orientation 6"
exif_turned
"$bin/make-show" turned turned.jpg side.jpg turned.jpg turned.jpg turned.jpg turned.jpg --fit stretch $song &&
  "$bin/make-show" --extract turned/tundra.dat turned-x || fail "$CASE: not packed"
expect_quarters turned-x/picture1.png 24
# Without the EXIF marker the same pixels come out on their side: the
# top left is what was the top right.
near "$(pixel turned-x/picture2.png 80 50)" "$green" 24 || fail "$CASE: the plain JPEG is not on its side"

CASE="round trip"
"$bin/make-show" again one-x/picture{1,2,3,4,5,6}.png $song 2>err.txt || fail "$CASE: not packed: $(cat err.txt)"
cmp -s one/tundra.dat again/tundra.dat || fail "$CASE: pack, extract, pack gives other records"
# The title a file without one gets: its name without the extension.
[ "$(head -c 54 again/tundra.dat | tr -d '\0')" = png8 ] || fail "$CASE: the first title is lost"

CASE="a palette picture of 320 x 200"
quarters 320 200 PNG8:kept.png -type Palette
convert kept.png -fill '#123456' -draw "point 5,7" PNG8:kept.png
"$bin/make-show" kept kept.png kept.png kept.png kept.png kept.png kept.png $song &&
  "$bin/make-show" --extract kept/tundra.dat kept-x || fail "$CASE: not packed"
cmp -s <(convert kept.png rgb:-) <(convert kept-x/picture1.png rgb:-) || fail "$CASE: other colours"
[ "$(identify -format %k kept.png)" = "$(identify -format %k kept-x/picture1.png)" ] ||
  fail "$CASE: other number of colours"

CASE="the same bytes every run"
quarters 800 200 wide.png
for run in 1 2; do
  "$bin/make-show" run$run wide.png alpha.png png16.png cmyk.jpg lossy.webp picture.gif --dither none \
    --fit contain --background '#336699' --title A --title B $song || fail "$CASE: run $run failed"
done
cmp -s run1/tundra.dat run2/tundra.dat || fail "$CASE: two runs differ"
cmp -s run1/tundra.dat one/tundra.dat && fail "$CASE: the options changed nothing"
[ "$(head -c 54 run1/tundra.dat | tr -d '\0')" = A ] || fail "$CASE: --title not used"
"$bin/make-show" --extract run1/tundra.dat run1-x || fail "$CASE: not extracted"
near "$(pixel run1-x/picture1.png 10 160)" "51 102 153" 0 && near "$(pixel run1-x/picture1.png 160 10)" "51 102 153" 0 &&
  ! near "$(pixel run1-x/picture1.png 160 100)" "51 102 153" 0 || fail "$CASE: contain put the bands elsewhere"

CASE="preview"
"$bin/make-show" --preview preview.png one || fail "$CASE: not drawn"
identify -format '%w %h\n' preview.png | grep -q '^992 456$' || fail "$CASE: $(identify preview.png)"
near "$(pixel preview.png $((8 + 80)) $((8 + 50)))" "$red" 2 || fail "$CASE: picture 1 is not at the top left"
near "$(pixel preview.png $((8 + 2 * 328 + 240)) $((8 + 224 + 150)))" "$yellow" 24 ||
  fail "$CASE: picture 6 is not at the bottom right"

# --- bad input: the old show stays ---
"$bin/make-show" show baseline.jpg png16.png alpha.png picture.gif lossy.webp png8.png --song old.xm ||
  fail "the show to keep was not packed"
cp show/tundra.dat old.dat
printf 'not a module at all' >bad.xm
printf 'hello' >text.png
head -c 300 png16.png >cut.png
head -c 2000 baseline.jpg >cut.jpg
printf 'GIF89a\xff\xff\xff\xff\x00\x00\x00' >huge.gif
{ printf 'BM\x36\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00\xa0\x86\x01\x00\xa0\x86\x01\x00'
  printf '\x01\x00\x18\x00'; head -c 24 /dev/zero; } >huge.bmp
mkfifo fifo.png fifo.xm
mkdir folder.png
five="baseline.jpg png16.png alpha.png picture.gif lossy.webp"
while IFS='|' read -r status culprit reason args; do
  CASE="make-show $args"
  timeout 20 "$bin/make-show" show $args 2>err.txt
  got=$?
  [ "$got" = "$status" ] || fail "$CASE: exit status $got, not $status"
  [ "$(wc -l <err.txt)" = 1 ] && grep -q "^make-show: .*$culprit.*$reason" err.txt ||
    fail "$CASE: said '$(cat err.txt)'"
  cmp -s show/tundra.dat old.dat && cmp -s show/tundra.xm old.xm || fail "$CASE: the old show changed"
  [ "$(ls -A show | tr '\n' ' ')" = "tundra.dat tundra.xm " ] || fail "$CASE: the folder holds $(ls -A show)"
done <<EOF2
1|missing.png|no such file|$five missing.png
1|folder.png|not a regular file|$five folder.png
1|fifo.png|not a regular file|$five fifo.png
1|text.png|not a picture|$five text.png
1|cut.png|damaged PNG|$five cut.png
1|cut.jpg|damaged JPEG: the file ends inside the picture|$five cut.jpg
1|huge.gif|100 megapixels|$five huge.gif
1|huge.bmp|100 megapixels|$five huge.bmp
1|cannot load bad.xm|not an XM or MOD file|$five png8.png --song bad.xm
1|fifo.xm|not a regular file|$five png8.png --song fifo.xm
2|six pictures|not 5|$five
2|six pictures|not 7|$five png8.png png8.png
2|--fit|not 'fill'|$five png8.png --fit fill
2|--background|not 'blue'|$five png8.png --background blue
2|--dither|not 'ordered'|$five png8.png --dither ordered
2|more than six|titles|$five png8.png --title 1 --title 2 --title 3 --title 4 --title 5 --title 6 --title 7
EOF2

CASE="tundra.dat is a folder"
mkdir -p blocked/tundra.dat
"$bin/make-show" blocked $five png8.png $song 2>err.txt && fail "$CASE: succeeded"
grep -q "^make-show: cannot write blocked/tundra.dat: it is a folder" err.txt || fail "$CASE: said '$(cat err.txt)'"

CASE="--extract of a missing archive"
"$bin/make-show" --extract nothing.dat out 2>err.txt
[ $? = 1 ] && grep -q "^make-show: cannot read nothing.dat: no such file" err.txt || fail "$CASE: said '$(cat err.txt)'"
[ -e out ] && fail "$CASE: made the folder anyway"

finish make_show_cli
