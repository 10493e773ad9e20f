// make-show --preview: the six pictures of a show side by side, as the
// show will show them, each with its number and title under it.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/make-show/pack.h"

namespace makeshow {

struct PreviewImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb; // 3 bytes a pixel, row 0 at the top
};

// Three pictures a row, two rows, each at 320 x 200 with a caption strip
// "N  TITLE" (N from 1, in archive order) under it.
PreviewImage drawPreview(const std::vector<ArchivePicture>& pictures);

} // namespace makeshow
