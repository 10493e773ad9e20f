// The picture archive: reading records and the record -> staging conversion,
// both without OpenGL.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/pictures.h"

namespace {

using Palette = std::array<uint8_t, paletteBytes>;
using Pixels = std::vector<uint8_t>;
using Staging = std::vector<uint8_t>;

// Entry i is (i, 255 - i, i xor 0x5A), byte 3 = `unused`.
Palette rampPalette(uint8_t unused = 0) {
    Palette palette{};
    for (int i = 0; i < 256; ++i) {
        palette[size_t(4 * i)] = uint8_t(i);
        palette[size_t(4 * i + 1)] = uint8_t(255 - i);
        palette[size_t(4 * i + 2)] = uint8_t(i ^ 0x5A);
        palette[size_t(4 * i + 3)] = unused;
    }
    return palette;
}

std::array<uint8_t, 3> texel(const Staging& staging, int s, int t) {
    const size_t at = 3 * size_t(s) + 3 * textureRunTexels * size_t(t);
    return {staging[at], staging[at + 1], staging[at + 2]};
}

std::array<uint8_t, 3> entry(const Palette& palette, int index) {
    return {palette[size_t(4 * index)], palette[size_t(4 * index + 1)], palette[size_t(4 * index + 2)]};
}

Staging stage(const Palette& palette, const Pixels& pixels) {
    Staging staging(stagingBytes, 0xEE);
    stagePicture(palette.data(), pixels.data(), staging.data());
    return staging;
}

TEST(StagePicture, TextureCoordinatesCoverExactlyThePicture) {
    EXPECT_EQ(textureTopS * textureRunTexels, float(pictureHeight));
    EXPECT_EQ(textureRightT * textureRuns, float(pictureWidth));
    EXPECT_EQ(stagingBytes, 393216u);
    EXPECT_EQ(pictureRecordBytes, 65078u);
}

// Stored row y lands at s = y (up the screen from the bottom edge), column x
// at t = x (from the left edge): byte 3y + 768x.
TEST(StagePicture, StoredRowGoesUpAndColumnGoesRight) {
    struct Case {
        int row, column;
    };
    const Case cases[] = {{0, 0}, {0, 319}, {199, 0}, {199, 319}, {57, 123}, {1, 0}, {0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " column " << c.column);
        Pixels pixels(pixelBytes, 0);
        pixels[size_t(c.row * pictureWidth + c.column)] = 77;
        const Palette palette = rampPalette();
        const Staging staging = stage(palette, pixels);
        EXPECT_EQ(texel(staging, c.row, c.column), entry(palette, 77));
        EXPECT_EQ(staging[size_t(3 * c.row + 768 * c.column)], 77);
        // Its transposed place holds the background, unless it is the same place.
        if (c.row != c.column && c.column < pictureHeight) {
            EXPECT_EQ(texel(staging, c.column, c.row), entry(palette, 0));
        }
    }
}

TEST(StagePicture, EveryPixelLandsAtItsOwnTexel) {
    Pixels pixels(pixelBytes);
    for (int y = 0; y < pictureHeight; ++y)
        for (int x = 0; x < pictureWidth; ++x)
            pixels[size_t(y * pictureWidth + x)] = uint8_t(x * 7 + y * 13);
    const Palette palette = rampPalette();
    const Staging staging = stage(palette, pixels);
    int wrong = 0;
    for (int y = 0; y < pictureHeight; ++y)
        for (int x = 0; x < pictureWidth; ++x)
            if (texel(staging, y, x) != entry(palette, uint8_t(x * 7 + y * 13))) ++wrong;
    EXPECT_EQ(wrong, 0);
}

TEST(StagePicture, PaletteByteThreeHasNoEffect) {
    Pixels pixels(pixelBytes);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 31);
    EXPECT_EQ(stage(rampPalette(0x00), pixels), stage(rampPalette(0xFF), pixels));
    EXPECT_EQ(stage(rampPalette(0x00), pixels), stage(rampPalette(0x5A), pixels));
}

TEST(StagePicture, IndexTwoFiftyFiveTakesTheLastEntry) {
    Palette palette{};
    palette[1020] = 11;
    palette[1021] = 22;
    palette[1022] = 33;
    palette[1023] = 44;
    const Staging staging = stage(palette, Pixels(pixelBytes, 255));
    for (int t : {0, 160, 319})
        for (int s : {0, 100, 199})
            EXPECT_EQ(texel(staging, s, t), (std::array<uint8_t, 3>{11, 22, 33}));
}

// The texels no pixel fills repeat the picture's nearest edge, counting the
// wrap-around of the texture: the linear filter at the screen's edges then
// blends only the picture's own edge colours.
TEST(StagePicture, UnfilledTexelsRepeatTheNearestEdge) {
    Pixels pixels(pixelBytes, 0);
    for (int x = 0; x < pictureWidth; ++x) {
        pixels[size_t(x)] = 1;                                      // bottom row
        pixels[size_t((pictureHeight - 1) * pictureWidth + x)] = 2; // top row
    }
    for (int y = 1; y < pictureHeight - 1; ++y) {
        pixels[size_t(y * pictureWidth)] = 3;                    // left column
        pixels[size_t(y * pictureWidth + pictureWidth - 1)] = 4; // right column
    }
    const Palette palette = rampPalette();
    const Staging staging = stage(palette, pixels);
    for (int t : {0, 5, 319}) {
        EXPECT_EQ(texel(staging, 200, t), texel(staging, 199, t));
        EXPECT_EQ(texel(staging, 227, t), texel(staging, 199, t));
        EXPECT_EQ(texel(staging, 228, t), texel(staging, 0, t));
        EXPECT_EQ(texel(staging, 255, t), texel(staging, 0, t));
    }
    for (int s : {0, 50, 199, 255}) {
        EXPECT_EQ(texel(staging, s, 320), texel(staging, s, 319));
        EXPECT_EQ(texel(staging, s, 415), texel(staging, s, 319));
        EXPECT_EQ(texel(staging, s, 416), texel(staging, s, 0));
        EXPECT_EQ(texel(staging, s, 511), texel(staging, s, 0));
    }
    EXPECT_EQ(texel(staging, 100, 415), entry(palette, 4));
    EXPECT_EQ(texel(staging, 100, 416), entry(palette, 3));
}

// An archive of `bytes` bytes whose every byte is (offset * 5 + 1) & 255, so
// no byte of it is zero at offsets where that matters and each is known.
std::FILE* archiveOf(size_t bytes) {
    std::FILE* file = std::tmpfile();
    for (size_t i = 0; i < bytes; ++i)
        std::fputc(int((i * 5 + 1) & 255), file);
    std::rewind(file);
    return file;
}

uint8_t archiveByte(size_t offset) {
    return uint8_t((offset * 5 + 1) & 255);
}

// Records are read back to back; bytes past the end of the file count as zero,
// even where the record held something before, and the count of bytes the
// file held is returned.
TEST(ReadPictureRecord, ReadsRecordsBackToBackAndZeroesWhatIsMissing) {
    const size_t full = 6 * pictureRecordBytes;
    const size_t lengths[] = {full,
                              full + 1000,
                              full - 1,
                              2 * pictureRecordBytes + 54 + 500,
                              3 * pictureRecordBytes + 54 + 1024 + 70,
                              10,
                              0};
    for (size_t length : lengths) {
        SCOPED_TRACE(testing::Message() << "archive of " << length << " bytes");
        std::FILE* file = archiveOf(length);
        ASSERT_NE(file, nullptr);
        auto record = std::make_unique<PictureRecord>();
        for (int n = 0; n < pictureCount; ++n) {
            std::memset(record.get(), 0xCC, sizeof *record);
            const size_t present = readPictureRecord(file, record.get());
            const size_t start = size_t(n) * pictureRecordBytes;
            EXPECT_EQ(present, length > start ? std::min(length - start, pictureRecordBytes) : 0);
            const auto* bytes = reinterpret_cast<const uint8_t*>(record.get());
            int wrong = 0;
            for (size_t i = 0; i < pictureRecordBytes; ++i)
                if (bytes[i] != (start + i < length ? archiveByte(start + i) : 0)) ++wrong;
            EXPECT_EQ(wrong, 0) << "record " << n;
        }
        std::fclose(file);
    }
}

// A record that is missing altogether shows as black: palette entry 0 is black.
TEST(ReadPictureRecord, MissingRecordStagesBlack) {
    std::FILE* file = archiveOf(pictureRecordBytes);
    ASSERT_NE(file, nullptr);
    auto record = std::make_unique<PictureRecord>();
    readPictureRecord(file, record.get());
    EXPECT_EQ(readPictureRecord(file, record.get()), 0u);
    std::fclose(file);
    Staging staging(stagingBytes, 0xEE);
    stagePicture(record->palette, record->pixels, staging.data());
    EXPECT_EQ(staging, Staging(stagingBytes, 0));
}

// A title longer than the header is cut between two UTF-8 characters,
// never inside one; a title that fits is kept whole.
TEST(PictureRecord, ALongTitleIsCutBetweenCharacters) {
    const struct {
        std::string title, kept;
    } cases[] = {
        {std::string(52, 'a') + "\xc3\xa9", std::string(52, 'a')},              // é across byte 53
        {std::string(51, 'a') + "\xc3\xa9", std::string(51, 'a') + "\xc3\xa9"}, // é ends at byte 53
        {std::string(51, 'a') + "\xe2\x98\x83", std::string(51, 'a')},          // ☃: 3 bytes from 52
        {std::string(50, 'a') + "\xf0\x9f\x8c\xb2", std::string(50, 'a')},      // 4 bytes from 51
        {std::string(49, 'a') + "\xf0\x9f\x8c\xb2x", std::string(49, 'a') + "\xf0\x9f\x8c\xb2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(recordTitle(emptyRecord(c.title)), c.kept) << c.title.size() << " bytes";
}

// What the tools write, the show reads back: the title, the palette with
// its unused bytes, the rows counted from the top stored bottom row first.
TEST(PictureRecord, WrittenAndReadBackByTheSameLayout) {
    PictureRecord record = emptyRecord(std::string(60, 'x'), 0xA5);
    EXPECT_EQ(recordTitle(record), std::string(53, 'x'));
    EXPECT_EQ(record.header[53], 0);
    const uint8_t colour[3] = {10, 20, 30};
    setPaletteColour(&record, 255, colour);
    EXPECT_EQ(record.palette[1020], 10);
    EXPECT_EQ(record.palette[1022], 30);
    EXPECT_EQ(record.palette[1023], 0xA5);
    EXPECT_EQ(record.palette[3], 0xA5);
    pictureRow(&record, 0)[5] = 255; // the top row: stored last
    EXPECT_EQ(record.pixels[199 * 320 + 5], 255);
    std::vector<uint8_t> rgb(3 * pixelBytes);
    pictureToRgb(record, rgb.data());
    EXPECT_EQ(rgb[3 * 5], 10);
    EXPECT_EQ(rgb[3 * 5 + 2], 30);
    EXPECT_EQ(rgb[3 * 320], 0);
    std::vector<uint8_t> archive;
    appendRecord(archive, record);
    ASSERT_EQ(archive.size(), pictureRecordBytes);
    EXPECT_EQ(std::memcmp(archive.data(), &record, pictureRecordBytes), 0);
}

TEST(PictureTexture, NumbersOutsideTheArchiveUseTheEmptyTexture) {
    // The slide schedule names picture 6: it must give texture name 0, not
    // read past the six names (the sanitizer build catches such a read).
    EXPECT_EQ(pictureTexture(6), 0u);
    EXPECT_EQ(pictureTexture(-1), 0u);
    EXPECT_EQ(pictureTexture(255), 0u);
}

} // namespace
