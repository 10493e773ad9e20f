// Reading pictures in the common file formats and writing PNG files, behind
// one small interface, so that the tools never see a decoder's own types.
// Decoding is strict about size: its work and memory are bounded by what
// the file can hold and by maxImagePixels. A file that declares more
// pixels than that, or more than its bytes could code, is refused before
// its pixels are allocated.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tundra {

// 100 megapixels: a 12,000 x 8,000 panorama fits, with 400 MB of pixels at
// 4 bytes each; anything larger is most likely a damaged or hostile file.
inline constexpr int64_t maxImagePixels = 100'000'000;

struct DecodedImage {
    int width = 0, height = 0;
    // Red, green, blue, alpha, 8 bits each as the file encodes them (sRGB,
    // alpha not premultiplied); row 0 at the top, upright (a JPEG's EXIF
    // orientation applied).
    std::vector<uint8_t> rgba;
    // Set when the file stores palette indices and no transparency: the
    // palette and one index per pixel, exactly as in the file.
    bool indexed = false;
    std::array<std::array<uint8_t, 3>, 256> palette{};
    int paletteSize = 0; // entries of `palette` the file gives, 1..256
    std::vector<uint8_t> indices;
    std::string title; // the title the file carries (a PNG's "Title" text), or ""
};

// How small a decoder may make a big picture while it reads (JPEG's DCT
// scaling, WebP's scaler): by halves, while the shorter side stays at
// least `shortSide` and the longer at least `longSide` (zero sides: full
// size); and how many pixels a picture may declare.
struct DecodeSize {
    int shortSide = 0;
    int longSide = 0;
    int64_t maxPixels = maxImagePixels;
};

// Reads the PNG, JPEG, GIF (first frame), BMP or WebP picture at `path`.
// Only a regular file is read (a folder or a FIFO is refused without
// waiting). False, with a short reason in `error`, when the file cannot
// be read, is of no known format, is damaged or declares too many pixels.
bool loadImage(const char* path, const DecodeSize& size, DecodedImage* image, std::string* error);

// The same from bytes in memory.
bool decodeImage(const uint8_t* data, size_t size, const DecodeSize& want, DecodedImage* image,
                 std::string* error);

// An 8-bit palette PNG of `width` x `height` indices (row 0 at the top)
// with all `paletteSize` palette entries and, unless empty, `title` as
// its "Title" text.
bool encodeIndexedPng(int width, int height, const std::array<std::array<uint8_t, 3>, 256>& palette,
                      int paletteSize, const uint8_t* indices, const std::string& title,
                      std::vector<uint8_t>* png, std::string* error);

// An 8-bit RGB PNG of `width` x `height` pixels, 3 bytes each, row 0 at the top.
bool encodeRgbPng(int width, int height, const uint8_t* rgb, std::vector<uint8_t>* png, std::string* error);

} // namespace tundra
