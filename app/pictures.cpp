#include "app/pictures.h"

#include <GL/gl.h>

#include <cstring>

namespace {

GLuint pictureTextures[pictureCount];

// Working buffers, reused for every picture.
PictureRecord recordBuffer;
uint8_t stagingBuffer[stagingBytes];

void copyTexel(uint8_t* staging, size_t to, size_t from) {
    std::memcpy(staging + 3 * to, staging + 3 * from, 3);
}

} // namespace

void stagePicture(const uint8_t* palette, const uint8_t* pixels, uint8_t* staging) {
    constexpr size_t runBytes = 3 * textureRunTexels;
    for (int y = 0; y < pictureHeight; ++y) {
        for (int x = 0; x < pictureWidth; ++x) {
            const uint8_t* colour = palette + 4 * pixels[y * pictureWidth + x];
            uint8_t* texel = staging + 3 * y + runBytes * x;
            texel[0] = colour[0];
            texel[1] = colour[1];
            texel[2] = colour[2];
        }
    }
    // Padding along s: rows 200..227 repeat the top row, 228..255 the bottom row.
    constexpr int sMiddle = pictureHeight + (textureRunTexels - pictureHeight) / 2;
    for (int x = 0; x < pictureWidth; ++x) {
        const size_t run = static_cast<size_t>(x) * textureRunTexels;
        for (int s = pictureHeight; s < textureRunTexels; ++s)
            copyTexel(staging, run + s, run + (s < sMiddle ? pictureHeight - 1 : 0));
    }
    // Padding along t: runs 320..415 repeat the last column, 416..511 the first.
    constexpr int tMiddle = pictureWidth + (textureRuns - pictureWidth) / 2;
    for (int t = pictureWidth; t < textureRuns; ++t) {
        const int from = t < tMiddle ? pictureWidth - 1 : 0;
        std::memcpy(staging + runBytes * t, staging + runBytes * from, runBytes);
    }
}

bool loadPictures() {
    std::FILE* archive = openArchive(showArchiveName, nullptr, 0);
    if (!archive) return false;
    // A page that shows one show after another loads into the same textures.
    if (pictureTextures[0] == 0) glGenTextures(pictureCount, pictureTextures);
    for (int i = 0; i < pictureCount; ++i) {
        readPictureRecord(archive, &recordBuffer);
        stagePicture(recordBuffer.palette, recordBuffer.pixels, stagingBuffer);
        glBindTexture(GL_TEXTURE_2D, pictureTextures[i]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, textureRunTexels, textureRuns, 0, GL_RGB, GL_UNSIGNED_BYTE,
                     stagingBuffer);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    std::fclose(archive);
    return true;
}

unsigned int pictureTexture(int picture) {
    // The slide schedule also names picture 6, which the archive does not hold.
    if (picture < 0 || picture >= pictureCount) return 0;
    return pictureTextures[picture];
}

void drawPicture() {
    // s runs up the screen, t to the right: the first stored row lies along
    // the bottom edge, the first column along the left edge.
    glBegin(GL_QUADS);
    glTexCoord2f(textureTopS, 0.0f);
    glVertex2f(-4.0f, 3.0f);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(-4.0f, -3.0f);
    glTexCoord2f(0.0f, textureRightT);
    glVertex2f(4.0f, -3.0f);
    glTexCoord2f(textureTopS, textureRightT);
    glVertex2f(4.0f, 3.0f);
    glEnd();
}
