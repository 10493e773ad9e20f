#!/usr/bin/env bash
# make-show's pictures next to pngquant's (run as a black box: 256 colours,
# its default dithering) on photographs and artwork from Debian's desktop
# background packages, each first brought to 320 x 200 as a truecolour PNG
# (ImageMagick, cover fit, resized in linear light) so that both quantise
# the same pixels. Prints the PSNR of each against that PNG and checks the
# goal: our mean at least pngquant's less 0.5 dB, no picture more than
# 1.5 dB below. Then times packing six 20-megapixel JPEGs.
# usage: bench/pictures/run.sh [BIN_DIR]   (default build/bin; needs
# apt-get download, pngquant and ImageMagick; uses a temporary folder)
set -euo pipefail
bin=$(cd "${1:-$(dirname "$0")/../../build/bin}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

apt-get download mate-backgrounds gnome-backgrounds >download.log 2>&1 ||
  { cat download.log >&2; echo "run.sh: cannot download the background packages" >&2; exit 1; }
for deb in *.deb; do dpkg-deb -x "$deb" root; done
pictures=(
  mate/nature/Aqua.jpg mate/nature/Blinds.jpg mate/nature/Dune.jpg mate/nature/FreshFlower.jpg
  mate/nature/Garden.jpg mate/nature/GreenMeadow.jpg mate/nature/LadyBird.jpg mate/nature/RainDrops.jpg
  mate/nature/Storm.jpg mate/nature/TwoWings.jpg mate/nature/Wood.jpg mate/nature/YellowFlower.jpg
  mate/abstract/Elephants.jpg mate/abstract/Flow.png mate/abstract/Gulp.png mate/abstract/Silk.png
  mate/abstract/Waves.png mate/desktop/Ubuntu-Mate-Warm-no-logo.png mate/desktop/Float-into-MATE.png
  gnome/adwaita-l.webp gnome/wood-d.webp gnome/licorice-l.webp
)

# Six at a time: make-show packs shows, so the last show repeats its last picture.
"$bin/make-song" song.xm
refs=()
for p in "${pictures[@]}"; do
  name=$(basename "${p%.*}")
  convert "root/usr/share/backgrounds/$p" -colorspace RGB -resize '320x200^' -gravity center -extent 320x200 \
    -colorspace sRGB -depth 8 "PNG24:$name.png"
  pngquant 256 --force --output "$name-pngquant.png" "$name.png"
  refs+=("$name.png")
done
for ((i = 0; i < ${#refs[@]}; i += 6)); do
  batch=("${refs[@]:i:6}")
  while [ ${#batch[@]} -lt 6 ]; do batch+=("${batch[-1]}"); done
  "$bin/make-show" show$i "${batch[@]}" --song song.xm >/dev/null
  "$bin/make-show" --extract show$i/tundra.dat ours$i
  for k in 0 1 2 3 4 5; do
    [ $((i + k)) -lt ${#refs[@]} ] && cp "ours$i/picture$((k + 1)).png" "${refs[i + k]%.png}-ours.png"
  done
done

# Identical pictures have an infinite PSNR; 100 dB stands for it.
psnr() { compare -metric PSNR "$1" "$2" null: 2>&1 | awk '{ print $1 == "inf" ? 100 : $1 }'; }
printf '%-28s %8s %9s %7s\n' picture ours pngquant diff
for ref in "${refs[@]}"; do
  name=${ref%.png}
  printf '%-28s %8.2f %9.2f\n' "$name" "$(psnr "$ref" "$name-ours.png")" "$(psnr "$ref" "$name-pngquant.png")"
done | awk '{ d = $2 - $3; printf "%s %7.2f\n", $0, d; ours += $2; theirs += $3; n++; if (d < worst) worst = d }
  END { printf "%-28s %8.2f %9.2f %7.2f\n", "mean", ours / n, theirs / n, (ours - theirs) / n
        printf "worst picture: %.2f dB\n", worst
        ok = (ours - theirs) / n >= -0.5 && worst >= -1.5
        print ok ? "goal met (mean >= pngquant - 0.5 dB, none below -1.5 dB)" : "GOAL MISSED"
        exit !ok }' || status=1

# Six photographs of 20 megapixels (5472 x 3648) packed at once.
n=0
for p in mate/nature/Aqua.jpg mate/nature/Garden.jpg mate/nature/LadyBird.jpg mate/nature/TwoWings.jpg \
  mate/nature/Wood.jpg mate/abstract/Elephants_5640x3172.jpg; do
  n=$((n + 1))
  convert "root/usr/share/backgrounds/$p" -resize '5472x3648!' -quality 92 "big$n.jpg"
done
start=$(date +%s.%N)
"$bin/make-show" big big{1,2,3,4,5,6}.jpg --song song.xm >/dev/null
end=$(date +%s.%N)
echo "six 20-megapixel JPEGs packed in $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }') s on" \
  "$(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores"
exit "${status:-0}"
