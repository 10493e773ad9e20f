/*
 * Foretells what the show will do with a folder by reading its archive and song and printing a
 * report. checkShow loads both and has the summary worked out before it prints, so running out of
 * memory leaves no half report. The print functions then only turn those results into text: the
 * summary first, then the archive, the song, the timeline and the end. The summary, timeline and
 * end are printed only when both files could be read, as the summary is not filled in otherwise.
 * The exit status follows from the same results, unless the report itself cannot be written.
 */
#include "tools/make-show/check.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/archive.h"
#include "app/schedule.h"
#include "app/song.h"
#include "app/timeline.h"
#include "player/player.h"
#include "tools/cli/cli.h"
#include "tools/make-show/summary.h"

namespace {

// The part of the archive that naming a picture needs. While `opened` is false the titles are all
// empty.
struct ArchiveState {
    bool opened = false;
    std::string titles[pictureCount]; // from the headers the show ignores
};

// Returned by value: callers pass its c_str() straight to printf, where the temporary string lasts
// until the call is over.
std::string position(int32_t order, int32_t row) {
    return "order " + std::to_string(order) + " row " + std::to_string(row);
}

// Pictures are numbered from 1 in the archive's order, as --extract's files
// and --preview's labels are: the schedule's picture 0 is picture 1.
std::string pictureName(const ArchiveState& archive, int32_t picture) {
    // Tested first because the titles have no entry for the blank picture. Any other number must
    // be from 0 to pictureCount - 1, as it is used as an index unchecked.
    if (picture == SCHEDULE_BLANK_PICTURE)
        return "blank screen (the schedule names a seventh picture, which the archive does not hold: drawn "
               "plain white)";
    const std::string& title = archive.titles[picture];
    return "picture " + std::to_string(picture + 1) + (title.empty() ? " (no title)" : " \"" + title + "\"");
}

// What the show makes of a record that the file holds only `present` bytes
// of: the missing bytes read as zero.
void describeShortRecord(size_t present, const uint8_t* entryZero) {
    // Exactly a header's worth of bytes still means no palette, hence the <=.
    if (present <= pictureHeaderBytes) {
        std::printf("missing: no palette, so all black\n");
        return;
    }
    if (present < pictureHeaderBytes + paletteBytes) {
        // An entry is black once its red, green and blue are all missing;
        // one cut after its red or green keeps those.
        const size_t paletteRead = present - pictureHeaderBytes;
        // Rounds up, so an entry that is cut short does not count as black. With 8 palette bytes,
        // entries 0 and 1 are whole and black starts at 2; with 10, entry 2 has two of its bytes
        // and black starts at 3.
        const size_t firstBlack = paletteRead / 4 + (paletteRead % 4 == 0 ? 0 : 1);
        std::printf("cut inside the palette (%zu of %zu bytes): ", present, pictureRecordBytes);
        // A cut inside the last entry gives 256, and then no entry is wholly black.
        if (firstBlack < 256) std::printf("entries %zu to 255 are black, ", firstBlack);
        // Three bytes of an entry are its whole colour, so a remainder of 3 is not reported as a
        // part: 10 bytes name entry 2 here, 11 do not.
        if (paletteRead % 4 == 1 || paletteRead % 4 == 2)
            std::printf("entry %zu has only part of its colour, ", paletteRead / 4);
        std::printf("and with no pixels every pixel takes entry 0, so all of it is #%02x%02x%02x\n",
                    entryZero[0], entryZero[1], entryZero[2]);
        return;
    }
    // Zero when the record ends right after the palette; every row is then counted as missing.
    const size_t pixels = present - pictureHeaderBytes - paletteBytes;
    // Rows are stored bottom row first, so the missing bytes are the top's.
    const size_t topRows = (pixelBytes - pixels + pictureWidth - 1) / pictureWidth;
    std::printf("cut inside the pixels (%zu of %zu bytes): the top %zu of %d rows%s take palette entry 0 "
                "(#%02x%02x%02x)\n",
                present, pictureRecordBytes, topRows, pictureHeight,
                pixels % pictureWidth != 0 ? " (partly)" : "", entryZero[0], entryZero[1], entryZero[2]);
}

// tundra.dat as the show reads it (readArchive), and its size.
struct ArchiveRead {
    ArchiveState state;
    ArchiveContents contents;
    size_t size = 0;
    std::string reason; // when it cannot be opened
};

// On failure only `reason` is set, and `state.opened` stays false. Callers look at that flag
// before they use the contents or the size.
ArchiveRead readShowArchive(const std::string& path) {
    ArchiveRead read;
    char reason[128] = "";
    if (!readArchive(path.c_str(), &read.contents, reason, sizeof reason)) {
        read.reason = reason;
        return read;
    }
    read.state.opened = true;
    std::error_code error;
    // The error_code form does not throw when the size cannot be read; the size is then taken as
    // 0.
    const auto fileBytes = std::filesystem::file_size(path, error);
    read.size = error ? 0 : size_t(fileBytes);
    for (int i = 0; i < pictureCount; ++i)
        read.state.titles[i] = cli::printableText(recordTitle(read.contents.records[size_t(i)]).c_str());
    return read;
}

// What the show will show of the archive.
void printArchive(const ArchiveRead& read) {
    if (!read.state.opened) {
        std::printf("tundra.dat: cannot be opened (%s)\n", read.reason.c_str());
        return;
    }
    // The sizes are unsigned, so each difference below is taken only in the branch where it cannot
    // go under zero.
    const size_t size = read.size;
    if (size >= archiveBytes) {
        std::printf("tundra.dat: %zu bytes, six complete pictures", size);
        if (size > archiveBytes)
            std::printf(" (the %zu bytes after them are never read)", size - archiveBytes);
        std::printf("\n");
    } else {
        std::printf(
            "tundra.dat: %zu bytes, %zu short of six complete pictures (%zu bytes); the show reads the "
            "missing bytes as zero\n",
            size, archiveBytes - size, archiveBytes);
    }
    for (int i = 0; i < pictureCount; ++i) {
        // The bytes the file really holds of this record. The record itself can be used at full
        // length either way, since what is missing reads as zero, and so entry 0 has a colour even
        // for a cut record.
        const size_t present = read.contents.presentBytes[size_t(i)];
        std::printf("  %s: ", pictureName(read.state, i).c_str());
        if (present == pictureRecordBytes)
            std::printf("complete\n");
        else
            describeShortRecord(present, paletteColour(read.contents.records[size_t(i)], 0));
    }
}

// Needs a loaded song; checkShow prints the reason for the refusal itself when there is none.
void printSong(const Song* song) {
    TundraSongInfo info;
    tundraGetSongInfo(song, &info);
    TundraDuration length;
    tundraGetDuration(song, TUNDRA_DEFAULT_RATE, 1, &length);
    // An empty warning means there is nothing to tell.
    if (const char* warning = tundraGetSongWarning(song); warning[0] != '\0')
        std::printf("tundra.xm: %s; the show plays what it holds\n", warning);
    std::printf("tundra.xm: \"%s\", %d channels, %d order positions, ",
                cli::printableText(info.title).c_str(), info.channels, info.orders);
    // When no end was found, `frames` is how much of the song was looked through, not a length.
    if (length.found)
        std::printf("%s long (after %s it goes back to %s and plays on)\n",
                    heardTimeText(length.frames).c_str(), position(length.lastOrder, length.lastRow).c_str(),
                    position(length.nextOrder, length.nextRow).c_str());
    else
        std::printf("no end within %s: it never repeats itself\n", heardTimeText(length.frames).c_str());
}

// Merges two lists, the picture switches and the starts of further passes through the song, into
// one by heard time. Both have to be in rising frame order for this.
void printTimeline(const ShowTimeline& timeline, const ArchiveState& archive) {
    std::printf("Timeline (heard time, position, picture on screen):\n");
    size_t nextPass = 0;
    for (const PictureSwitch& change : timeline.switches) {
        // A pass that starts on the same frame as a switch is printed before it. For starts at 50
        // and 100 and a switch at 100, both starts come first. One later than the last switch is
        // not printed.
        while (nextPass < timeline.passStarts.size() &&
               timeline.passStarts[nextPass].frame <= change.at.frame) {
            const HeardPosition& start = timeline.passStarts[nextPass++];
            std::printf("  %9s  the song has passed its end; it plays on from %s\n",
                        heardTimeText(start.frame).c_str(), position(start.order, start.row).c_str());
        }
        std::printf("  %9s  %-17s %s\n", heardTimeText(change.at.frame).c_str(),
                    position(change.at.order, change.at.row).c_str(),
                    pictureName(archive, change.picture).c_str());
    }
}

// Tells three cases apart: an end on the first time through, an end on a later one, and none.
// Passes count from 0, so pass 0 is the first.
void printEnd(const ShowTimeline& t) {
    if (t.ends && t.end.pass == 0) {
        std::printf("The show ends at %s, when %s is heard.\n", heardTimeText(t.end.frame).c_str(),
                    position(scheduleEndOrder, scheduleEndRow).c_str());
        return;
    }
    // The end is reached only after the song has gone round, so the line also says why the first
    // time missed it.
    if (t.ends) {
        std::printf(
            "The show ends at %s, when %s is heard on the song's %s time through; the first time, %s.\n",
            heardTimeText(t.end.frame).c_str(), position(scheduleEndOrder, scheduleEndRow).c_str(),
            makeshow::passName(t.end.pass).c_str(), showEndMissText(t).c_str());
        return;
    }
    std::printf("Warning: the show will play until Escape: %s.", showEndMissText(t).c_str());
    // With no pass scanned there is nothing to say about the song playing on, and the warning
    // stands alone.
    if (t.scannedPasses > 0)
        std::printf(" It does not get there as the song plays on either (%s of sound looked at, through the "
                    "song's end %s).",
                    heardTimeText(t.scannedFrames).c_str(),
                    t.scannedPasses == 1 ? "once" : (std::to_string(t.scannedPasses) + " times").c_str());
    std::printf("\n");
}

// The summary's first line (after the folder) and its four numbers.
void printSummary(const makeshow::ShowSummary& summary) {
    const ShowTimeline& t = summary.timeline;
    const std::string songTime = summary.song.found ? heardTimeText(summary.song.frames) : "";
    std::printf("%s\n", makeshow::showLengthText(summary).c_str());
    if (t.ends)
        std::printf("  show length:  %s, to %s\n", heardTimeText(summary.showFrames).c_str(),
                    position(scheduleEndOrder, scheduleEndRow).c_str());
    else
        std::printf("  show length:  until Escape\n");
    if (summary.song.found)
        std::printf("  song length:  %s, then it plays on from %s\n", songTime.c_str(),
                    position(summary.song.nextOrder, summary.song.nextRow).c_str());
    else
        std::printf("  song length:  no end within %s: it never repeats itself\n",
                    heardTimeText(summary.song.frames).c_str());
    // The order of these tests matters. The unheard length is used only once it is known that the
    // show ends, that it does so on the first pass, and that the song has an end to measure to.
    if (!t.ends)
        std::printf("  never heard:  none of it: the song plays on until Escape\n");
    else if (t.end.pass > 0)
        std::printf("  never heard:  none of it: the show plays past the song's end\n");
    else if (!summary.song.found)
        std::printf("  never heard:  all that comes after the show's end\n");
    else
        std::printf("  never heard:  the song's last %s, after the show's end\n",
                    heardTimeText(summary.unheardFrames).c_str());
    // As above, a show without an end is ruled out first, so zero white frames can be taken to
    // mean an end on a picture.
    if (!t.ends)
        std::printf("  white screen: none at the end: the show does not end by itself\n");
    else if (summary.whiteFrames == 0)
        std::printf("  white screen: none at the end: the show ends on a picture\n");
    else
        std::printf("  white screen: %s at the end, from %s (the schedule's seventh picture, drawn plain "
                    "white)\n",
                    heardTimeText(summary.whiteFrames).c_str(),
                    position(summary.whiteFrom.order, summary.whiteFrom.row).c_str());
}

} // namespace

int checkShow(const char* dir) {
    std::error_code error;
    // A path that does not exist, or cannot be looked at, also gives false here instead of
    // throwing.
    if (!std::filesystem::is_directory(dir, error)) {
        std::fprintf(stderr, "make-show: --check %s: not a folder\n", cli::printable(dir).c_str());
        return 2;
    }
    const std::filesystem::path folder(dir);
    // A failure here does not stop the check: the song is still tried, so the report covers both
    // files.
    const ArchiveRead archive = readShowArchive((folder / showArchiveName).string());
    // The library's file loader opens only regular files and reads through
    // the same XM reader as songLoad over the show's hooks, and it gives the
    // reason for a refusal per call.
    char reason[128] = "";
    Song* song = tundraLoadFile((folder / showSongName).string().c_str(), reason, sizeof reason);
    makeshow::ShowSummary summary;
    // False when either file failed. The summary then stays at its defaults, and the code below
    // does not print from it.
    const bool runs = archive.state.opened && song != nullptr;
    if (runs && !makeshow::summarizeShow(song, &summary)) {
        std::fprintf(stderr, "make-show: --check %s: out of memory\n", cli::printable(dir).c_str());
        tundraFreeSong(song);
        return 1;
    }

    // No line end yet: the verdict that follows goes on the same line. The archive is tested
    // before the song, so with both unreadable it is the archive's message that is foretold.
    std::printf("Show folder %s: ", cli::printableText(dir).c_str());
    if (!archive.state.opened)
        std::printf("the show will only say \"tundra.dat not found!\" in a box captioned \"ERROR\"\n");
    else if (song == nullptr)
        std::printf("the show will only say \"Error loading song\" in a box captioned \"ERROR\"\n");
    else
        printSummary(summary);

    printArchive(archive);
    if (song == nullptr)
        std::printf("tundra.xm: cannot be loaded: %s\n", cli::printable(reason).c_str());
    else
        printSong(song);
    int status = 0;
    if (!archive.state.opened) {
        std::printf("The show will only say \"tundra.dat not found!\" in a box captioned \"ERROR\".\n");
        status = 1;
    } else if (song == nullptr) {
        std::printf(
            "The show will only say \"Error loading song\" in a box captioned \"ERROR\" (the player: %s).\n",
            cli::printable(reason).c_str());
        status = 1;
    } else {
        printTimeline(summary.timeline, archive.state);
        printEnd(summary.timeline);
        // A show that plays until Escape has a status of its own.
        if (!summary.timeline.ends) status = 3;
    }
    // The reports above read the song, so it is freed only after the last of them; the early
    // return for lack of memory frees it on its own.
    tundraFreeSong(song);
    // A report that did not get out (a full disk, a closed pipe) is a
    // failure of its own.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        // Output is buffered, so a write may fail only at the flush, while ferror remembers one
        // that failed earlier. Either replaces the status found above, even a 0 or a 3.
        std::fprintf(stderr, "make-show: --check %s: cannot write the report: %s\n",
                     cli::printable(dir).c_str(), std::strerror(errno));
        return 1;
    }
    return status;
}
