// The show's pictures as make-show makes and reads them: a decoded picture
// turned into 320 x 200 palette indices, and archive records both ways.
#pragma once

#include <string>
#include <vector>

#include "tools/make-show/fit.h"
#include "tools/make-show/image/image.h"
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
// else its file name without the folder.
std::string defaultTitle(const char* path, const tundra::DecodedImage& image);

// Appends one record: the title (at most 53 bytes, the rest of the header
// zero), the palette with a zero fourth byte, the rows bottom row first.
void appendRecord(std::vector<uint8_t>& archive, const std::string& title, const PalettePicture& picture);

struct ArchivePicture {
    std::string title; // the header up to its first zero byte
    PalettePicture picture;
};

// Reads the six records of the archive at `path` as the show does: only a
// regular file; bytes past its end count as zero, bytes after the sixth
// record are never read. False, with the reason, when it cannot be opened.
bool readArchive(const char* path, std::vector<ArchivePicture>* pictures, std::string* error);

} // namespace makeshow
