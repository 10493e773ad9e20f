// The decoders behind tools/make-show/image/image.h, one file per format. Each reads a
// whole file from memory and fills a DecodedImage, or gives a reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/make-show/image/image.h"

namespace tundra {

// `want` is what they may do to a big picture and how many pixels it may
// have (declaredSizeAllowed in image.cpp has checked the header's sides
// of PNG, GIF and BMP against it and against the file's size already).
bool decodePng(const uint8_t* data, size_t size, const DecodeSize& want, DecodedImage* image,
               std::string* error);
bool decodeJpeg(const uint8_t* data, size_t size, const DecodeSize& want, DecodedImage* image,
                std::string* error);
bool decodeGif(const uint8_t* data, size_t size, const DecodeSize& want, DecodedImage* image,
               std::string* error);
bool decodeBmp(const uint8_t* data, size_t size, const DecodeSize& want, DecodedImage* image,
               std::string* error);
bool decodeWebp(const uint8_t* data, size_t size, const DecodeSize& want, DecodedImage* image,
                std::string* error);

// Whether a picture of `width` x `height` may be decoded; the reason if not.
bool imageSizeAllowed(int64_t width, int64_t height, const DecodeSize& want, std::string* error);

// How many times a picture of `width` x `height` may be halved while it is
// read, as `want` allows (0: read at full size).
int halvings(int64_t width, int64_t height, const DecodeSize& want);

// A GIF's LZW codes are at least 3 bits long and stand for at most 4096
// pixels each (the table's longest string): at most this many pixels a
// byte, for the frame a file codes and for the screen it can fill.
inline constexpr uint64_t gifMostPixelsPerByte = 4096 * 8 / 3 + 1;

// Turns `image->rgba` upright as EXIF orientation `orientation` (2..8)
// says; the picture must not be indexed.
void orientImage(DecodedImage* image, int orientation);

// Fills `image->rgba` from its palette and indices (every pixel opaque).
void expandIndexed(DecodedImage* image);

} // namespace tundra
