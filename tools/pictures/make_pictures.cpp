// make-pictures: writes a picture archive for the show.
//
//   make-pictures OUT.dat            the six pictures of the built-in demo show
//   make-pictures --fixture OUT.dat  six test cards for the end-to-end tests:
//                                    each picture is four flat quarters whose
//                                    colours differ from corner to corner and
//                                    from picture to picture
//
// The records are the archive's (app/archive.h), the demo pictures cut to
// 256 colours by make-show's quantiser.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/archive.h"
#include "tools/cli/cli.h"
#include "tools/cli/output_file.h"
#include "tools/make-show/picture_record.h"
#include "tools/pictures/canvas.h"

namespace {

// A scene cut down to its own 256 colours by make-show's quantiser, with
// its error diffusion.
PictureRecord sceneRecord(int scene) {
    const Canvas canvas = renderScene(scene);
    makeshow::ShowCanvas encoded(canvas.size());
    for (size_t i = 0; i < canvas.size(); ++i)
        encoded[i] = {clamp01(canvas[i].r) * 255, clamp01(canvas[i].g) * 255, clamp01(canvas[i].b) * 255};
    return makeshow::recordOf(sceneName(scene), makeshow::quantizePicture(encoded, true));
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

PictureRecord fixtureRecord(int picture) {
    char title[32];
    std::snprintf(title, sizeof title, "test card %d", picture);
    // A non-zero unused byte, which must not change any colour.
    PictureRecord card = emptyRecord(title, 0xA5);
    // Corner quarters use palette entries 255, 1, 0 and 254 so both ends of
    // the palette are exercised; every other entry is a mid grey.
    const uint8_t entry[4] = {255, 1, 0, 254};
    const uint8_t grey[3] = {100, 100, 100};
    for (int i = 0; i < 256; ++i)
        setPaletteColour(&card, i, grey);
    for (int corner = 0; corner < 4; ++corner) {
        uint8_t colour[3];
        fixtureColour(picture, corner, colour);
        setPaletteColour(&card, entry[corner], colour);
    }
    for (int y = 0; y < pictureHeight; ++y) {
        uint8_t* row = pictureRow(&card, y);
        for (int x = 0; x < pictureWidth; ++x)
            row[x] = entry[(y < pictureHeight / 2 ? 0 : 2) + (x < pictureWidth / 2 ? 0 : 1)];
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
    cli::reportWriteFailures();
    cli::catchInterrupts();
    cli::endInterruptsAtOnce(std::string("make-pictures: interrupted; ") + cli::printable(outName) +
                             " is as it was");

    std::vector<uint8_t> archive;
    for (int i = 0; i < pictureCount; ++i)
        appendRecord(archive, fixture ? fixtureRecord(i) : sceneRecord(i));

    std::string error;
    if (!writeOutputFile(outName, archive.data(), archive.size(), &error)) {
        std::fprintf(stderr, "make-pictures: cannot write %s: %s\n", cli::printable(outName).c_str(),
                     error.c_str());
        return 1;
    }
    return 0;
}
