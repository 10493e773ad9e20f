// WebP through libwebp: still pictures, lossy or lossless, with alpha. A big
// one is scaled down while it is decoded, as a big JPEG is, and libwebp
// checks the file's headers and its parts' sizes before it allocates the
// picture it decodes into.
#include <webp/decode.h>

#include <algorithm>

#include "tools/make-show/image/formats.h"

namespace tundra {

namespace {

std::string reason(VP8StatusCode status) {
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "damaged WebP: the file ends inside the picture";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "a WebP that libwebp cannot read (an unknown feature)";
    case VP8_STATUS_BITSTREAM_ERROR: return "damaged WebP: its picture data are damaged";
    default: return "damaged WebP: libwebp reports error " + std::to_string(int(status));
    }
}

} // namespace

bool decodeWebp(const uint8_t* data, size_t size, const DecodeSize& want, DecodedImage* image,
                std::string* error) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) {
        *error = "the WebP library does not match its header";
        return false;
    }
    const VP8StatusCode header = WebPGetFeatures(data, size, &config.input);
    if (header != VP8_STATUS_OK) {
        *error = header == VP8_STATUS_NOT_ENOUGH_DATA ? "damaged WebP: the file ends inside its header"
                                                      : "damaged WebP: its header cannot be read";
        return false;
    }
    if (config.input.has_animation) {
        *error = "an animated WebP; give a still picture";
        return false;
    }
    const int width = config.input.width, height = config.input.height;
    if (!imageSizeAllowed(width, height, want, error)) return false;
    const int halved = halvings(width, height, want);
    if (halved > 0) {
        config.options.use_scaling = 1;
        config.options.scaled_width = width >> halved;
        config.options.scaled_height = height >> halved;
    }
    // libwebp allocates the picture only once the file's parts are known to
    // be there, so a header that declares a big picture costs nothing more.
    config.output.colorspace = MODE_RGBA;
    const VP8StatusCode decoded = WebPDecode(data, size, &config);
    if (decoded != VP8_STATUS_OK) {
        WebPFreeDecBuffer(&config.output);
        *error = reason(decoded);
        return false;
    }
    const WebPRGBABuffer& rgba = config.output.u.RGBA;
    image->width = config.output.width;
    image->height = config.output.height;
    image->rgba.resize(size_t(image->width) * size_t(image->height) * 4);
    for (int y = 0; y < image->height; ++y)
        std::copy_n(rgba.rgba + size_t(y) * size_t(rgba.stride), size_t(image->width) * 4,
                    image->rgba.data() + size_t(y) * size_t(image->width) * 4);
    WebPFreeDecBuffer(&config.output);
    return true;
}

} // namespace tundra
