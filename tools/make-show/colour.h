// sRGB and linear light, computed with nothing but exactly rounded
// arithmetic (no pow from the C library, whose last bits differ from one
// system to another), so that a picture packs to the same bytes anywhere.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace makeshow {

inline constexpr int showWidth = 320;
inline constexpr int showHeight = 200;

// A colour as sRGB encodes it, each channel 0..255 with a fraction (the
// quantiser's error diffusion needs the fraction).
struct Colour {
    float r, g, b;
};

// 320 x 200 colours, row 0 at the top.
using ShowCanvas = std::vector<Colour>;

using Rgb8 = std::array<uint8_t, 3>;

// Linear light 0..1 of an 8-bit sRGB channel value.
float linearOf(uint8_t encoded);

// The sRGB value, 0..255 with a fraction, of linear light 0..1 (clamped).
float encodedOf(float linear);

} // namespace makeshow
