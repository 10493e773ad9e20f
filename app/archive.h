// The picture archive "tundra.dat": the one place that knows its layout.
// Six records back to back from offset 0, each a 54-byte header (a title;
// the show ignores it), a palette of 256 entries of 4 bytes (red, green,
// blue, unused) and 320 x 200 index bytes, rows stored bottom row first,
// each row from left to right. No OpenGL here: the show reads archives
// with these functions, and the tools read and write them with the same.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int pictureCount = 6;
inline constexpr int pictureWidth = 320;  // columns of a picture
inline constexpr int pictureHeight = 200; // rows of a picture
inline constexpr size_t pictureHeaderBytes = 54;
inline constexpr size_t paletteBytes = 1024; // 256 entries of 4 bytes
inline constexpr size_t pixelBytes = 64000;  // 320 x 200 palette indices
inline constexpr size_t pictureRecordBytes = pictureHeaderBytes + paletteBytes + pixelBytes; // 65078
inline constexpr size_t archiveBytes = pictureCount * pictureRecordBytes;                    // 390468

// The file the show reads its pictures from, in the current directory.
inline constexpr const char* showArchiveName = "tundra.dat";

// One record, byte for byte as the file holds it.
struct PictureRecord {
    uint8_t header[pictureHeaderBytes]; // the title up to its first zero byte; the show ignores it
    uint8_t palette[paletteBytes];      // entry i at 4i: red, green, blue, then a byte nothing reads
    uint8_t pixels[pixelBytes];         // palette indices; the first stored row is the picture's bottom row
};
static_assert(sizeof(PictureRecord) == pictureRecordBytes);

// Opens an archive as the show does: only a regular file (a pipe, a device
// or a folder could keep the show waiting, and count as missing). Null
// otherwise, with a short reason as tundra::openRegularFile gives it.
std::FILE* openArchive(const char* path, char* reason, size_t reasonSize);

// Reads the next record from the archive. Bytes past the end of the file
// count as zero, so a short archive gives a black palette and pixels of
// entry 0; that is not an error. Returns how many of the record's bytes
// the file held (pictureRecordBytes for a whole one).
size_t readPictureRecord(std::FILE* archive, PictureRecord* record);

// The six records of the archive at `path`, read as the show reads them
// (bytes after the sixth are never read), with the bytes of each that the
// file held. False, with the reason, when the show could not open it.
struct ArchiveContents {
    std::vector<PictureRecord> records;              // six
    std::array<size_t, pictureCount> presentBytes{}; // of each record; less than a record when cut
};
bool readArchive(const char* path, ArchiveContents* contents, char* reason, size_t reasonSize);

// The header's title: its bytes up to the first zero byte.
std::string recordTitle(const PictureRecord& record);

// A record with `title` (at most 53 bytes kept, cut between two UTF-8
// characters; the rest of the header zero), a black palette whose unused
// bytes are `unusedByte`, and pixels of entry 0; the tools fill in the
// rest with the functions below.
PictureRecord emptyRecord(std::string_view title, uint8_t unusedByte = 0);

// Palette entry `index` (0..255): its red, green and blue.
const uint8_t* paletteColour(const PictureRecord& record, int index);
void setPaletteColour(PictureRecord* record, int index, const uint8_t* rgb);

// Row `y` of the picture counted from the top (0..199), 320 indices.
const uint8_t* pictureRow(const PictureRecord& record, int y);
uint8_t* pictureRow(PictureRecord* record, int y);

// The picture as the screen shows it: 320 x 200 pixels of 3 bytes (red,
// green, blue), row 0 at the top.
void pictureToRgb(const PictureRecord& record, uint8_t* rgb);

// Appends the record's bytes to an archive being made.
void appendRecord(std::vector<uint8_t>& archive, const PictureRecord& record);
