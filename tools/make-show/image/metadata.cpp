/*
 * Walks the segments of a JPEG and the chunks of a PNG by their length fields, without decoding a
 * pixel. The JPEG walk hands the body of an Exif segment to a small TIFF reader, which looks for
 * the orientation in its first directory. Both PNG functions share one chunk walker: reading a
 * title stops it at the wanted text, adding one uses the offset where it stopped as the place to
 * insert. A length is compared with the bytes that remain before the walk steps over it.
 */
#include "tools/make-show/image/metadata.h"

#include <array>
#include <cstring>

namespace tundra {

namespace {

uint32_t big32(const uint8_t* p) {
    // Each byte is widened before its shift: as a plain int, a first byte of 0x80 or more would
    // overflow when moved up by 24.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// A TIFF structure's numbers, in the byte order its header names.
struct Tiff {
    const uint8_t* data;
    size_t size;
    bool little;

    // Written as a subtraction so that a huge `at` cannot wrap round: with size 20, at 14 and
    // bytes 12, 12 <= 6 is false.
    bool fits(size_t at, size_t bytes) const { return at <= size && bytes <= size - at; }
    // The reads check nothing themselves; the caller asks fits() first, or knows that the 8-byte
    // header is there.
    uint32_t read16(size_t at) const {
        return little ? uint32_t(data[at]) | uint32_t(data[at + 1]) << 8
                      : uint32_t(data[at]) << 8 | data[at + 1];
    }
    uint32_t read32(size_t at) const {
        return little ? read16(at) | read16(at + 2) << 16 : read16(at) << 16 | read16(at + 2);
    }
};

// Tag 0x0112 of the first image directory of an "Exif\0\0" segment's TIFF
// data, if it is a SHORT from 1 to 8; else 0.
int orientationInExif(const uint8_t* tiffData, size_t size) {
    if (size < 8) return 0;
    Tiff tiff{tiffData, size, false};
    if (std::memcmp(tiffData, "II", 2) == 0)
        tiff.little = true;
    else if (std::memcmp(tiffData, "MM", 2) != 0)
        return 0;
    if (tiff.read16(2) != 42) return 0;
    // Offsets count from the byte order mark, which is why the caller strips the six bytes of
    // "Exif\0\0" first.
    const size_t directory = tiff.read32(4);
    if (!tiff.fits(directory, 2)) return 0;
    const size_t entries = tiff.read16(directory);
    for (size_t i = 0; i < entries; ++i) {
        // An entry is tag (2), type (2), count (4) and value (4). With the directory at 8, the
        // entries start at 10, 22, 34 and so on.
        const size_t entry = directory + 2 + i * 12;
        if (!tiff.fits(entry, 12)) return 0;
        if (tiff.read16(entry) != 0x0112) continue;
        const uint32_t type = tiff.read16(entry + 2), count = tiff.read32(entry + 4);
        if (type != 3 || count < 1) return 0; // SHORT, stored in the entry itself
        // A SHORT fills the first two bytes of the value field in either byte order; read32 would
        // turn a big-endian 6 into 0x60000.
        const uint32_t value = tiff.read16(entry + 8);
        return value >= 1 && value <= 8 ? int(value) : 0;
    }
    return 0;
}

// The complement on entry and exit lets a caller start with 0, or pass an earlier result to
// continue over more bytes.
uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
    return ~crc;
}

constexpr size_t pngSignatureBytes = 8;

// Calls `visit(type, data, length)` for each whole chunk in order until it
// returns false or the file ends; returns the offset of the chunk it
// stopped at (or the file's size).
template <typename Visit> size_t walkPngChunks(const uint8_t* data, size_t size, Visit visit) {
    size_t at = pngSignatureBytes;
    // 12 is what a chunk has besides its body: length, type and checksum, 4 bytes each.
    while (at <= size && size - at >= 12) {
        const uint32_t length = big32(data + at);
        // A chunk cut short ends the walk like the end of the file, so the caller gets `size`, not
        // this offset.
        if (length > size - at - 12) break;
        if (!visit(data + at + 4, data + at + 8, size_t(length))) return at;
        at += 12 + size_t(length);
    }
    return size;
}

} // namespace

int jpegExifOrientation(const uint8_t* data, size_t size) {
    if (size < 2 || data[0] != 0xff || data[1] != 0xd8) return 1;
    size_t at = 2;
    while (at < size) {
        if (data[at] != 0xff) return 1;
        while (at < size && data[at] == 0xff)
            ++at; // fill bytes before a marker
        if (at >= size) return 1;
        const uint8_t marker = data[at++];
        if (marker == 0xda || marker == 0xd9) return 1;                     // the scan, or the end
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) continue; // no length
        if (size - at < 2) return 1;
        // The length counts its own two bytes, so it is at least 2, and adding it to `at` lands on
        // the next marker. A length of 16 leaves 14 bytes of segment.
        const size_t length = size_t(data[at]) << 8 | data[at + 1];
        if (length < 2 || length > size - at) return 1;
        const uint8_t* segment = data + at + 2;
        const size_t segmentBytes = length - 2;
        if (marker == 0xe1 && segmentBytes >= 6 && std::memcmp(segment, "Exif\0\0", 6) == 0) {
            const int orientation = orientationInExif(segment + 6, segmentBytes - 6);
            if (orientation != 0) return orientation;
        }
        at += length;
    }
    return 1;
}

std::string pngTitle(const uint8_t* data, size_t size) {
    std::string title;
    if (size < pngSignatureBytes) return title;
    walkPngChunks(data, size, [&](const uint8_t* type, const uint8_t* body, size_t length) {
        const bool text = std::memcmp(type, "tEXt", 4) == 0,
                   international = std::memcmp(type, "iTXt", 4) == 0;
        if (std::memcmp(type, "IEND", 4) == 0) return false;
        if ((!text && !international) || length < 6 || std::memcmp(body, "Title\0", 6) != 0) return true;
        const uint8_t* rest = body + 6;
        size_t left = length - 6;
        if (international) {
            // Compression flag and method, then a language tag and a
            // translated key, each ending in a zero byte.
            if (left < 2 || rest[0] != 0) return true;
            rest += 2, left -= 2;
            for (int field = 0; field < 2; ++field) {
                // A missing zero byte, also when nothing is left, skips this chunk, and the search
                // goes on with the next.
                const void* end = std::memchr(rest, 0, left);
                if (end == nullptr) return true;
                const size_t skip = size_t(static_cast<const uint8_t*>(end) - rest) + 1;
                rest += skip, left -= skip;
            }
        }
        title.assign(reinterpret_cast<const char*>(rest), left);
        return false;
    });
    return title;
}

bool addPngTitle(std::vector<uint8_t>* png, const std::string& title) {
    if (png->size() < pngSignatureBytes || title.find('\0') != std::string::npos) return false;
    const size_t bodyBytes = 6 + title.size();
    if (bodyBytes > 0x7fffffffu) return false;
    const size_t at =
        walkPngChunks(png->data(), png->size(), [](const uint8_t* type, const uint8_t*, size_t) {
            return std::memcmp(type, "IDAT", 4) != 0;
        });
    // The walk returns the size when no IDAT stopped it.
    if (at >= png->size()) return false;
    std::vector<uint8_t> chunk(12 + bodyBytes);
    const uint32_t length = uint32_t(bodyBytes);
    for (int i = 0; i < 4; ++i)
        chunk[size_t(i)] = uint8_t(length >> (24 - 8 * i));
    std::memcpy(&chunk[4], "tEXtTitle\0", 10);
    std::memcpy(&chunk[14], title.data(), title.size());
    // The checksum covers type and body but not the length. For "Cat" the body is 9 bytes and the
    // chunk 21: the sum runs over 13 bytes from offset 4 and is stored at 17.
    const uint32_t crc = crc32(&chunk[4], 4 + bodyBytes, 0);
    for (int i = 0; i < 4; ++i)
        chunk[8 + bodyBytes + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
    png->insert(png->begin() + std::ptrdiff_t(at), chunk.begin(), chunk.end());
    return true;
}

} // namespace tundra
