#include "tools/make-show/image/image.h"

#include <cstdio>
#include <cstring>

#include "platform/file.h"
#include "tools/make-show/image/formats.h"

namespace tundra {

namespace {

// A picture file bigger than this is refused before it is read: even an
// uncompressed 100-megapixel picture is smaller.
constexpr size_t maxFileBytes = size_t(512) << 20;

bool startsWith(const uint8_t* data, size_t size, const char* magic, size_t at = 0) {
    const size_t n = std::strlen(magic);
    return size >= at + n && std::memcmp(data + at, magic, n) == 0;
}

uint32_t readLittle(const uint8_t* p, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

uint32_t readBig32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The size a PNG, GIF or BMP header declares, refused here when it is too
// large, before any decoder sees the file: some allocate the whole picture
// as soon as they have read the header.
bool declaredSizeAllowed(const uint8_t* data, size_t size, std::string* error) {
    int64_t width = 0, height = 0;
    if (startsWith(data, size, "\x89PNG\r\n\x1a\n") && startsWith(data, size, "IHDR", 12) && size >= 24) {
        width = readBig32(data + 16);
        height = readBig32(data + 20);
    } else if (startsWith(data, size, "GIF") && size >= 10) {
        width = readLittle(data + 6, 2);
        height = readLittle(data + 8, 2);
    } else if (startsWith(data, size, "BM")) {
        if (size < 26) {
            *error = "damaged BMP: the file ends inside its header";
            return false;
        }
        // The old 12-byte header has 16-bit sides, the others 32-bit ones; a
        // negative height means rows stored top first.
        const bool old = readLittle(data + 14, 4) == 12;
        width = old ? readLittle(data + 18, 2) : int64_t(int32_t(readLittle(data + 18, 4)));
        height = old ? readLittle(data + 20, 2) : int64_t(int32_t(readLittle(data + 22, 4)));
        if (height < 0) height = -height;
        return imageSizeAllowed(width, height, error);
    }
    const bool tooMany = width > 0 && height > 0 && width > maxImagePixels / height;
    return !tooMany || imageSizeAllowed(width, height, error);
}

} // namespace

bool imageSizeAllowed(int64_t width, int64_t height, std::string* error) {
    if (width <= 0 || height <= 0) {
        *error = "the picture has no pixels";
        return false;
    }
    // Sides of up to 2^32 each: their product could overflow, the quotient cannot.
    if (width > maxImagePixels / height) {
        *error = "the picture declares " + std::to_string(width) + " x " + std::to_string(height) +
                 " pixels, more than the 100 megapixels allowed";
        return false;
    }
    return true;
}

void expandIndexed(DecodedImage* image) {
    const size_t pixels = size_t(image->width) * size_t(image->height);
    image->rgba.resize(pixels * 4);
    for (size_t i = 0; i < pixels; ++i) {
        const auto& colour = image->palette[image->indices[i]];
        uint8_t* out = &image->rgba[i * 4];
        out[0] = colour[0];
        out[1] = colour[1];
        out[2] = colour[2];
        out[3] = 255;
    }
}

void orientImage(DecodedImage* image, int orientation) {
    const int w = image->width, h = image->height;
    const bool swaps = orientation >= 5;
    const int outW = swaps ? h : w, outH = swaps ? w : h;
    std::vector<uint8_t> turned(image->rgba.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Where stored pixel (x, y) goes in the upright picture.
            int u = x, v = y;
            switch (orientation) {
            case 2: u = w - 1 - x; break;
            case 3: u = w - 1 - x, v = h - 1 - y; break;
            case 4: v = h - 1 - y; break;
            case 5: u = y, v = x; break;
            case 6: u = h - 1 - y, v = x; break;
            case 7: u = h - 1 - y, v = w - 1 - x; break;
            case 8: u = y, v = w - 1 - x; break;
            default: break;
            }
            const uint8_t* from = &image->rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
            uint8_t* to = &turned[(size_t(v) * size_t(outW) + size_t(u)) * 4];
            for (int c = 0; c < 4; ++c)
                to[c] = from[c];
        }
    image->rgba.swap(turned);
    image->width = outW;
    image->height = outH;
}

bool decodeImage(const uint8_t* data, size_t size, const DecodeSize& want, DecodedImage* image,
                 std::string* error) {
    *image = DecodedImage{};
    if (!declaredSizeAllowed(data, size, error)) return false;
    if (startsWith(data, size, "\x89PNG\r\n\x1a\n")) return decodePng(data, size, image, error);
    if (startsWith(data, size, "\xff\xd8\xff")) return decodeJpeg(data, size, want, image, error);
    if (startsWith(data, size, "GIF87a") || startsWith(data, size, "GIF89a"))
        return decodeGif(data, size, image, error);
    if (startsWith(data, size, "BM")) return decodeBmp(data, size, image, error);
    if (startsWith(data, size, "RIFF") && startsWith(data, size, "WEBP", 8))
        return decodeWebp(data, size, image, error);
    *error = "not a picture in a known format (PNG, JPEG, GIF, BMP or WebP)";
    return false;
}

bool loadImage(const char* path, const DecodeSize& want, DecodedImage* image, std::string* error) {
    char reason[128];
    std::FILE* file = openRegularFile(path, reason, sizeof reason);
    if (file == nullptr) {
        *error = reason;
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        if (bytes.size() + got > maxFileBytes) {
            std::fclose(file);
            *error = "the file is larger than 512 MB";
            return false;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        *error = "cannot read the file";
        return false;
    }
    return decodeImage(bytes.data(), bytes.size(), want, image, error);
}

} // namespace tundra
