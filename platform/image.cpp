/*
 * Turns a picture file into pixels. loadImage reads the whole file into memory, decodeImage picks
 * a decoder by the leading bytes, whatever the file's name says, and each failure returns false
 * with a text in `error`. imageSizeAllowed and expandIndexed are shared steps for the decoders.
 */
#include "platform/image.h"

#include <cstdio>
#include <cstring>

#include "platform/file.h"
#include "platform/image_formats.h"

namespace tundra {

namespace {

// A picture file bigger than this is refused before it is read: even an
// uncompressed 100-megapixel picture is smaller.
constexpr size_t maxFileBytes = size_t(512) << 20;

// The length is tested first, so a short or empty file is no match and memcmp stays inside the
// data. strlen measures `magic`, so it cannot hold a zero byte.
bool startsWith(const uint8_t* data, size_t size, const char* magic, size_t at = 0) {
    const size_t n = std::strlen(magic);
    return size >= at + n && std::memcmp(data + at, magic, n) == 0;
}

} // namespace

bool imageSizeAllowed(int64_t width, int64_t height, std::string* error) {
    if (width <= 0 || height <= 0) {
        *error = "the picture has no pixels";
        return false;
    }
    // Multiplied in 64 bits: two sides of 2^31 give 2^62, which still fits.
    if (width * height > maxImagePixels) {
        *error = "the picture declares " + std::to_string(width) + " x " + std::to_string(height) +
                 " pixels, more than the 100 megapixels allowed";
        return false;
    }
    return true;
}

// Needs width * height entries in `indices`, and the palette filled in; every pixel comes out
// opaque.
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

bool decodeImage(const uint8_t* data, size_t size, const DecodeSize& want, DecodedImage* image,
                 std::string* error) {
    *image = DecodedImage{};
    if (startsWith(data, size, "\x89PNG\r\n\x1a\n")) return decodePng(data, size, image, error);
    if (startsWith(data, size, "\xff\xd8\xff")) return decodeJpeg(data, size, want, image, error);
    if (startsWith(data, size, "GIF87a") || startsWith(data, size, "GIF89a"))
        return decodeGif(data, size, image, error);
    if (startsWith(data, size, "BM")) return decodeBmp(data, size, image, error);
    // RIFF is a container that other formats such as WAV share, so the type at byte 8, after the
    // four-byte length, must match too.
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
        // Checked before the chunk is added, so the buffer never holds more than the limit.
        if (bytes.size() + got > maxFileBytes) {
            std::fclose(file);
            *error = "the file is larger than 512 MB";
            return false;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    // fread returns 0 both at the end and on an error; only ferror tells them apart, and it must
    // be asked before fclose.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        *error = "cannot read the file";
        return false;
    }
    return decodeImage(bytes.data(), bytes.size(), want, image, error);
}

} // namespace tundra
