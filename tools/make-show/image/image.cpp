#include "tools/make-show/image/image.h"

#include <algorithm>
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

// What a header declares, read before any decoder sees the file: some
// allocate the whole picture as soon as they have read the header. The
// least number of bytes a whole file of that size could have is worked
// out from what its coding can do at best, so that a real file is never
// refused by it.
struct Declared {
    const char* format = nullptr; // null: nothing is known before decoding
    int64_t width = 0, height = 0;
    uint64_t leastBytes = 0;
    bool uncompressed = false; // leastBytes is what the pixels take: a shorter file was cut
    bool headerCut = false;    // the file ends inside its header
};

// Deflate codes at most 258 bytes in 2 bits (a match of the longest length
// at the nearest distance, each code one bit): 1032 bytes a byte.
constexpr uint64_t deflateMostPerByte = 1032;

Declared pngDeclared(const uint8_t* data, size_t size) {
    Declared d;
    if (!startsWith(data, size, "IHDR", 12) || size < 26) return d;
    d = {"PNG", readBig32(data + 16), readBig32(data + 20), 0};
    const int depth = data[24];
    // Channels by colour type: grey, -, RGB, palette, grey and alpha, -, RGBA.
    const int channels[7] = {1, 0, 3, 1, 2, 0, 4};
    const int type = data[25];
    if (type > 6 || channels[type] == 0 || depth == 0 || d.width <= 0 || d.height <= 0) return d;
    // Every row has a filter byte; an interlaced picture has more rows still.
    const uint64_t rowBytes = 1 + (uint64_t(d.width) * uint64_t(channels[type] * depth) + 7) / 8;
    if (rowBytes > UINT64_MAX / uint64_t(d.height)) return d; // refused for its pixels anyway
    d.leastBytes = (rowBytes * uint64_t(d.height) + deflateMostPerByte - 1) / deflateMostPerByte;
    return d;
}

Declared gifDeclared(const uint8_t* data, size_t size) {
    if (size < 10) return {};
    Declared d{"GIF", readLittle(data + 6, 2), readLittle(data + 8, 2), 0};
    d.leastBytes = (uint64_t(d.width) * uint64_t(d.height) + gifMostPixelsPerByte - 1) / gifMostPixelsPerByte;
    return d;
}

Declared bmpDeclared(const uint8_t* data, size_t size) {
    Declared ends;
    ends.format = "BMP";
    ends.headerCut = true;
    if (size < 18) return ends;
    // The old 12-byte header has 16-bit sides, the others 32-bit ones and a
    // compression; a negative height means rows stored top first. The
    // decoder reads the whole header, so the file must hold it.
    const bool old = readLittle(data + 14, 4) == 12;
    if (size < (old ? 26u : 54u)) return ends;
    Declared d{"BMP", 0, 0, 0};
    d.width = old ? readLittle(data + 18, 2) : int64_t(int32_t(readLittle(data + 18, 4)));
    d.height = old ? readLittle(data + 20, 2) : int64_t(int32_t(readLittle(data + 22, 4)));
    if (d.height < 0) d.height = -d.height;
    const uint64_t bits = readLittle(data + (old ? 24 : 28), 2);
    const uint32_t compression = old ? 0 : readLittle(data + 30, 4);
    const uint64_t pixelsAt = readLittle(data + 10, 4);
    if (d.width <= 0 || d.height <= 0 || d.width > INT32_MAX || d.height > INT32_MAX) return d;
    const uint64_t w = uint64_t(d.width), h = uint64_t(d.height);
    if (compression == 1 || compression == 2) {
        // Run-length codes: at most 255 pixels in two bytes.
        d.leastBytes = pixelsAt + (2 * w * h + 254) / 255;
    } else if ((compression == 0 || compression == 3 || compression == 6) && bits >= 1 && bits <= 32) {
        // Rows padded to four bytes; some writers leave out the last row's padding.
        const uint64_t stride = (w * bits + 31) / 32 * 4;
        d.leastBytes = pixelsAt + stride * (h - 1) + (w * bits + 7) / 8;
        d.uncompressed = true;
    }
    return d;
}

// Refuses a picture whose header declares too many pixels, or more than
// the file's bytes could code.
bool declaredSizeAllowed(const uint8_t* data, size_t size, const DecodeSize& want, std::string* error) {
    Declared d;
    if (startsWith(data, size, "\x89PNG\r\n\x1a\n"))
        d = pngDeclared(data, size);
    else if (startsWith(data, size, "GIF"))
        d = gifDeclared(data, size);
    else if (startsWith(data, size, "BM"))
        d = bmpDeclared(data, size);
    if (d.format == nullptr) return true;
    if (d.headerCut) {
        *error = std::string("damaged ") + d.format + ": the file ends inside its header";
        return false;
    }
    // Sides of 0 (or less) are the decoders' to report.
    if (d.width <= 0 || d.height <= 0) return true;
    if (!imageSizeAllowed(d.width, d.height, want, error)) return false;
    if (d.leastBytes > size && d.uncompressed) {
        *error = std::string("damaged ") + d.format + ": the file ends inside the picture";
        return false;
    }
    if (d.leastBytes > size) {
        *error = std::string("damaged ") + d.format + ": it declares " + std::to_string(d.width) + " x " +
                 std::to_string(d.height) + " pixels, more than its " + std::to_string(size) +
                 " bytes can hold";
        return false;
    }
    return true;
}

} // namespace

bool imageSizeAllowed(int64_t width, int64_t height, const DecodeSize& want, std::string* error) {
    if (width <= 0 || height <= 0) {
        *error = "the picture has no pixels";
        return false;
    }
    // Sides of up to 2^32 each: their product could overflow, the quotient cannot.
    if (width > want.maxPixels / height) {
        *error = "the picture declares " + std::to_string(width) + " x " + std::to_string(height) +
                 " pixels, more than the " + std::to_string(want.maxPixels / 1'000'000) +
                 " megapixels allowed";
        return false;
    }
    return true;
}

int halvings(int64_t width, int64_t height, const DecodeSize& want) {
    const int64_t shortSide = std::min(width, height), longSide = std::max(width, height);
    int count = 0;
    while (want.shortSide > 0 && shortSide >> (count + 1) >= want.shortSide &&
           longSide >> (count + 1) >= want.longSide)
        ++count;
    return count;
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
    if (!declaredSizeAllowed(data, size, want, error)) return false;
    if (startsWith(data, size, "\x89PNG\r\n\x1a\n")) return decodePng(data, size, want, image, error);
    if (startsWith(data, size, "\xff\xd8\xff")) return decodeJpeg(data, size, want, image, error);
    if (startsWith(data, size, "GIF87a") || startsWith(data, size, "GIF89a"))
        return decodeGif(data, size, want, image, error);
    if (startsWith(data, size, "BM")) return decodeBmp(data, size, want, image, error);
    if (startsWith(data, size, "RIFF") && startsWith(data, size, "WEBP", 8))
        return decodeWebp(data, size, want, image, error);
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
    // Read in one piece of the file's size (no doubling of a growing
    // buffer), and refused past the limit whatever the size said.
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long length = std::ftell(file);
        if (length > 0) bytes.reserve(std::min(size_t(length), maxFileBytes) + 1);
        std::rewind(file);
    }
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
