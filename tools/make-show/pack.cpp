/*
 * Turns a decoded picture into the palette picture a record holds, changing its colours as little
 * as it can, and finds a title for it. preparePicture tries the exact copy first, then fits the
 * picture to the show's size and asks fewColours whether the source's own colours will do; only if
 * not does the quantiser choose a palette. The colours are counted in the source, not in the
 * fitted pixels.
 */
#include "tools/make-show/pack.h"

#include <algorithm>

namespace makeshow {

namespace {

// The distinct colours of an opaque or cut-out picture, in order, plus the
// background when it shows; false when there are more than 256 or some
// pixel is partly transparent.
bool fewColours(const tundra::DecodedImage& image, bool showsBackground, Rgb8 background,
                std::vector<Rgb8>* colours) {
    // Kept sorted as 0xRRGGBB for the binary search, so the palette comes out in that order,
    // wherever the colours stand in the picture.
    std::vector<uint32_t> seen;
    // No 24-bit colour has this value, so the first opaque pixel is always looked up.
    uint32_t previous = 0xffffffff;
    const size_t pixels = size_t(image.width) * size_t(image.height);
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = &image.rgba[i * 4];
        // A fully transparent pixel's stored colour is never seen, so it must not use up an entry.
        if (p[3] == 0) continue;
        if (p[3] != 255) return false;
        const uint32_t colour = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        if (colour == previous) continue;
        previous = colour;
        const auto at = std::lower_bound(seen.begin(), seen.end(), colour);
        if (at != seen.end() && *at == colour) continue;
        // Only a new colour gets here, so this would be the 257th.
        if (seen.size() == 256) return false;
        seen.insert(at, colour);
    }
    if (showsBackground) {
        const uint32_t colour = uint32_t(background[0]) << 16 | uint32_t(background[1]) << 8 | background[2];
        const auto at = std::lower_bound(seen.begin(), seen.end(), colour);
        if (at == seen.end() || *at != colour) {
            if (seen.size() == 256) return false;
            seen.insert(at, colour);
        }
    }
    colours->clear();
    for (uint32_t c : seen)
        colours->push_back({uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    return true;
}

} // namespace

PalettePicture preparePicture(const tundra::DecodedImage& image, const PackOptions& options) {
    // Fit, background and dithering play no part on this path.
    if (image.indexed && image.width == showWidth && image.height == showHeight) {
        PalettePicture kept;
        for (int i = 0; i < image.paletteSize; ++i)
            kept.palette[size_t(i)] = image.palette[size_t(i)];
        kept.indices = image.indices;
        return kept;
    }
    const FittedPicture fitted = fitPicture(image, options.fit, options.background);
    std::vector<Rgb8> colours;
    if (fewColours(image, fitted.showsBackground, options.background, &colours))
        return mapToColours(fitted.pixels, colours);
    return quantizePicture(fitted.pixels, options.diffuse);
}

std::string defaultTitle(const char* path, const tundra::DecodedImage& image) {
    if (!image.title.empty()) return image.title;
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    const std::string title = name;
    // Only the last dot counts: "a.b.jpg" becomes "a.b".
    const size_t dot = title.rfind('.');
    return dot == std::string::npos || dot == 0 ? title : title.substr(0, dot);
}

} // namespace makeshow
