// WebP through libwebp: still pictures, lossy or lossless, with alpha.
#include <webp/decode.h>

#include "tools/make-show/image/formats.h"

namespace tundra {

bool decodeWebp(const uint8_t* data, size_t size, DecodedImage* image, std::string* error) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK) {
        *error = "damaged WebP: its header cannot be read";
        return false;
    }
    if (features.has_animation) {
        *error = "an animated WebP; give a still picture";
        return false;
    }
    if (!imageSizeAllowed(features.width, features.height, error)) return false;
    image->width = features.width;
    image->height = features.height;
    const size_t stride = size_t(features.width) * 4;
    image->rgba.resize(stride * size_t(features.height));
    if (WebPDecodeRGBAInto(data, size, image->rgba.data(), image->rgba.size(), int(stride)) == nullptr) {
        *error = "damaged WebP: its pixels cannot be decoded";
        return false;
    }
    return true;
}

} // namespace tundra
