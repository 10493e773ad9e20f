#!/usr/bin/env bash
# make-show.exe under Wine against the Linux make-show: from the same
# pictures, in every format Windows reads without extensions, the same
# archive byte for byte; metadata (EXIF orientations, PNG titles) read alike
# in the layouts systems have read differently; its extracted pictures,
# preview and --check report the same as the Linux program's; and its bad
# input handled as on Linux: one line naming the file, exit status 1, the
# old show left as it was.
# usage: make-show-under-wine.sh WINDOWS_BIN LINUX_BIN
linux=$(cd "$2" && pwd) || exit 1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../cli/cli-test.bash" "$1"
source "$here/../make-show/pictures.bash"
wine=${TUNDRA_WINE:-/usr/lib/wine/wine64}
export WINEDEBUG=-all WINEPREFIX=${WINEPREFIX:-$work/wineprefix}
exe() { "$wine" "$bin/make-show.exe" "$@"; }

# The same picture, graded, so that the quantiser has work to do.
photo() { # OUT [convert options...]
  local out=$1
  shift
  convert -size 480x300 gradient:orange-navy \( -size 480x300 radial-gradient:white-none \) -composite "$@" "$out"
}

photo png16.png -depth 16
photo grey16.png -depth 16 -colorspace Gray
photo PNG32:alpha.png -alpha set -channel A -fx '0.3 + 0.7 * i / w' +channel
photo interlaced.png -interlace PNG
quarters 320 200 PNG8:palette.png -type Palette
quarters 640 400 picture.gif -fill none -transparent yellow
quarters 640 400 BMP3:palette.bmp -type Palette
photo picture.bmp -type TrueColor
photo baseline.jpg -quality 90
exif_turned # upright.png, side.jpg, turned.jpg
"$linux/make-song" song.xm

CASE="the same archive as on Linux"
# Lossless formats decode to the same pixels everywhere, so the archives
# must be equal; Windows' JPEG decoder rounds otherwise than libjpeg-turbo.
set1=(png16.png grey16.png alpha.png interlaced.png palette.png picture.gif)
set2=(palette.bmp picture.bmp alpha.png png16.png interlaced.png grey16.png)
for n in 1 2; do
  declare -n pictures=set$n
  exe win$n "${pictures[@]}" --song song.xm --background '#203040' 2>err.txt || fail "$CASE: set $n: $(cat err.txt)"
  "$linux/make-show" linux$n "${pictures[@]}" --song song.xm --background '#203040' ||
    fail "$CASE: set $n on Linux"
  cmp -s win$n/tundra.dat linux$n/tundra.dat || fail "$CASE: set $n: the archives differ"
  cmp -s win$n/tundra.xm song.xm || fail "$CASE: set $n: the song was not copied"
done
exe dither palette.png png16.png alpha.png picture.bmp grey16.png picture.gif --dither none --fit contain --song song.xm
"$linux/make-show" dither-linux palette.png png16.png alpha.png picture.bmp grey16.png picture.gif --dither none \
  --fit contain --song song.xm
cmp -s dither/tundra.dat dither-linux/tundra.dat || fail "$CASE: --dither none --fit contain: the archives differ"

CASE="JPEG, and its EXIF orientation"
exe jpeg baseline.jpg turned.jpg side.jpg baseline.jpg baseline.jpg baseline.jpg --fit stretch --song song.xm 2>err.txt &&
  exe --extract jpeg/tundra.dat jpeg-x || fail "$CASE: $(cat err.txt)"
"$linux/make-show" jpeg-linux baseline.jpg turned.jpg side.jpg baseline.jpg baseline.jpg baseline.jpg --fit stretch \
  --song song.xm &&
  "$linux/make-show" --extract jpeg-linux/tundra.dat jpeg-linux-x
# Near the Linux program's pictures (PSNR in dB), and the turned one upright.
for pair in "jpeg-x/picture1.png:jpeg-linux-x/picture1.png" "jpeg-x/picture2.png:jpeg-linux-x/picture2.png" \
  "jpeg-x/picture2.png:upright.png"; do
  psnr=$(compare -metric PSNR "${pair%%:*}" "${pair#*:}" null: 2>&1 | cut -d' ' -f1)
  awk -v p="$psnr" 'BEGIN { exit !(p == "inf" || p >= 30) }' || fail "$CASE: ${pair/:/ against } at $psnr dB"
done
psnr=$(compare -metric PSNR jpeg-x/picture3.png upright.png null: 2>&1 | cut -d' ' -f1)
awk -v p="$psnr" 'BEGIN { exit !(p < 15) }' || fail "$CASE: the picture without EXIF came out upright too ($psnr dB)"

CASE="metadata read alike on both systems"
# The EXIF layouts and PNG titles that systems read differently
# (metadata_variants.py); on both, the same rules of tools/make-show/image/metadata.cpp.
quarters 320 200 base.png -define png:exclude-chunk=date,time
python3 "$here/../make-show/metadata_variants.py" side.jpg base.png . || fail "$CASE: no variants"
jpegs=(exif-ifd1.jpg exif-long.jpg exif-second.jpg exif-xmp.jpg exif-motorola.jpg turned.jpg)
turned=("on its side" "on its side" upright upright upright upright)
exe exif "${jpegs[@]}" --fit stretch --song song.xm 2>err.txt && exe --extract exif/tundra.dat exif-x ||
  fail "$CASE: the JPEGs: $(cat err.txt)"
"$linux/make-show" exif-linux "${jpegs[@]}" --fit stretch --song song.xm && "$linux/make-show" --extract exif-linux/tundra.dat exif-linux-x
for i in 0 1 2 3 4 5; do
  on_windows=$(orientation_of "exif-x/picture$((i + 1)).png")
  on_linux=$(orientation_of "exif-linux-x/picture$((i + 1)).png")
  [ "$on_windows" = "${turned[i]}" ] && [ "$on_linux" = "${turned[i]}" ] ||
    fail "$CASE: ${jpegs[i]} is $on_windows on Windows and $on_linux on Linux, not ${turned[i]}"
done
pngs=(title-text.png title-itxt.png title-itxt-z.png title-ztxt.png title-late.png title-two.png)
titles=(Fjord $'Fj\xc3\xb6rd' title-itxt-z title-ztxt Ice One)
exe titles "${pngs[@]}" --song song.xm 2>err.txt && "$linux/make-show" titles-linux "${pngs[@]}" --song song.xm ||
  fail "$CASE: the PNGs: $(cat err.txt)"
cmp -s titles/tundra.dat titles-linux/tundra.dat || fail "$CASE: the PNGs pack to other archives"
for i in 0 1 2 3 4 5; do
  title=$(dd if=titles/tundra.dat bs=65078 skip=$i count=1 2>/dev/null | head -c 54 | tr -d '\0')
  [ "$title" = "${titles[i]}" ] || fail "$CASE: ${pngs[i]} has the title '$title'"
done

CASE="extract, and the round trip through both systems"
exe --extract win2/tundra.dat win-x 2>err.txt || fail "$CASE: $(cat err.txt)"
"$linux/make-show" --extract win2/tundra.dat linux-x
for i in 1 2 3 4 5 6; do
  [ "$(identify -format '%w %h %[type] %[Title]' "win-x/picture$i.png")" = \
    "$(identify -format '%w %h %[type] %[Title]' "linux-x/picture$i.png")" ] ||
    fail "$CASE: picture$i.png: $(identify -format '%w %h %[type] %[Title]' "win-x/picture$i.png")"
  cmp -s <(convert "win-x/picture$i.png" rgb:-) <(convert "linux-x/picture$i.png" rgb:-) ||
    fail "$CASE: picture$i.png has other pixels"
done
[ "$(identify -format '%[Title]' win-x/picture4.png)" = png16 ] || fail "$CASE: the title is not kept"
exe again-win win-x/picture{1..6}.png --song song.xm && "$linux/make-show" again-linux win-x/picture{1..6}.png --song song.xm ||
  fail "$CASE: the extracted pictures cannot be packed"
cmp -s again-win/tundra.dat win2/tundra.dat || fail "$CASE: packed again on Windows, the archive differs"
cmp -s again-linux/tundra.dat win2/tundra.dat || fail "$CASE: packed again on Linux, the archive differs"

CASE="--check and --preview"
exe --check win1 >check.txt 2>err.txt || fail "$CASE: --check failed: $(cat err.txt)"
"$linux/make-show" --check win1 >check-linux.txt
cmp -s <(tr -d '\r' <check.txt) check-linux.txt || fail "$CASE: --check says otherwise: $(diff <(tr -d '\r' <check.txt) check-linux.txt | head -5)"
exe --preview preview.png win1 && "$linux/make-show" --preview preview-linux.png win1 || fail "$CASE: no preview"
cmp -s <(convert preview.png rgb:-) <(convert preview-linux.png rgb:-) || fail "$CASE: the previews differ"

CASE="bad input"
cp -r win1 keep
convert -size 64x48 xc:green lossy.webp
head -c 300 png16.png >cut.png
head -c 2000 baseline.jpg >cut.jpg
# A PNG header declaring 100,000 x 100,000 pixels.
printf '\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x01\x86\xa0\x00\x01\x86\xa0\x08\x02\x00\x00\x00\x00\x00\x00\x00' >huge.png
mkdir folder.png
# Headers that declare more pixels than their files could hold, refused
# before anything is allocated, as on Linux.
python3 "$here/../make-show/hostile_pictures.py" hostile || fail "$CASE: no hostile pictures"
cp hostile/screen-10000x10000.gif hostile/rle8-100000000x1.bmp hostile/header-10000x10000.png .
for pair in "screen-10000x10000.gif:damaged GIF: it declares 10000 x 10000 pixels, more than its 35 bytes can hold" \
  "rle8-100000000x1.bmp:damaged BMP: it declares 100000000 x 1 pixels" \
  "header-10000x10000.png:damaged PNG: it declares 10000 x 10000 pixels" \
  "lossy.webp:this Windows has no WebP decoder (Microsoft's WebP Image Extensions add one)" \
  "cut.png:damaged PNG: " "cut.jpg:damaged JPEG: " "huge.png:more than the 100 megapixels allowed" "folder.png:not a regular file" \
  "missing.png:no such file or directory"; do
  file=${pair%%:*} reason=${pair#*:}
  exe win1 palette.png "$file" alpha.png png16.png grey16.png picture.gif --song song.xm 2>err.txt
  status=$?
  [ $status = 1 ] || fail "$CASE: $file: exit status $status, not 1"
  message=$(tr -d '\r' <err.txt)
  [ "$(echo "$message" | wc -l)" = 1 ] && [[ $message == "make-show: cannot read $file: "*"$reason"* ]] ||
    fail "$CASE: $file: '$message'"
  diff -r keep win1 >/dev/null || fail "$CASE: $file: the old show changed: $(ls win1)"
done
exe win1 palette.png alpha.png 2>err.txt
[ $? = 2 ] || fail "$CASE: two pictures were not a usage error"

finish make-show-under-wine
