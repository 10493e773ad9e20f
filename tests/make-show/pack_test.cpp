// How make-show turns a decoded picture into the show's 320 x 200 palette
// picture: fitting, transparency, kept palettes and colours, the quantiser,
// the size limit of the decoders, and archive records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "app/archive.h"
#include "tools/make-show/image/image.h"
#include "tools/make-show/pack.h"

using namespace makeshow;

namespace {

using PixelRule = std::function<std::array<uint8_t, 4>(int x, int y)>;

// Fills only the sides and the RGBA bytes, asking `rule` once per pixel, row by row from the top.
// The palette side of the image stays as DecodedImage sets it, unlike in indexedImage.
tundra::DecodedImage rgbaImage(int width, int height, const PixelRule& rule) {
    tundra::DecodedImage image;
    image.width = width;
    image.height = height;
    // The sides are widened before they are multiplied, so the product is formed in size_t and not
    // in int.
    image.rgba.resize(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto p = rule(x, y);
            std::memcpy(&image.rgba[(size_t(y) * size_t(width) + size_t(x)) * 4], p.data(), 4);
        }
    return image;
}

// Looks a show pixel up through the palette, so that a test states the colour seen and need not
// know which index the packer chose for it. Nothing is range-checked: x must lie below showWidth
// and y below showHeight.
Rgb8 shown(const PalettePicture& picture, int x, int y) {
    return picture.palette[picture.indices[size_t(y) * showWidth + size_t(x)]];
}

// `back` is none of the three band colours, so a background row cannot be taken for a part of the
// picture.
constexpr Rgb8 red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, back{17, 34, 51};

// 640 x 200: a red quarter, a green half, a blue quarter, left to right.
tundra::DecodedImage wideBands() {
    // The colours change at 160 and 480, both even, so halving across never mixes two of them: the
    // edges land exactly on show columns 80 and 240. At full size the middle 320 columns are
    // exactly the green half.
    return rgbaImage(640, 200, [](int x, int) -> std::array<uint8_t, 4> {
        if (x < 160) return {255, 0, 0, 255};
        if (x < 480) return {0, 255, 0, 255};
        return {0, 0, 255, 255};
    });
}

TEST(Fit, EachModeShowsTheWidePictureItsOwnWay) {
    struct Case {
        Fit fit;
        int x, y;
        Rgb8 expected;
    } cases[] = {
        // cover: the middle 320 columns, all green, over the whole height
        {Fit::cover, 0, 100, green},
        {Fit::cover, 319, 100, green},
        {Fit::cover, 160, 0, green},
        // contain: halved to 320 x 100 between two bands of background
        {Fit::contain, 0, 100, red},
        {Fit::contain, 319, 100, blue},
        {Fit::contain, 160, 100, green},
        {Fit::contain, 160, 10, back},
        {Fit::contain, 160, 190, back},
        {Fit::contain, 160, 50, green},
        {Fit::contain, 160, 149, green},
        // stretch: halved across only, no band
        {Fit::stretch, 0, 100, red},
        {Fit::stretch, 79, 0, red},
        {Fit::stretch, 80, 199, green},
        {Fit::stretch, 319, 10, blue},
    };
    for (const Case& c : cases) {
        // The three bands and the background are far fewer than 256 colours, so the comparison can
        // be exact, with no tolerance for a quantiser.
        const PalettePicture picture = preparePicture(wideBands(), {c.fit, back, true});
        EXPECT_EQ(shown(picture, c.x, c.y), c.expected)
            << "fit " << int(c.fit) << " at " << c.x << "," << c.y;
    }
}

TEST(Fit, ContainBandsAreExactlyTheBackgroundRows) {
    const PalettePicture picture = preparePicture(wideBands(), {Fit::contain, back, true});
    // The 640 x 200 picture becomes 320 x 100, which leaves (200 - 100) / 2 = 50 rows above it and
    // 50 below: the picture owns rows 50 to 149. Column 200 reads source column 400, inside the
    // green half, so within the picture it can't equal the background.
    for (int y = 0; y < showHeight; ++y) {
        const bool band = y < 50 || y >= 150;
        EXPECT_EQ(shown(picture, 200, y) == back, band) << "row " << y;
    }
}

TEST(Fit, DownscalingAveragesInLinearLight) {
    // Black and white columns one pixel wide, halved: each show pixel is
    // half white in light, which sRGB encodes as 188, not 128.
    const auto stripes = rgbaImage(640, 400, [](int x, int) -> std::array<uint8_t, 4> {
        // At 640 x 400 each show pixel covers exactly two columns and two rows, and so one black
        // and one white column, wherever it lies.
        const uint8_t v = x % 2 ? 255 : 0;
        return {v, v, v, 255};
    });
    // The fitted picture is checked before any palette is made, because the quantiser could move
    // the values. Half the light is 1.055 * 0.5^(1/2.4) - 0.055 = 0.735 in sRGB, times 255 is
    // 187.5; averaging the encoded values would give 127.5.
    const FittedPicture fitted = fitPicture(stripes, Fit::stretch, {0, 0, 0});
    // ASSERT stops at the first wrong pixel, where EXPECT could report all 64000.
    for (const Colour& c : fitted.pixels) {
        ASSERT_NEAR(c.r, 187.5f, 0.5f);
        ASSERT_NEAR(c.g, 187.5f, 0.5f);
    }
}

TEST(Alpha, TransparencyIsCompositedOverTheBackground) {
    struct Case {
        uint8_t alpha;
        Rgb8 colour, background;
        Rgb8 expected;
        // The rounding of alpha shows in the two half-transparent cases: 128 / 255 = 0.502 of the
        // light encodes as 188, while white seen through black leaves 127 / 255 = 0.498, which
        // encodes as 187.
        int tolerance; // 0 where the colours are kept exactly
    } cases[] = {
        {0, {255, 0, 0}, {17, 34, 51}, {17, 34, 51}, 0},
        {0, {255, 255, 255}, {0, 0, 0}, {0, 0, 0}, 0},
        {255, {10, 200, 30}, {255, 255, 255}, {10, 200, 30}, 0},
        // half of white's light over black: sRGB 188
        {128, {255, 255, 255}, {0, 0, 0}, {188, 188, 188}, 2},
        {128, {0, 0, 0}, {255, 255, 255}, {187, 187, 187}, 2},
    };
    for (const Case& c : cases) {
        // The picture already has the show's size and a single colour, so no scaling takes part
        // and one probe stands for the whole picture.
        const auto image = rgbaImage(320, 200, [&](int, int) -> std::array<uint8_t, 4> {
            return {c.colour[0], c.colour[1], c.colour[2], c.alpha};
        });
        const PalettePicture picture = preparePicture(image, {Fit::cover, c.background, true});
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(shown(picture, 100, 100)[size_t(k)], c.expected[size_t(k)], c.tolerance)
                << "alpha " << int(c.alpha) << " channel " << k;
    }
}

// Builds a picture that carries both forms, palette with indices and RGBA, in agreement.
// `paletteSize` must be 1 to 256: it is a divisor below, and an index has to fit a byte.
tundra::DecodedImage indexedImage(int width, int height, int paletteSize) {
    tundra::DecodedImage image;
    image.width = width;
    image.height = height;
    image.indexed = true;
    image.paletteSize = paletteSize;
    for (int i = 0; i < paletteSize; ++i)
        // Two entries of the same colour, which a remapping would merge.
        image.palette[size_t(i)] = {uint8_t(i * 7), uint8_t(i / 2 * 2), uint8_t(255 - i)};
    // The index pattern steps by 31, which shares no factor with 2, 16 or 256. At a width of 320
    // every row therefore uses each entry, and the i / 320 term shifts the pattern by one from row
    // to row.
    image.indices.resize(size_t(width) * size_t(height));
    for (size_t i = 0; i < image.indices.size(); ++i)
        image.indices[i] = uint8_t((i * 31 + i / 320) % size_t(paletteSize));
    // The RGBA form is derived from the palette and always opaque, so a decoder's expansion of the
    // same indices can be compared with it byte by byte.
    for (size_t i = 0; i < image.indices.size(); ++i) {
        const auto& c = image.palette[image.indices[i]];
        image.rgba.insert(image.rgba.end(), {c[0], c[1], c[2], 255});
    }
    return image;
}

TEST(Colours, AnIndexed320x200PictureKeepsItsPaletteAndIndices) {
    for (int paletteSize : {2, 16, 256}) {
        const auto image = indexedImage(320, 200, paletteSize);
        const PalettePicture picture = preparePicture(image, {Fit::contain, back, true});
        // Comparing the indices themselves, not the colours shown, also catches a palette that was
        // reordered or compacted.
        EXPECT_EQ(picture.indices, image.indices) << paletteSize << " entries";
        // The show's palette has 256 entries whatever the source had; those past `paletteSize`
        // must be black, not left over from elsewhere.
        for (int i = 0; i < 256; ++i)
            EXPECT_EQ(picture.palette[size_t(i)], i < paletteSize ? image.palette[size_t(i)] : Rgb8{})
                << "entry " << i;
    }
}

TEST(Colours, AFewColouredPictureOfAnotherSizeKeepsItsColours) {
    // 256 colours in 16 x 16 blocks on a 640 x 400 picture, halved.
    const auto image = rgbaImage(640, 400, [](int x, int y) -> std::array<uint8_t, 4> {
        // Blocks are 40 wide and 25 high, so x / 40 and y / 25 both run from 0 to 15 and n from 0
        // to 255. Red alone tells every block apart; blue wraps at 256.
        const int n = (y / 25) * 16 + x / 40;
        return {uint8_t(n), uint8_t(255 - n), uint8_t(n * 3), 255};
    });
    const PalettePicture picture = preparePicture(image, {Fit::stretch, back, true});
    for (int by = 0; by < 16; ++by)
        for (int bx = 0; bx < 16; ++bx) {
            // Halved, a block is 20 x 12.5, so some edges fall inside a show row: source rows 24
            // and 25 share row 12. The probe keeps to the inside of the block: for by = 1 it reads
            // row 12 + 6 = 18, made of source rows 36 and 37.
            const int n = by * 16 + bx;
            EXPECT_EQ(shown(picture, bx * 20 + 10, by * 25 / 2 + 6),
                      (Rgb8{uint8_t(n), uint8_t(255 - n), uint8_t(n * 3)}));
        }
}

// A smooth picture of many thousands of colours.
ShowCanvas photoLike() {
    // Red follows the column and green the row, from 0 to 255. Blue follows the diagonal and drops
    // from 255 back to 0 where x + y passes a multiple of 256, which adds hard edges to the smooth
    // ramps. The values stay unrounded.
    ShowCanvas canvas(size_t(showWidth) * showHeight);
    for (int y = 0; y < showHeight; ++y)
        for (int x = 0; x < showWidth; ++x)
            canvas[size_t(y) * showWidth + size_t(x)] = {float(x) * 255 / 319, float(y) * 255 / 199,
                                                         float((x + y) % 256)};
    return canvas;
}

// The peak signal-to-noise ratio in decibels, over all pixels and all three channels. Each pixel
// is compared by itself, so the grain that diffusion adds counts as error even where the eye would
// average it away.
double psnr(const ShowCanvas& canvas, const PalettePicture& picture) {
    double squares = 0;
    for (size_t i = 0; i < canvas.size(); ++i) {
        const Rgb8& c = picture.palette[picture.indices[i]];
        const double d[3] = {canvas[i].r - c[0], canvas[i].g - c[1], canvas[i].b - c[2]};
        squares += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    }
    return 10 * std::log10(255.0 * 255.0 / (squares / (3.0 * double(canvas.size()))));
}

TEST(Quantizer, ManyColoursComeCloseWithEitherMapping) {
    const ShowCanvas canvas = photoLike();
    for (bool diffuse : {true, false}) {
        const PalettePicture picture = quantizePicture(canvas, diffuse);
        // 30 dB means a mean square error of 65025 / 1000 = 65, about 8 levels per channel.
        EXPECT_GT(psnr(canvas, picture), 30.0) << "diffusion " << diffuse;
        EXPECT_EQ(quantizePicture(canvas, diffuse).indices, picture.indices) << "the same twice";
    }
    // Without this, a quantiser that ignores the flag would pass both rounds above.
    EXPECT_NE(quantizePicture(canvas, true).indices, quantizePicture(canvas, false).indices);
}

// The CRC of a PNG chunk's type and data, from `start` to the end.
void appendCrc(std::vector<uint8_t>& file, size_t start) {
    // The bitwise form of the CRC-32 that PNG uses, lowest bit first, with all bits inverted
    // before and after. The loop must finish before the result is appended, or the CRC would cover
    // its own bytes.
    uint32_t crc = 0xffffffff;
    for (size_t i = start; i < file.size(); ++i) {
        crc ^= file[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? 0xedb88320 ^ (crc >> 1) : crc >> 1;
    }
    crc ^= 0xffffffff;
    for (int shift = 24; shift >= 0; shift -= 8)
        file.push_back(uint8_t(crc >> shift));
}

// A PNG signature and an IHDR chunk declaring `width` x `height`.
std::vector<uint8_t> pngHeader(uint32_t width, uint32_t height) {
    // The signature takes 8 bytes and the chunk length (13) the next 4, so the chunk type starts
    // at offset 12.
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                 0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    for (uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            file.push_back(uint8_t(v >> shift));
    // 8 bits per channel, colour type 2 (RGB), then the standard compression and filter methods
    // and no interlacing.
    file.insert(file.end(), {8, 2, 0, 0, 0});
    // A chunk's CRC leaves out its length, hence 12 and not 8. It has to be right, or a decoder
    // could refuse the file for its checksum before the sides matter.
    appendCrc(file, 12);
    // The pixels would follow in IDAT chunks; an empty one is enough here.
    file.insert(file.end(), {0, 0, 0, 0, 'I', 'D', 'A', 'T'});
    // The chunk has no data, so its CRC covers just the four letters of its type. The file ends at
    // 33 + 12 = 45 bytes, the number an error message below quotes.
    appendCrc(file, file.size() - 4);
    return file;
}

// A 14-byte file header and a 40-byte info header with no pixels after them. A negative height,
// which means rows stored top first, goes through uint32_t as two's complement.
std::vector<uint8_t> bmpHeader(int32_t width, int32_t height) {
    std::vector<uint8_t> file(54, 0);
    file[0] = 'B', file[1] = 'M';
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    // Little-endian fields: file size, offset of the pixels, size of the info header, width and
    // height.
    put(2, 54), put(10, 54), put(14, 40), put(18, uint32_t(width)), put(22, uint32_t(height));
    // One colour plane, 24 bits per pixel. The high bytes of both 16-bit fields stay 0.
    file[26] = 1, file[28] = 24;
    return file;
}

TEST(Decoders, AbsurdSizesAreRefusedBeforeThePixelsAreAllocated) {
    // The signature and the 7-byte screen descriptor alone, with both sides at the 16-bit maximum.
    const std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 0xff, 0xff, 0xff, 0xff, 0, 0, 0};
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    } cases[] = {
        {"PNG of 100000 x 100000", pngHeader(100000, 100000)},
        {"PNG of 10001 x 10000", pngHeader(10001, 10000)},
        {"PNG of 2^32 - 1 x 2^32 - 1 (a product beyond 64 bits)", pngHeader(0xffffffff, 0xffffffff)},
        {"BMP of 100000 x 100000", bmpHeader(100000, 100000)},
        {"BMP of 100000 x -100000 (rows top first)", bmpHeader(100000, -100000)},
        {"GIF of 65535 x 65535", gif},
    };
    for (const Case& c : cases) {
        tundra::DecodedImage image;
        std::string error;
        EXPECT_FALSE(tundra::decodeImage(c.file.data(), c.file.size(), {}, &image, &error)) << c.what;
        // None of these files holds any pixels, so a decoder could also refuse them as cut short.
        // Asking for the limit in the message shows that the size was the reason. 10001 x 10000 is
        // the close case: 100010000 pixels, just above 100 million.
        EXPECT_NE(error.find("100 megapixels"), std::string::npos) << c.what << ": " << error;
    }
}

std::vector<uint8_t> cutTo(std::vector<uint8_t> file, size_t size) {
    file.resize(size);
    return file;
}

// A 64-byte-long 8-bit run-length BMP header of `width` x `height` and
// `codes` after it.
std::vector<uint8_t> rleBmp(int32_t width, int32_t height, const std::vector<uint8_t>& codes) {
    // The 54 header bytes and two 4-byte palette entries, black and white, put the first code at
    // 62. The two-byte code {0, 1} alone thus makes a file of 64 bytes.
    std::vector<uint8_t> file = bmpHeader(width, height);
    file[10] = 62, file[28] = 8, file[30] = 1, file[46] = 2; // pixels at 62, 8 bits, RLE8, two colours
    file.insert(file.end(), {0, 0, 0, 0, 255, 255, 255, 0});
    file.insert(file.end(), codes.begin(), codes.end());
    return file;
}

// The bound of what a file can hold comes from what its coding can do at
// best: a header with (next to) nothing after it is refused, the most
// compressed real files pass.
TEST(Decoders, PicturesBiggerThanTheirFilesCanHoldAreRefused) {
    // The first three stay below 100 megapixels (4000 x 4000 is 16 million), so it isn't that
    // limit that refuses them. The last one declares more, but is cut between the two bytes of its
    // bits per pixel, at 28 and 29, and must be refused for that.
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        const char* error;
    } refused[] = {
        {"a PNG header of 4000 x 4000", pngHeader(4000, 4000),
         "damaged PNG: it declares 4000 x 4000 pixels, more than its 45 bytes can hold"},
        {"an RLE8 BMP of 10000000 x 1 that ends at once", rleBmp(10000000, 1, {0, 1}),
         "damaged BMP: it declares 10000000 x 1 pixels, more than its 64 bytes can hold"},
        {"a BMP whose rows are cut", bmpHeader(640, 400), "damaged BMP: the file ends inside the picture"},
        // A fuzzer's find: a header cut before its bits per pixel, whose sides SDL would read all the same.
        {"a BMP cut inside its header", cutTo(bmpHeader(16777217, 116), 29),
         "damaged BMP: the file ends inside its header"},
    };
    for (const Case& c : refused) {
        tundra::DecodedImage image;
        std::string error;
        EXPECT_FALSE(tundra::decodeImage(c.file.data(), c.file.size(), {}, &image, &error)) << c.what;
        // The whole message is compared, since each case has its own reason and a refusal for
        // another one would hide a lost check.
        EXPECT_EQ(error, c.error) << c.what;
    }
    // 16 million bytes of rows in a few kilobytes, and 2550 pixels in runs of 255.
    std::array<std::array<uint8_t, 3>, 256> palette{};
    // The same sides as the PNG header refused above, this time with real data behind them: the
    // bound must tell the two apart by the size of the file.
    const std::vector<uint8_t> zeros(size_t(4000) * 4000, 0);
    std::vector<uint8_t> png;
    std::string error;
    ASSERT_TRUE(tundra::encodeIndexedPng(4000, 4000, palette, 2, zeros.data(), "", &png, &error)) << error;
    std::vector<uint8_t> runs;
    // Each pair is a run: 255 pixels of colour 1. Ten of them fill the 2550 pixels from 20 bytes.
    for (int i = 0; i < 10; ++i)
        runs.insert(runs.end(), {255, 1});
    // End of line, then end of bitmap.
    runs.insert(runs.end(), {0, 0, 0, 1});
    const std::vector<uint8_t> bmp = rleBmp(2550, 1, runs);
    // The cast gives both pointers one type, which the braced list needs: `png` isn't const and
    // `bmp` is.
    for (const std::vector<uint8_t>* file : {static_cast<const std::vector<uint8_t>*>(&png), &bmp}) {
        tundra::DecodedImage image;
        EXPECT_TRUE(tundra::decodeImage(file->data(), file->size(), {}, &image, &error))
            << file->size() << " bytes: " << error;
    }
}

TEST(Decoders, DamagedAndUnknownFilesGetAReason) {
    // 320 x 200 is a modest size, so here it is the empty IDAT chunk that has to be noticed. The
    // text matches no picture signature at all.
    const std::vector<uint8_t> truncated = pngHeader(320, 200); // no pixel data
    const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
    for (const std::vector<uint8_t>* file : {&truncated, &text}) {
        tundra::DecodedImage image;
        std::string error;
        EXPECT_FALSE(tundra::decodeImage(file->data(), file->size(), {}, &image, &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(Decoders, APalettePngComesBackWithItsPaletteIndicesAndTitle) {
    const auto image = indexedImage(320, 200, 256);
    std::vector<uint8_t> png;
    std::string error;
    ASSERT_TRUE(tundra::encodeIndexedPng(320, 200, image.palette, 256, image.indices.data(), "Fjord at dusk",
                                         &png, &error))
        << error;
    tundra::DecodedImage decoded;
    ASSERT_TRUE(tundra::decodeImage(png.data(), png.size(), {}, &decoded, &error)) << error;
    // Besides the palette form, the decoder must deliver the RGBA form expanded from it, with
    // every pixel opaque.
    EXPECT_TRUE(decoded.indexed);
    EXPECT_EQ(decoded.paletteSize, 256);
    EXPECT_EQ(decoded.palette, image.palette);
    EXPECT_EQ(decoded.indices, image.indices);
    EXPECT_EQ(decoded.rgba, image.rgba);
    EXPECT_EQ(decoded.title, "Fjord at dusk");
}

TEST(Records, TitlePaletteAndRowsBottomFirst) {
    PalettePicture picture;
    picture.palette[1] = {1, 2, 3};
    picture.palette[255] = {4, 5, 6};
    picture.indices.assign(size_t(showWidth) * showHeight, 0);
    // The top and bottom rows get different indices and all between stay 0, so a record stored the
    // wrong way up can't pass.
    std::fill_n(picture.indices.begin(), showWidth, 1);                      // top row
    std::fill_n(picture.indices.end() - showWidth, showWidth, uint8_t(255)); // bottom row
    // A byte already in the archive shows that appendRecord adds at the end; the record then
    // starts at offset 1.
    std::vector<uint8_t> archive = {9};
    // Longer than the title field: 53 characters are kept and a zero byte ends them.
    const std::string longTitle(80, 'x');
    const PictureRecord made = recordOf(longTitle, picture);
    appendRecord(archive, made);
    // An ASSERT, because everything below reads through bare pointers and would run past a shorter
    // archive.
    ASSERT_EQ(archive.size(), 1 + pictureRecordBytes);
    const uint8_t* record = archive.data() + 1;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record), 53), std::string(53, 'x'));
    EXPECT_EQ(record[53], 0);
    const uint8_t* palette = record + pictureHeaderBytes;
    // Palette entries take four bytes, the colour and a zero, so entry 1 lies at 4 to 7 and entry
    // 255 at 1020 to 1023.
    EXPECT_EQ(std::vector<uint8_t>(palette + 4, palette + 8), (std::vector<uint8_t>{1, 2, 3, 0}));
    EXPECT_EQ(std::vector<uint8_t>(palette + 1020, palette + 1024), (std::vector<uint8_t>{4, 5, 6, 0}));
    const uint8_t* pixels = palette + paletteBytes;
    EXPECT_EQ(pixels[0], 255);            // stored first: the bottom row
    EXPECT_EQ(pixels[pixelBytes - 1], 1); // stored last: the top row
    EXPECT_EQ(pixels[pictureWidth * 100], 0);
    // Read back, it is the same picture.
    const ArchivePicture back = pictureOf(made);
    // The title comes back cut, as the record holds no more of it; the palette and the rows,
    // turned top first again, come back whole.
    EXPECT_EQ(back.title, std::string(53, 'x'));
    EXPECT_EQ(back.picture.palette, picture.palette);
    EXPECT_EQ(back.picture.indices, picture.indices);
}

} // namespace
