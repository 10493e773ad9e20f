// The little metadata the tools need from picture files, read and written
// as bytes: a JPEG's EXIF orientation and a PNG's "Title" text. Every build
// reads them here, whatever its decoders could hand over, so that the same
// files pack to the same archive on every system; each walk is bounded by
// the file's size and stops at the first thing that does not fit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tundra {

// The EXIF orientation (1..8) of the first APP1 "Exif" segment before the
// JPEG's scan that gives one; 1 (upright) when none does.
int jpegExifOrientation(const uint8_t* data, size_t size);

// The text of the PNG's first uncompressed "Title" (a tEXt chunk, or an
// iTXt chunk without compression), or "" when it has none.
std::string pngTitle(const uint8_t* data, size_t size);

// Puts a tEXt chunk "Title" holding `title` before the first IDAT chunk of
// `png`. False when `png` has no IDAT chunk, the title does not fit a chunk,
// or the key would end early (a title with a zero byte).
bool addPngTitle(std::vector<uint8_t>* png, const std::string& title);

} // namespace tundra
