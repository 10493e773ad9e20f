// Archive records of make-show's palette pictures, both ways, through the
// archive's own layout (app/archive.h); make-pictures makes its records so
// too.
#pragma once

#include <string>
#include <vector>

#include "app/archive.h"
#include "tools/make-show/quantize.h"

namespace makeshow {

// The archive record of a picture: the title (at most 53 bytes, the rest of
// the header zero) and the palette with a zero fourth byte.
PictureRecord recordOf(const std::string& title, const PalettePicture& picture);

struct ArchivePicture {
    std::string title; // the header up to its first zero byte
    PalettePicture picture;
};

// A record read from an archive as the picture it holds, all 256 entries.
ArchivePicture pictureOf(const PictureRecord& record);

// The six pictures of the archive at `path`, read as the show reads it
// (readArchive). False, with the reason, when it cannot be opened.
bool readArchivePictures(const char* path, std::vector<ArchivePicture>* pictures, std::string* error);

} // namespace makeshow
