// A small bitmap font of our own for the preview's captions, which are
// UTF-8: ASCII, Latin-1 (its letters, accented ones too, and its signs),
// the letters its Windows version adds (Œ, Š, Ž, Ÿ) and the common
// punctuation (curly quotes, dashes, the ellipsis, the euro); any other
// character is drawn as '?'. Glyphs of 5 x 7 pixels, capitals with room
// for their marks above and small letters for their tails below: the same
// pixels on every system, with no font file to find.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace makeshow {

// A character cell: 6 pixels across (5 of them drawn), 12 down.
inline constexpr int glyphAdvance = 6, glyphCellHeight = 12;

// Draws `text` (UTF-8) into an RGB image `imageWidth` pixels wide with
// its cell's top left corner at (x, y), in `colour`, clipped to the image;
// it stops before the first character that would cross `maxX`.
void drawText(std::vector<uint8_t>& rgb, int imageWidth, int imageHeight, int x, int y, int maxX,
              const std::string& text, const uint8_t* colour);

} // namespace makeshow
