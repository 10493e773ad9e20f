/*
 * Converts between the tool's palette pictures and the archive's records, in both directions.
 * recordOf and pictureOf mirror each other, palette entry by entry and pixels row by row, and
 * reach into a record through accessors, so a change in one needs its match in the other.
 * readArchivePictures runs each record of an archive through pictureOf.
 */
#include "tools/make-show/picture_record.h"

#include <cstring>

namespace makeshow {

PictureRecord recordOf(const std::string& title, const PalettePicture& picture) {
    PictureRecord record = emptyRecord(title);
    for (int i = 0; i < 256; ++i)
        setPaletteColour(&record, i, picture.palette[size_t(i)].data());
    // The indices must hold all pictureHeight rows, without gaps.
    for (int y = 0; y < pictureHeight; ++y)
        std::memcpy(pictureRow(&record, y), picture.indices.data() + size_t(y) * pictureWidth, pictureWidth);
    return record;
}

ArchivePicture pictureOf(const PictureRecord& record) {
    ArchivePicture picture;
    picture.title = recordTitle(record);
    for (int i = 0; i < 256; ++i) {
        const uint8_t* colour = paletteColour(record, i);
        picture.picture.palette[size_t(i)] = {colour[0], colour[1], colour[2]};
    }
    picture.picture.indices.resize(pixelBytes);
    for (int y = 0; y < pictureHeight; ++y)
        std::memcpy(picture.picture.indices.data() + size_t(y) * pictureWidth, pictureRow(record, y),
                    pictureWidth);
    return picture;
}

bool readArchivePictures(const char* path, std::vector<ArchivePicture>* pictures, std::string* error) {
    char reason[128];
    ArchiveContents archive;
    if (!readArchive(path, &archive, reason, sizeof reason)) {
        *error = reason;
        return false;
    }
    // Cleared only after a successful read, so a failure leaves the caller's list alone.
    pictures->clear();
    for (const PictureRecord& record : archive.records)
        pictures->push_back(pictureOf(record));
    return true;
}

} // namespace makeshow
