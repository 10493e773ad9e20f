# Test pictures made with ImageMagick, shared by make-show's command-line
# tests on Linux and under Wine: sourced, never run.

# quarters WIDTH HEIGHT OUT [convert options...]: red, green / blue, yellow.
quarters() {
  local w=$1 h=$2 out=$3
  shift 3
  convert -size "${w}x${h}" xc:red -fill lime -draw "rectangle $((w / 2)),0 $((w - 1)),$((h / 2 - 1))" \
    -fill blue -draw "rectangle 0,$((h / 2)) $((w / 2 - 1)),$((h - 1))" \
    -fill yellow -draw "rectangle $((w / 2)),$((h / 2)) $((w - 1)),$((h - 1))" "$@" "$out"
}

# exif_turned: upright.png (320 x 200 quarters); side.jpg, the same stored
# on its side (200 x 320); and turned.jpg, side.jpg with an EXIF segment
# whose orientation 6 says: turn it a quarter clockwise.
exif_turned() {
  quarters 320 200 upright.png
  convert upright.png -rotate -90 -quality 95 side.jpg
  {
    printf '\xff\xd8\xff\xe1\x00\x22Exif\x00\x00II*\x00\x08\x00\x00\x00\x01\x00'
    printf '\x12\x01\x03\x00\x01\x00\x00\x00\x06\x00\x00\x00\x00\x00\x00\x00'
    tail -c +3 side.jpg
  } >turned.jpg
}

# orientation_of PICTURE: "upright" when the quarters (see exif_turned) show
# red at the top left, "on its side" when green, as turned.jpg's pixels are
# stored; anything else otherwise.
orientation_of() {
  local hex
  hex=$(convert "$1" -crop 1x1+80+50 +repage -depth 8 txt:- | sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p')
  local r=$((16#${hex:0:2})) g=$((16#${hex:2:2}))
  if [ "$r" -gt 200 ] && [ "$g" -lt 60 ]; then
    echo upright
  elif [ "$g" -gt 200 ] && [ "$r" -lt 60 ]; then
    echo "on its side"
  else
    echo "#$hex"
  fi
}
