// A JPEG's EXIF orientation and a PNG's title read from the bytes, and a
// title written into a PNG: the well-formed files, and files that end or
// point outside themselves, which give the plain answer instead.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/make-show/image/image.h"
#include "tools/make-show/image/metadata.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// A JPEG marker segment: FF, the marker, a big-endian length, the body.
Bytes segment(uint8_t marker, const Bytes& body) {
    const size_t length = body.size() + 2;
    return Bytes{0xff, marker, uint8_t(length >> 8), uint8_t(length)} + body;
}

// "Exif\0\0" and a TIFF header whose first directory holds one entry.
Bytes exif(bool little, uint16_t tag, uint16_t type, uint32_t value) {
    auto u16 = [&](uint32_t v) {
        return little ? Bytes{uint8_t(v), uint8_t(v >> 8)} : Bytes{uint8_t(v >> 8), uint8_t(v)};
    };
    auto u32 = [&](uint32_t v) {
        return little ? u16(v & 0xffff) + u16(v >> 16) : u16(v >> 16) + u16(v & 0xffff);
    };
    // A SHORT sits in the first two bytes of the entry's value field.
    const Bytes field = type == 3 ? u16(value) + u16(0) : u32(value);
    return text(std::string("Exif\0\0", 6)) + text(little ? "II" : "MM") + u16(42) + u32(8) + u16(1) +
           u16(tag) + u16(type) + u32(1) + field + u32(0);
}

// "Exif\0\0" and a TIFF header whose first directory has one entry that is
// no orientation, and whose second (the thumbnail's) gives `orientation`.
Bytes thumbnailOnly(uint16_t orientation) {
    const Bytes header = text(std::string("Exif\0\0II*\0\x08\0\0\0", 14));
    const Bytes first = Bytes{1, 0, 0x0f, 0x01, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0} + Bytes{26, 0, 0, 0};
    const Bytes second =
        Bytes{1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, uint8_t(orientation), 0, 0, 0} + Bytes(4, 0);
    return header + first + second;
}

const Bytes soi = {0xff, 0xd8}, sos = {0xff, 0xda, 0x00, 0x02}, jfif = segment(0xe0, text("JFIF"));

TEST(JpegOrientation, ReadFromTheFirstExifSegmentThatHasOne) {
    struct Case {
        const char* what;
        Bytes file;
        int orientation;
    } cases[] = {
        {"little-endian, 6", soi + jfif + segment(0xe1, exif(true, 0x0112, 3, 6)) + sos, 6},
        {"big-endian, 8", soi + segment(0xe1, exif(false, 0x0112, 3, 8)) + sos, 8},
        {"fill bytes before the marker", soi + Bytes{0xff, 0xff} + segment(0xe1, exif(true, 0x0112, 3, 3)),
         3},
        {"a later segment gives it",
         soi + segment(0xe1, exif(true, 0x010f, 2, 0)) + segment(0xe1, exif(true, 0x0112, 3, 5)), 5},
        {"no EXIF", soi + jfif + sos, 1},
        {"another APP1 (XMP)", soi + segment(0xe1, text("http://ns.adobe.com/xap/1.0/")) + sos, 1},
        {"after the scan", soi + sos + segment(0xe1, exif(true, 0x0112, 3, 6)), 1},
        {"out of range, 9", soi + segment(0xe1, exif(true, 0x0112, 3, 9)), 1},
        {"zero", soi + segment(0xe1, exif(true, 0x0112, 3, 0)), 1},
        {"a LONG, not a SHORT", soi + segment(0xe1, exif(true, 0x0112, 4, 6)), 1},
        {"only the thumbnail's (the second directory)", soi + segment(0xe1, thumbnailOnly(6)), 1},
        {"not a JPEG", text("GIF89a") + segment(0xe1, exif(true, 0x0112, 3, 6)), 1},
        {"empty", Bytes{}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tundra::jpegExifOrientation(c.file.data(), c.file.size()), c.orientation) << c.what;
}

TEST(JpegOrientation, FilesThatEndOrPointOutsideThemselvesAreUpright) {
    const Bytes whole = soi + segment(0xe1, exif(true, 0x0112, 3, 6));
    ASSERT_EQ(tundra::jpegExifOrientation(whole.data(), whole.size()), 6);
    // Every shorter file: the segment no longer fits, so nothing is read
    // past the end (AddressSanitizer holds the copy to its size).
    for (size_t size = 0; size < whole.size(); ++size) {
        const Bytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(size));
        EXPECT_EQ(tundra::jpegExifOrientation(cut.data(), cut.size()), 1) << size << " bytes";
    }
    // A directory offset, and an entry count, beyond the segment.
    Bytes far = exif(true, 0x0112, 3, 6);
    far[6 + 4] = 0xf0;
    Bytes many = exif(true, 0x0112, 3, 6);
    many[6 + 8] = 0x40;
    many[6 + 14] = 0x00; // the first entry's tag is no longer 0x0112
    for (const Bytes* body : {&far, &many}) {
        const Bytes file = soi + segment(0xe1, *body);
        EXPECT_EQ(tundra::jpegExifOrientation(file.data(), file.size()), 1);
    }
}

// A PNG chunk with its CRC left zero: the walk does not check CRCs.
Bytes chunk(const char* type, const Bytes& body) {
    const uint32_t n = uint32_t(body.size());
    return Bytes{uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)} + text(type) + body +
           Bytes(4, 0);
}

const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

TEST(PngTitle, TheFirstUncompressedTitle) {
    const Bytes ihdr = chunk("IHDR", Bytes(13, 0)), idat = chunk("IDAT", Bytes(3, 0)),
                iend = chunk("IEND", {});
    struct Case {
        const char* what;
        Bytes file;
        std::string title;
    } cases[] = {
        {"tEXt", signature + ihdr + chunk("tEXt", text(std::string("Title\0Fjord", 11))) + idat + iend,
         "Fjord"},
        {"tEXt after the pixels",
         signature + ihdr + idat + chunk("tEXt", text(std::string("Title\0Ice", 9))) + iend, "Ice"},
        {"iTXt",
         signature + ihdr + chunk("iTXt", text(std::string("Title\0\0\0en\0Titel\0Fj\xc3\xb6rd", 23))) + iend,
         "Fj\xc3\xb6rd"},
        {"compressed iTXt is passed over",
         signature + chunk("iTXt", text(std::string("Title\0\1\0\0\0x", 11))) +
             chunk("tEXt", text(std::string("Title\0B", 7))),
         "B"},
        {"zTXt is passed over",
         signature + chunk("zTXt", text(std::string("Title\0\0x", 8))) +
             chunk("tEXt", text(std::string("Title\0C", 7))),
         "C"},
        {"two titles: the first",
         signature + chunk("tEXt", text(std::string("Title\0One", 9))) +
             chunk("tEXt", text(std::string("Title\0Two", 9))),
         "One"},
        {"another key", signature + ihdr + chunk("tEXt", text(std::string("Author\0Me", 9))) + iend, ""},
        {"after IEND", signature + ihdr + iend + chunk("tEXt", text(std::string("Title\0Late", 10))), ""},
        {"a chunk longer than the file", signature + Bytes{0, 0, 1, 0} + text("tEXtTitle") + Bytes{0, 'X'},
         ""},
        {"only a signature", signature, ""},
        {"empty", Bytes{}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tundra::pngTitle(c.file.data(), c.file.size()), c.title) << c.what;
}

TEST(PngTitle, AWrittenTitleIsReadBackByTheDecoder) {
    const uint8_t rgb[2 * 2 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
    Bytes png;
    std::string error;
    ASSERT_TRUE(tundra::encodeRgbPng(2, 2, rgb, &png, &error)) << error;
    const std::string title = "Midnight sun \xe9t\xe9";
    ASSERT_TRUE(tundra::addPngTitle(&png, title));
    EXPECT_EQ(tundra::pngTitle(png.data(), png.size()), title);
    // The decoder reads it from the bytes as well, by the same rules on every system.
    tundra::DecodedImage image;
    ASSERT_TRUE(tundra::decodeImage(png.data(), png.size(), {}, &image, &error)) << error;
    EXPECT_EQ(image.title, title);
    EXPECT_EQ(image.rgba, Bytes({255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 255}));
}

TEST(PngTitle, NoPlaceOrNoWayToWriteIt) {
    Bytes noPixels = signature + chunk("IHDR", Bytes(13, 0)) + chunk("IEND", {});
    const Bytes before = noPixels;
    EXPECT_FALSE(tundra::addPngTitle(&noPixels, "Fjord"));
    EXPECT_EQ(noPixels, before);
    Bytes png = signature + chunk("IDAT", Bytes(3, 0));
    EXPECT_FALSE(tundra::addPngTitle(&png, std::string("Fj\0rd", 5)));
}

} // namespace
