// The decoders behind tools/make-show/image/image.h, one file per format. Each reads a
// whole file from memory and fills a DecodedImage, or gives a reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/make-show/image/image.h"

namespace tundra {

bool decodePng(const uint8_t* data, size_t size, DecodedImage* image, std::string* error);
bool decodeJpeg(const uint8_t* data, size_t size, const DecodeSize& want, DecodedImage* image,
                std::string* error);
bool decodeGif(const uint8_t* data, size_t size, DecodedImage* image, std::string* error);
bool decodeBmp(const uint8_t* data, size_t size, DecodedImage* image, std::string* error);
bool decodeWebp(const uint8_t* data, size_t size, DecodedImage* image, std::string* error);

// Whether a picture of `width` x `height` may be decoded; the reason if not.
bool imageSizeAllowed(int64_t width, int64_t height, std::string* error);

// Turns `image->rgba` upright as EXIF orientation `orientation` (2..8)
// says; the picture must not be indexed.
void orientImage(DecodedImage* image, int orientation);

// Fills `image->rgba` from its palette and indices (every pixel opaque).
void expandIndexed(DecodedImage* image);

} // namespace tundra
