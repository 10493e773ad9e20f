// A tiny 5 x 7 bitmap font for the preview's captions: digits, capital
// letters (small ones drawn as capitals) and common punctuation; any other
// character is drawn as '?'.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace makeshow {

inline constexpr int glyphWidth = 5, glyphHeight = 7, glyphAdvance = 6;

// Draws `text` into an RGB image `imageWidth` pixels wide with its top
// left corner at (x, y), in `colour`, clipped to the image and to `maxX`.
void drawText(std::vector<uint8_t>& rgb, int imageWidth, int imageHeight, int x, int y, int maxX,
              const std::string& text, const uint8_t* colour);

} // namespace makeshow
