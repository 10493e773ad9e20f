// make-pictures: writes a picture archive for the show.
//
//   make-pictures OUT.dat            the six pictures of the built-in demo show
//   make-pictures --fixture OUT.dat  six test cards for the end-to-end tests:
//                                    each picture is four flat quarters whose
//                                    colours differ from corner to corner and
//                                    from picture to picture
//
// The archive is six records of a 54-byte header, a 1024-byte palette (red,
// green, blue, unused) and 320 x 200 index bytes stored bottom row first.
#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/pictures/canvas.h"

namespace {

// Renames `from` over `to`. Windows' rename refuses a target that exists.
bool replaceFile(const char* from, const char* to) {
#ifdef _WIN32
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return std::rename(from, to) == 0;
#endif
}

constexpr size_t headerBytes = 54;
constexpr size_t recordBytes = headerBytes + 1024 + 64000;

// Appends one record; `picture` has row 0 at the top.
void appendRecord(std::vector<uint8_t>& archive, const char* title, const IndexedPicture& picture,
                  uint8_t unusedPaletteByte) {
    const size_t start = archive.size();
    archive.resize(start + recordBytes, 0);
    uint8_t* record = archive.data() + start;
    // The header is never read by the show; it carries the picture's title.
    std::strncpy(reinterpret_cast<char*>(record), title, headerBytes - 1);
    uint8_t* palette = record + headerBytes;
    for (int i = 0; i < 256; ++i) {
        std::memcpy(palette + 4 * i, picture.palette[size_t(i)].data(), 3);
        palette[4 * i + 3] = unusedPaletteByte;
    }
    uint8_t* pixels = palette + 1024;
    for (int row = 0; row < canvasHeight; ++row) {
        const int storedRow = canvasHeight - 1 - row;
        std::memcpy(pixels + storedRow * canvasWidth, picture.pixels.data() + row * canvasWidth, canvasWidth);
    }
}

// Test card colours: picture p, corner c (0 top left, 1 top right, 2 bottom
// left, 3 bottom right) takes the (4p + c + 1)-th of the 26 colours whose
// channels are each 0, 128 or 255, black left out.
void fixtureColour(int picture, int corner, uint8_t* rgb) {
    const int n = 4 * picture + corner + 1;
    const uint8_t level[3] = {0, 128, 255};
    rgb[0] = level[n / 9];
    rgb[1] = level[(n / 3) % 3];
    rgb[2] = level[n % 3];
}

IndexedPicture fixturePicture(int picture) {
    // Corner quarters use palette entries 255, 1, 0 and 254 so both ends of
    // the palette are exercised; every other entry is a mid grey.
    const uint8_t entry[4] = {255, 1, 0, 254};
    IndexedPicture card{};
    for (auto& colour : card.palette)
        colour = {100, 100, 100};
    for (int corner = 0; corner < 4; ++corner)
        fixtureColour(picture, corner, card.palette[entry[corner]].data());
    card.pixels.resize(size_t(canvasWidth) * canvasHeight);
    for (int y = 0; y < canvasHeight; ++y)
        for (int x = 0; x < canvasWidth; ++x) {
            const int corner = (y < canvasHeight / 2 ? 0 : 2) + (x < canvasWidth / 2 ? 0 : 1);
            card.pixels[size_t(y * canvasWidth + x)] = entry[corner];
        }
    return card;
}

} // namespace

int main(int argc, char** argv) {
    const bool fixture = argc == 3 && std::string(argv[1]) == "--fixture";
    if (!(argc == 2 && argv[1][0] != '-') && !fixture) {
        std::fprintf(stderr, "usage: make-pictures [--fixture] OUT.dat\n");
        return 2;
    }
    const char* outName = argv[argc - 1];

    std::vector<uint8_t> archive;
    for (int i = 0; i < 6; ++i) {
        if (fixture) {
            char title[32];
            std::snprintf(title, sizeof title, "test card %d", i);
            // A non-zero unused byte, which must not change any colour.
            appendRecord(archive, title, fixturePicture(i), 0xA5);
        } else {
            appendRecord(archive, sceneName(i), quantize(renderScene(i)), 0);
        }
    }

    // Written next to the target and renamed over it, so a failed run never
    // leaves half an archive behind.
    const std::string partName = std::string(outName) + ".part";
    std::FILE* out = std::fopen(partName.c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "make-pictures: cannot create %s\n", partName.c_str());
        return 1;
    }
    const bool written = std::fwrite(archive.data(), 1, archive.size(), out) == archive.size();
    if (std::fclose(out) != 0 || !written || !replaceFile(partName.c_str(), outName)) {
        std::fprintf(stderr, "make-pictures: cannot write %s\n", outName);
        std::remove(partName.c_str());
        return 1;
    }
    return 0;
}
