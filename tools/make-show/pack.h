// The show's pictures as make-show makes them: a decoded picture turned
// into 320 x 200 palette indices (records of them: picture_record.h).
#pragma once

#include <string>
#include <vector>

#include "tools/make-show/fit.h"
#include "tools/make-show/image/image.h"
#include "tools/make-show/picture_record.h"
#include "tools/make-show/quantize.h"

namespace makeshow {

struct PackOptions {
    Fit fit = Fit::cover;
    Rgb8 background{0, 0, 0};
    bool diffuse = true; // error diffusion when colours must be cut down
};

// The picture the show will show for `image`:
// - a palette picture of exactly 320 x 200 keeps its palette and indices;
// - a picture of at most 256 colours (and no partial transparency) keeps
//   its colours, each show pixel taking the nearest of them;
// - any other gets a palette of its own from the quantiser.
PalettePicture preparePicture(const tundra::DecodedImage& image, const PackOptions& options);

// The title a picture gets unless one is given: the title the file
// carries (so an extracted picture packs back to the same record), or
// else its file name without the folder and the extension ("fjord" for
// "photos/fjord.jpg"; a name that starts with its only dot is kept).
std::string defaultTitle(const char* path, const tundra::DecodedImage& image);

} // namespace makeshow
