// The picture archive "tundra.dat" as a file: six records back to back from
// offset 0, each a 54-byte header (a title; the show ignores it), a palette
// of 256 entries of 4 bytes (red, green, blue, unused) and 320 x 200 index
// bytes, rows stored bottom row first, each row from left to right. No
// OpenGL here: the tools read and write archives with the show's own rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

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

// Opens an archive as the show does: only a regular file (a pipe, a device
// or a folder could keep the show waiting, and count as missing). Null
// otherwise, with a short reason as tundra::openRegularFile gives it.
std::FILE* openArchive(const char* path, char* reason, size_t reasonSize);

// Reads the next record from the archive into `palette` and `pixels`. Bytes
// past the end of the file count as zero, so a short archive gives a black
// palette and pixels of entry 0; that is not an error.
void readPictureRecord(std::FILE* archive, uint8_t* palette, uint8_t* pixels);
