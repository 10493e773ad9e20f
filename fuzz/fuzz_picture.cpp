// make-show's pictures: any bytes as a picture file, through what make-show
// does with one. Its metadata is read from the bytes, it is decoded (at
// most a megapixel, so that a unit stays quick; the bounds of what the
// file can hold are the decoders' own), fitted to 320 x 200 and cut to its
// palette (one input in four), then taken through the extract round trip:
// its record read back, written as a palette PNG and decoded again must
// give the same palette, indices and title. The last byte of the input
// chooses the fit, the dither, the background, whether a big picture may
// be read smaller and whether the picture is cut to its palette, so that
// a plain picture file is an input as it is.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/checks.h"
#include "tools/make-show/image/image.h"
#include "tools/make-show/image/metadata.h"
#include "tools/make-show/pack.h"

using tundra::fuzz::require;

namespace {

void checkDecoded(const tundra::DecodedImage& image, const tundra::DecodeSize& want) {
    require(image.width > 0 && image.height > 0, "a decoded picture has pixels");
    require(int64_t(image.width) * image.height <= want.maxPixels, "no more pixels than allowed");
    require(image.rgba.size() == size_t(image.width) * size_t(image.height) * 4, "4 bytes a pixel");
    if (image.indexed) {
        require(image.indices.size() == size_t(image.width) * size_t(image.height), "an index a pixel");
        require(image.paletteSize >= 1 && image.paletteSize <= 256, "1..256 palette entries");
    }
}

void roundTrip(const makeshow::PalettePicture& picture, const std::string& title) {
    const makeshow::ArchivePicture back = makeshow::pictureOf(makeshow::recordOf(title, picture));
    require(back.picture.palette == picture.palette && back.picture.indices == picture.indices,
            "a record reads back as the picture it was made of");
    std::vector<uint8_t> png;
    std::string error;
    require(tundra::encodeIndexedPng(makeshow::showWidth, makeshow::showHeight, back.picture.palette, 256,
                                     back.picture.indices.data(), back.title, &png, &error),
            "an extracted picture can be written");
    tundra::DecodedImage again;
    require(tundra::decodeImage(png.data(), png.size(), {}, &again, &error), "an extracted picture decodes");
    require(again.indexed && again.indices == back.picture.indices, "the extracted indices come back");
    for (int i = 0; i < 256; ++i)
        require(again.palette[size_t(i)] == back.picture.palette[size_t(i)],
                "the extracted palette comes back");
    require(again.title == back.title, "the extracted title comes back");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t choice = data[size - 1];
    const int orientation = tundra::jpegExifOrientation(data, size);
    require(orientation >= 1 && orientation <= 8, "an orientation is 1..8");
    (void)tundra::pngTitle(data, size);

    tundra::DecodeSize want;
    want.maxPixels = 1'000'000;
    // The reduced reading down to half the show's sides (make-show asks for
    // twice them), so that small pictures go that way too.
    if (choice & 1) want = {makeshow::showHeight / 2, makeshow::showWidth / 2, want.maxPixels};
    tundra::DecodedImage image;
    std::string error;
    if (!tundra::decodeImage(data, size, want, &image, &error)) {
        require(!error.empty(), "a refusal says why");
        return 0;
    }
    checkDecoded(image, want);

    makeshow::PackOptions options;
    options.fit = static_cast<makeshow::Fit>((choice >> 1) % 3);
    options.diffuse = (choice & 8) != 0;
    options.background = {uint8_t(choice * 37), uint8_t(choice * 101), uint8_t(choice ^ 0x5a)};
    // The quantiser costs most of a unit and sees the same 320 x 200 of any
    // picture: one input in four goes on to it and the round trip.
    if ((choice & 0x30) != 0) {
        const makeshow::FittedPicture fitted = makeshow::fitPicture(image, options.fit, options.background);
        require(fitted.pixels.size() == size_t(makeshow::showWidth) * makeshow::showHeight,
                "320 x 200 pixels");
        return 0;
    }
    const makeshow::PalettePicture picture = makeshow::preparePicture(image, options);
    require(picture.indices.size() == size_t(makeshow::showWidth) * makeshow::showHeight,
            "320 x 200 indices");
    roundTrip(picture, makeshow::defaultTitle("picture", image).substr(0, 53));
    return 0;
}
