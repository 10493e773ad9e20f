/*
 * Moves picture records between the archive file, memory and a growing byte vector, and gives
 * access to titles, palette entries and rows in screen order. Reading runs on from the current
 * file position, so records must be taken in sequence. The row functions hide the bottom-up
 * storage, and the RGB conversion relies on them. Palette indices and row numbers are used
 * unchecked, so callers must keep them in range.
 */
#include "app/archive.h"

#include <algorithm>
#include <cstring>

#include "platform/file.h"

namespace {

// End of file and a read error look alike here: whatever was not read becomes zero, so a buffer
// used for several records keeps nothing of the one before.
size_t readOrZero(std::FILE* archive, uint8_t* into, size_t bytes) {
    const size_t got = std::fread(into, 1, bytes, archive);
    std::memset(into + got, 0, bytes - got);
    return got;
}

} // namespace

std::FILE* openArchive(const char* path, char* reason, size_t reasonSize) {
    return tundra::openRegularFile(path, reason, reasonSize);
}

size_t readPictureRecord(std::FILE* archive, PictureRecord* record) {
    // With 100 bytes left in the file the three parts give 54, 46 and 0, and the pixels are all
    // zero.
    size_t got = readOrZero(archive, record->header, sizeof record->header);
    got += readOrZero(archive, record->palette, sizeof record->palette);
    got += readOrZero(archive, record->pixels, sizeof record->pixels);
    return got;
}

bool readArchive(const char* path, ArchiveContents* contents, char* reason, size_t reasonSize) {
    std::FILE* archive = openArchive(path, reason, reasonSize);
    if (archive == nullptr) return false;
    contents->records.resize(pictureCount);
    for (int i = 0; i < pictureCount; ++i)
        contents->presentBytes[size_t(i)] = readPictureRecord(archive, &contents->records[size_t(i)]);
    std::fclose(archive);
    return true;
}

std::string recordTitle(const PictureRecord& record) {
    const auto* text = reinterpret_cast<const char*>(record.header);
    return std::string(text, strnlen(text, sizeof record.header));
}

PictureRecord emptyRecord(std::string_view title, uint8_t unusedByte) {
    PictureRecord record{};
    // One byte stays free for the ending zero, already there from the zeroed record. A 60-byte
    // title with a two-byte character at bytes 52 and 53 starts at 53 and steps back to 52.
    size_t kept = std::min(title.size(), pictureHeaderBytes - 1);
    // A title cut short is cut between two UTF-8 characters: a byte of
    // the form 10xxxxxx continues the character before it (at most 3 do).
    for (int back = 0; kept < title.size() && back < 3 && (uint8_t(title[kept]) & 0xC0) == 0x80; ++back)
        --kept;
    std::memcpy(record.header, title.data(), kept);
    for (size_t i = 3; i < paletteBytes; i += 4)
        record.palette[i] = unusedByte;
    return record;
}

const uint8_t* paletteColour(const PictureRecord& record, int index) {
    return record.palette + 4 * size_t(index);
}

void setPaletteColour(PictureRecord* record, int index, const uint8_t* rgb) {
    std::memcpy(record->palette + 4 * size_t(index), rgb, 3);
}

const uint8_t* pictureRow(const PictureRecord& record, int y) {
    // Row 0 starts at byte 199 x 320 = 63680 of the pixels, row 199 at byte 0.
    return record.pixels + size_t(pictureHeight - 1 - y) * pictureWidth;
}

uint8_t* pictureRow(PictureRecord* record, int y) {
    return record->pixels + size_t(pictureHeight - 1 - y) * pictureWidth;
}

void pictureToRgb(const PictureRecord& record, uint8_t* rgb) {
    for (int y = 0; y < pictureHeight; ++y) {
        const uint8_t* row = pictureRow(record, y);
        for (int x = 0; x < pictureWidth; ++x, rgb += 3)
            std::memcpy(rgb, paletteColour(record, row[x]), 3);
    }
}

void appendRecord(std::vector<uint8_t>& archive, const PictureRecord& record) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    archive.insert(archive.end(), bytes, bytes + sizeof record);
}
