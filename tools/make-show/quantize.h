// Cutting a picture down to a palette of its own of at most 256 colours.
#pragma once

#include <vector>

#include "tools/make-show/colour.h"

namespace makeshow {

struct PalettePicture {
    std::array<Rgb8, 256> palette{}; // unused entries black
    std::vector<uint8_t> indices;    // 320 x 200, row 0 at the top
};

// A palette for `canvas`: variance-minimising cuts of its colours into 256
// boxes, refined by a few rounds of k-means, in sRGB's encoded values
// (a perceptual scale: even steps there look about even to the eye, unlike
// steps of light). Then each pixel takes its nearest entry,
// with the error diffused to the pixels after it when `diffuse` is set.
PalettePicture quantizePicture(const ShowCanvas& canvas, bool diffuse);

// Each pixel of `canvas` as the nearest of `colours` (at most 256), with
// no diffusion: for pictures that have no more colours than a palette.
PalettePicture mapToColours(const ShowCanvas& canvas, const std::vector<Rgb8>& colours);

} // namespace makeshow
