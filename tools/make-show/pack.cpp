#include "tools/make-show/pack.h"

#include <algorithm>
#include <cstring>

#include "app/archive.h"

namespace makeshow {

namespace {

// The distinct colours of an opaque or cut-out picture, in order, plus the
// background when it shows; false when there are more than 256 or some
// pixel is partly transparent.
bool fewColours(const tundra::DecodedImage& image, bool showsBackground, Rgb8 background,
                std::vector<Rgb8>* colours) {
    std::vector<uint32_t> seen;
    uint32_t previous = 0xffffffff;
    const size_t pixels = size_t(image.width) * size_t(image.height);
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = &image.rgba[i * 4];
        if (p[3] == 0) continue;
        if (p[3] != 255) return false;
        const uint32_t colour = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        if (colour == previous) continue;
        previous = colour;
        const auto at = std::lower_bound(seen.begin(), seen.end(), colour);
        if (at != seen.end() && *at == colour) continue;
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
    return name;
}

void appendRecord(std::vector<uint8_t>& archive, const std::string& title, const PalettePicture& picture) {
    const size_t start = archive.size();
    archive.resize(start + pictureRecordBytes, 0);
    uint8_t* record = archive.data() + start;
    std::memcpy(record, title.data(), std::min(title.size(), pictureHeaderBytes - 1));
    uint8_t* palette = record + pictureHeaderBytes;
    for (size_t i = 0; i < 256; ++i)
        std::memcpy(palette + 4 * i, picture.palette[i].data(), 3);
    uint8_t* pixels = palette + paletteBytes;
    for (int row = 0; row < pictureHeight; ++row)
        std::memcpy(pixels + size_t(pictureHeight - 1 - row) * pictureWidth,
                    picture.indices.data() + size_t(row) * pictureWidth, pictureWidth);
}

bool readArchive(const char* path, std::vector<ArchivePicture>* pictures, std::string* error) {
    char reason[128];
    std::FILE* file = openArchive(path, reason, sizeof reason);
    if (file == nullptr) {
        *error = reason;
        return false;
    }
    pictures->assign(pictureCount, ArchivePicture{});
    std::vector<uint8_t> pixels(pixelBytes);
    uint8_t palette[paletteBytes];
    for (ArchivePicture& picture : *pictures) {
        // The header first, which the show skips over.
        char header[pictureHeaderBytes + 1] = {};
        const size_t got = std::fread(header, 1, pictureHeaderBytes, file);
        picture.title = std::string(header, strnlen(header, got));
        std::fseek(file, -long(got), SEEK_CUR);
        readPictureRecord(file, palette, pixels.data());
        for (size_t i = 0; i < 256; ++i)
            picture.picture.palette[i] = {palette[4 * i], palette[4 * i + 1], palette[4 * i + 2]};
        picture.picture.indices.resize(pixelBytes);
        for (int row = 0; row < pictureHeight; ++row)
            std::memcpy(picture.picture.indices.data() + size_t(row) * pictureWidth,
                        pixels.data() + size_t(pictureHeight - 1 - row) * pictureWidth, pictureWidth);
    }
    std::fclose(file);
    return true;
}

} // namespace makeshow
