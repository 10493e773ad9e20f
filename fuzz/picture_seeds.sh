#!/usr/bin/env bash
# Makes the seed pictures of fuzz_picture in OUT_DIR: small pictures of
# every format and kind make-show reads (made with ImageMagick), the hostile
# ones and the metadata variants of make-show's tests (made by their
# scripts). With a command after it, runs the command with OUT_DIR as its
# last argument (the corpus test replays them so).
# usage: fuzz/picture_seeds.sh OUT_DIR [COMMAND ARGS...]
set -euo pipefail
out=${1:?usage: fuzz/picture_seeds.sh OUT_DIR [COMMAND ARGS...]}
shift
tests=$(cd "$(dirname "$0")/../tests/make-show" && pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)
make_seeds() {
  source "$tests/pictures.bash"
  quarters 48 32 PNG8:png8.png -type Palette
  quarters 48 32 png16.png -depth 16
  quarters 48 32 interlaced.png -interlace PNG
  quarters 48 32 PNG32:alpha.png -alpha set -channel A -fx 'i / w' +channel
  quarters 48 32 grey.png -colorspace Gray
  quarters 48 32 baseline.jpg -quality 80
  quarters 48 32 progressive.jpg -interlace Plane
  quarters 48 32 greyscale.jpg -colorspace Gray
  quarters 48 32 cmyk.jpg -colorspace CMYK
  quarters 48 32 picture.gif
  quarters 48 32 interlaced.gif -interlace GIF -transparent yellow
  quarters 48 32 picture.bmp -type TrueColor
  quarters 48 32 BMP3:palette.bmp -type Palette
  quarters 48 32 BMP3:rle.bmp -type Palette -compress RLE
  quarters 48 32 lossy.webp -quality 60
  quarters 48 32 lossless.webp -define webp:lossless=true
  quarters 48 32 PNG32:alpha.webp -alpha set -channel A -fx 'j / h' +channel
  quarters 320 200 PNG8:show.png -type Palette
  exif_turned
  python3 "$tests/metadata_variants.py" side.jpg png16.png .
  python3 "$tests/hostile_pictures.py" .
  touch .made
}
[ -e "$out/.made" ] || (cd "$out" && make_seeds)
[ $# -eq 0 ] || exec "$@" "$out"
