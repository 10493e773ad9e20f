// The six textures of the picture archive (see archive.h). Each picture
// becomes one RGB texture lying on its side: source rows run along the
// texture's s axis, source columns along t.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/archive.h"

// The texture: 256 texels along s (the first 200 hold one source column,
// bottom row first) by 512 along t (the first 320 are the source columns).
inline constexpr int textureRuns = 512;      // texels along t; one run per source column
inline constexpr int textureRunTexels = 256; // texels along s in one run
inline constexpr size_t stagingBytes = 3 * textureRunTexels * textureRuns; // 393216, RGB
inline constexpr float textureTopS = 200.0f / 256.0f;                      // s at the picture's top edge
inline constexpr float textureRightT = 320.0f / 512.0f;                    // t at the picture's right edge

// Turns one record's palette and pixels into the RGB staging layout: the pixel
// in stored row y and column x goes to byte 3y + 768x; palette byte 3 is not
// used. The texels no pixel fills repeat the nearest picture edge (along s
// the top row up to the middle of the gap, then the bottom row, which the
// texture's wrap-around puts next to it; along t likewise the last and first
// columns), so the linear filter at the screen's edges blends in nothing else.
void stagePicture(const uint8_t* palette, const uint8_t* pixels, uint8_t* staging);

// Opens "tundra.dat" in the current directory and loads its six pictures into
// textures (the same ones again on a later call). False, with no texture
// created, when the archive cannot be opened or is not a regular file (a
// pipe, a device, a folder).
// Needs a current OpenGL context.
bool loadPictures();

// The texture name of picture `picture` (0..5); 0, the default texture that
// holds no image and so draws untextured white, for any other number.
unsigned int pictureTexture(int picture);

// Draws the bound texture as one quad over the whole -4..4 by -3..3 view.
void drawPicture();
