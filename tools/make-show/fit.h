// Bringing a picture of any size to the show's 320 x 200.
#pragma once

#include "tools/make-show/colour.h"
#include "tools/make-show/image/image.h"

namespace makeshow {

enum class Fit {
    cover,   // scaled to cover all of 320 x 200, the middle kept, the rest cut off
    contain, // scaled to fit inside, the bands beside it in the background colour
    stretch, // scaled to 320 x 200 whatever its shape
};

struct FittedPicture {
    ShowCanvas pixels;            // 320 x 200, row 0 at the top
    bool showsBackground = false; // some pixel is partly or wholly the background
};

// Scales `image` as `fit` says, averaging every source pixel a show pixel
// covers by its area, in linear light, with transparency composited over
// `background`.
FittedPicture fitPicture(const tundra::DecodedImage& image, Fit fit, Rgb8 background);

} // namespace makeshow
