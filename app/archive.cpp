#include "app/archive.h"

#include <cstring>

#include "platform/file.h"

namespace {

void readOrZero(std::FILE* archive, uint8_t* into, size_t bytes) {
    const size_t got = std::fread(into, 1, bytes, archive);
    std::memset(into + got, 0, bytes - got);
}

} // namespace

std::FILE* openArchive(const char* path, char* reason, size_t reasonSize) {
    return tundra::openRegularFile(path, reason, reasonSize);
}

void readPictureRecord(std::FILE* archive, uint8_t* palette, uint8_t* pixels) {
    uint8_t header[pictureHeaderBytes];
    readOrZero(archive, header, sizeof header);
    readOrZero(archive, palette, paletteBytes);
    readOrZero(archive, pixels, pixelBytes);
}
