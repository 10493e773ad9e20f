// What the loader refuses, what it clamps, and how it tidies damaged data.
#include <algorithm>
#include <functional>
#include <iterator>

#include "loader_support.h"
#include "player/loader/stream.h"

using namespace tundra;

namespace {

// Stores the low 16 bits of v with the low byte first, so 300 (0x012C) becomes 0x2C, 0x01. Higher
// bits are dropped, and both b[at] and b[at + 1] must already exist because nothing is appended.
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = v & 0xFF;
    b[at + 1] = (v >> 8) & 0xFF;
}

// Each case starts from a small loadable module, breaks one thing, and hands the bytes to
// expectRefused with the text the error should carry. A case that breaks two things would depend
// on which check the loader makes first.
TEST(LoaderRules, RefusesWhatCannotBePlayed) {
    struct Case {
        const char* reason;
        // Runs on the module before it is turned into bytes. The ...Field members set what a
        // header states apart from what the module holds.
        std::function<void(xm::Module&)> damage;
    };
    const Case cases[] = {
        {"not an XM or MOD file", [](xm::Module& m) { m.magic = "Extended module: "; }},
        {"XM version 1.02 is not supported", [](xm::Module& m) { m.versionField = 0x0102; }},
        {"XM version 1.03 is not supported", [](xm::Module& m) { m.versionField = 0x0103; }},
        {"channel count 0 is below 1", [](xm::Module& m) { m.channelCountField = 0; }},
        {"channel count -3 is below 1", [](xm::Module& m) { m.channelCountField = -3; }},
        {"channel count 33 is above 32", [](xm::Module& m) { m.channelCountField = 33; }},
        {"song length 0 is below 1", [](xm::Module& m) { m.songLengthField = 0; }},
        {"song length -1 is below 1", [](xm::Module& m) { m.songLengthField = -1; }},
        {"pattern count 257 is above 256", [](xm::Module& m) { m.patternCountField = 257; }},
        {"pattern 1 has 257 rows", [](xm::Module& m) { m.pattern(1).rows = 257; }},
        {"instrument 2 has 17 samples",
         [](xm::Module& m) {
             // 17 is one more than the 16 samples that AcceptsTheLimits loads, so the two tests
             // together pin the boundary.
             for (int j = 0; j < 17; ++j)
                 m.instrument(2).addSample().frames = {1};
         }},
        {"default BPM 0 is below 1", [](xm::Module& m) { m.bpm = 0; }},
        {"default BPM -5 is below 1", [](xm::Module& m) { m.bpm = -5; }},
        {"first pattern lies outside", [](xm::Module& m) { m.headerSizeField = 0x7FFFFFFF; }},
        {"instrument's end lies outside",
         [](xm::Module& m) { m.instrument(1).headerSizeField = 0xFFFFFFF0; }},
        {"first sample header lies outside",
         [](xm::Module& m) {
             // The sample decides which check is reached: without one, an oversized header size is
             // reported against the instrument's end, as in the case above; with one, the first
             // sample header is what has to be located.
             m.instrument(1).addSample();
             m.instrument(1).headerSizeField = 0x80000000;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        xm::Module m;
        // Gives the cases a second pattern and an empty instrument to damage. The damage must come
        // before bytes(), or it would not reach the file.
        m.pattern(1).rows = 4;
        m.instrument(1);
        c.damage(m);
        expectRefused(m.bytes(), c.reason);
    }
}

// The accepting side of the boundaries that RefusesWhatCannotBePlayed crosses: 32 channels against
// 33, 256 rows against 257, 16 samples against 17, a BPM of 1 against 0. When a limit changes,
// both tests have to change.
TEST(LoaderRules, AcceptsTheLimits) {
    xm::Module m;
    m.channels = 32;
    m.orders.assign(256, 0);
    m.pattern(0).rows = 256;
    // The last row and last channel, which is cell 255 * 32 + 31 = 8191, the index 256 * 32 - 1
    // read back below.
    m.pattern(0).cell(255, 31) = {96, 128};
    m.bpm = 1;
    // Asking for instrument 128 also creates the empty ones before it, so only the last instrument
    // carries samples.
    for (int j = 0; j < 16; ++j)
        m.instrument(128).addSample().frames = {1};
    m.patternCountField = 256; // 255 patterns more, each an empty header...
    std::vector<uint8_t> bytes = m.bytes();
    // The bytes are a 32-bit header length of 9, a packing type of 0, a 16-bit row count of 1 and
    // a 16-bit packed size of 0, so no cell data follows the header.
    std::vector<uint8_t> emptyHeader = {9, 0, 0, 0, 0, 1, 0, 0, 0}; // ...of one row, inserted after pattern 0
    // Pattern 0 starts at offset 336 and has a 9-byte header, whose bytes 7 and 8 hold the packed
    // size, low byte first. Adding all three gives the offset just after its data.
    size_t afterPattern0 = 336 + 9 + (bytes[336 + 7] | bytes[336 + 8] << 8);
    // All 255 headers go in at the same offset; being identical, their order does not matter. The
    // iterator is taken from bytes.begin() on each round because an insertion may move the
    // vector's storage.
    for (int p = 1; p < 256; ++p)
        bytes.insert(bytes.begin() + afterPattern0, emptyHeader.begin(), emptyHeader.end());
    SongPtr song = loadBytes(bytes);
    ASSERT_NE(song, nullptr) << songLoadError();
    EXPECT_EQ(song->channelCount, 32);
    EXPECT_EQ(song->songLength, 256);
    EXPECT_EQ(song->patternCount, 256);
    EXPECT_EQ(song->patterns[255].rowCount, 1);
    EXPECT_EQ(song->patterns[0].cells[256 * 32 - 1].instrument, 128);
    EXPECT_EQ(song->instrumentCount, 128);
    EXPECT_EQ(song->instruments[127].sampleCount, 16);
    EXPECT_EQ(song->defaultBpm, 1);
}

// Covers the two failures that come before any byte is read: no hooks at all, and hooks that
// cannot open the name.
TEST(LoaderRules, NeedsHooksAndAFile) {
    fileSetHooks(nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(songLoad("memory.xm", nullptr), nullptr);
    EXPECT_NE(std::string(songLoadError()).find("hooks"), std::string::npos) << songLoadError();

    // The null hooks set above would still be in force, so the second half needs real ones.
    // Clearing the memory files makes sure the name is not found.
    xm::installMemoryHooks();
    xm::clearMemoryFiles();
    EXPECT_EQ(songLoad("missing.xm", nullptr), nullptr);
    EXPECT_STREQ(songLoadError(), "cannot open missing.xm");
    // A failed open must not leave a handle counted as open.
    EXPECT_EQ(xm::openMemoryHandles(), 0);
}

// Unlike the refused values, these are corrected and the song still loads. The bytes are patched
// after writing, at the offsets of the header fields.
TEST(LoaderRules, ClampsHeaderValues) {
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> patch;
        // The values expected after loading; the ones a case does not patch keep what the base
        // module has: length 3, restart 1, one instrument.
        int16_t songLength, restart, instrumentCount;
    };
    // Song length 300 is cut to 256 and leaves the restart at 1. A restart of 3 in a song of 3
    // orders is one past the last index and becomes 0. 0xFFFF and 0xFFFE read as the signed values
    // -1 and -2, and both end as 0.
    const Case cases[] = {
        {"song length above 256", [](auto& b) { put16(b, xm::songLengthOffset, 300); }, 256, 1, 1},
        {"restart at the song length", [](auto& b) { put16(b, xm::restartOffset, 3); }, 3, 0, 1},
        {"negative restart", [](auto& b) { put16(b, xm::restartOffset, 0xFFFF); }, 3, 0, 1},
        {"negative instrument count", [](auto& b) { put16(b, xm::instrumentCountOffset, 0xFFFE); }, 3, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        xm::Module m;
        m.orders = {0, 1, 0};
        m.restart = 1;
        m.instrument(1).addSample().frames = {1};
        std::vector<uint8_t> bytes = m.bytes();
        c.patch(bytes);
        SongPtr song = loadBytes(bytes);
        ASSERT_NE(song, nullptr) << songLoadError();
        EXPECT_EQ(song->songLength, c.songLength);
        EXPECT_EQ(song->restartPosition, c.restart);
        EXPECT_EQ(song->instrumentCount, c.instrumentCount);
        // With no instruments the array pointer is null, so code that walks it must go by the
        // count.
        if (c.instrumentCount == 0) {
            EXPECT_EQ(song->instruments, nullptr);
        }
    }
}

// A stated row count of 0 gives 64 rows without notes, whether or not packed data follows the
// header. That data must still be stepped over, or the next pattern would be read from the wrong
// place.
TEST(LoaderRules, PatternWithZeroRowsPlaysAs64EmptyRows) {
    for (bool withData : {false, true}) {
        SCOPED_TRACE(withData ? "with packed data" : "without packed data");
        xm::Module m;
        m.channels = 2;
        m.orders = {0, 1};
        m.pattern(0).rowCountField = 0;
        // These bytes would decode to notes 50 and 51 and an empty cell. None of them may show up
        // in the 64 rows.
        if (withData) m.pattern(0).rawData = std::vector<uint8_t>{0x81, 50, 0x81, 51, 0x80};
        m.pattern(1).rows = 1;
        m.pattern(1).cell(0, 1) = {20};
        SongPtr song = loadModule(m);
        ASSERT_NE(song, nullptr);
        ASSERT_EQ(song->patterns[0].rowCount, 64);
        for (int k = 0; k < 64 * 2; ++k)
            EXPECT_EQ(song->patterns[0].cells[k].note, 0);
        EXPECT_EQ(song->patterns[1].cells[1].note, 20); // read after the skipped data
    }
}

// Two channels, two rows: four cells from the packed bytes given, bounded by
// the packed size given; the next pattern must still be found.
TEST(LoaderRules, DecodesPackedDataWithinItsSize) {
    // The packed size is kept apart from the data so that it can end in the middle of a cell. The
    // four notes are in row order: row 0 channels 0 and 1, then row 1.
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        uint16_t packedSize;
        uint8_t notes[4];
    };
    // A byte with the top bit set is a mask of the fields that follow: 0x81 brings a note, 0x80
    // nothing, 0x9F all five. With size 6, 0x9F has three of its five bytes left. A byte without
    // that bit, such as 40, is itself the note and needs four more, but only three are there. With
    // size 3 the second 0x81 has lost its note.
    const Case cases[] = {
        {"fewer cells than the pattern: the rest are empty", {0x81, 10, 0x81, 11}, 4, {10, 11, 0, 0}},
        {"extra bytes after the cells are passed over",
         {0x81, 10, 0x80, 0x80, 0x81, 13, 1, 2, 3},
         9,
         {10, 0, 0, 13}},
        {"a mask cell cut by the size stays empty", {0x81, 10, 0x9F, 1, 2, 3}, 6, {10, 0, 0, 0}},
        {"a plain cell cut by the size stays empty", {0x81, 10, 40, 1, 2, 3}, 6, {10, 0, 0, 0}},
        {"the size cuts data that the cells would use", {0x81, 10, 0x81, 11, 0x81, 12}, 3, {10, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        xm::Module m;
        m.channels = 2;
        m.orders = {0, 1};
        m.pattern(0).rows = 2;
        m.pattern(0).rawData = c.data;
        m.pattern(0).packedSizeField = c.packedSize;
        m.pattern(1).rows = 1;
        m.pattern(1).cell(0, 0) = {77, 1};
        // The data of pattern 0 starts at 336 + 9 = 345. For 6 raw bytes and a size of 3, the
        // erase below removes offsets 348 to 350; when both are equal the range is empty and
        // nothing is removed.
        std::vector<uint8_t> bytes = m.bytes();
        // A packed size shorter than the raw data leaves the rest in the
        // file; remove it so that the next pattern starts at the size.
        bytes.erase(bytes.begin() + 345 + c.packedSize,
                    bytes.begin() + 345 + static_cast<long>(c.data.size()));
        SongPtr song = loadBytes(bytes);
        ASSERT_NE(song, nullptr) << songLoadError();
        const PatternCell* cells = song->patterns[0].cells;
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(cells[k].note, c.notes[k]) << k;
            // A decoder that stored fields as it read them would leave an instrument or volume
            // behind in a cell cut short, so the other four fields are checked as well.
            if (c.notes[k] == 0) {
                // No partial fields in a cell that was not decoded.
                EXPECT_EQ(cells[k].instrument | cells[k].volume | cells[k].effect | cells[k].param, 0) << k;
            }
        }
        // Finding this cell shows that the loader moved on by the stated packed size and not by
        // the number of bytes its cells used.
        EXPECT_EQ(song->patterns[1].cells[0].note, 77);
        EXPECT_EQ(song->patterns[1].cells[0].instrument, 1);
    }
}

// Writes the same envelope as volume and as panning, so both must follow the same rules. The
// loader mends points and switches off bits; it does not refuse the file.
TEST(LoaderRules, TidiesEnvelopes) {
    struct Case {
        const char* what;
        std::vector<xm::EnvelopePoint> points;
        // The envelope's header fields as the file states them. In type, bit 1 turns the envelope
        // on, 2 is sustain and 4 is loop, so 7 turning into 5 means that only sustain was cleared.
        uint8_t count, type, sustain, loopStart, loopEnd;
        // An empty loadedPoints checks no points, and a short list checks just its own entries,
        // even when loadedCount is larger.
        uint8_t loadedCount, loadedType;
        std::vector<xm::EnvelopePoint> loadedPoints;
    };
    // Indices run from 0 to count - 1 and are tested after the count is cut. A count of 13 becomes
    // 12, so sustain 12 and loop end 12, which would fit 13 points, are outside; both bits go and
    // 7 becomes 1. A loop start after the loop end is no reason to clear the bit, as each index is
    // tested by itself.
    const Case cases[] = {
        {"values above 64 become 64",
         {{0, 65}, {5, 0xFFFF}, {9, 64}},
         3,
         1,
         0,
         0,
         0,
         3,
         1,
         {{0, 64}, {5, 64}, {9, 64}}},
        {"positions never go back",
         {{0, 10}, {20, 20}, {10, 30}, {30, 40}},
         4,
         1,
         0,
         0,
         0,
         4,
         1,
         {{0, 10}, {20, 20}, {20, 30}, {30, 40}}},
        {"more than 12 points become 12", {{0, 1}, {1, 2}}, 200, 1, 0, 0, 0, 12, 1, {{0, 1}, {1, 2}}},
        {"sustain past the points clears the sustain bit", {{0, 1}, {1, 2}}, 2, 7, 2, 0, 1, 2, 5, {}},
        {"loop start past the points clears the loop bit", {{0, 1}, {1, 2}}, 2, 7, 1, 2, 1, 2, 3, {}},
        {"loop end past the points clears the loop bit", {{0, 1}, {1, 2}}, 2, 7, 1, 0, 5, 2, 3, {}},
        {"loop start after loop end is kept", {{0, 1}, {1, 2}, {2, 3}}, 3, 5, 0, 2, 1, 3, 5, {}},
        {"indices checked against the clamped count", {{0, 1}}, 13, 7, 12, 11, 12, 12, 1, {}},
        {"one point: off whatever the indices", {{0, 1}}, 1, 7, 0, 0, 0, 1, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        xm::Module m;
        xm::Instrument& ins = m.instrument(1);
        // The envelopes are stored in the part of the header that an instrument without samples
        // does not have, so one sample is needed even though it is empty.
        ins.addSample();
        for (xm::Envelope* e : {&ins.volumeEnvelope, &ins.panningEnvelope}) {
            e->points = c.points;
            // The count is stated apart from the points written, which lets a case claim 200
            // points while giving values for two.
            e->pointCountField = c.count;
            e->typeField = c.type;
            e->sustainPoint = c.sustain;
            e->loopStart = c.loopStart;
            e->loopEnd = c.loopEnd;
        }
        SongPtr song = loadModule(m);
        ASSERT_NE(song, nullptr);
        const Instrument& loaded = song->instruments[0];
        EXPECT_EQ(loaded.volumeEnvelope.pointCount, c.loadedCount);
        EXPECT_EQ(loaded.panningEnvelope.pointCount, c.loadedCount);
        EXPECT_EQ(loaded.volumeEnvelope.type, c.loadedType);
        EXPECT_EQ(loaded.panningEnvelope.type, c.loadedType);
        // The indices come back as they were in the file, even when outside the points. Only the
        // cleared type bit says that an index must not be used.
        EXPECT_EQ(loaded.volumeEnvelope.sustain, c.sustain);
        EXPECT_EQ(loaded.volumeEnvelope.loopStart, c.loopStart);
        EXPECT_EQ(loaded.volumeEnvelope.loopEnd, c.loopEnd);
        for (size_t k = 0; k < c.loadedPoints.size(); ++k) {
            EXPECT_EQ(loaded.volumeEnvelope.points[k].position, c.loadedPoints[k].position) << k;
            EXPECT_EQ(loaded.volumeEnvelope.points[k].value, c.loadedPoints[k].value) << k;
            EXPECT_EQ(loaded.panningEnvelope.points[k].position, c.loadedPoints[k].position) << k;
            EXPECT_EQ(loaded.panningEnvelope.points[k].value, c.loadedPoints[k].value) << k;
        }
        // Slots from 12 up to the stored size lie outside the 12 points an envelope may have, and
        // must read as 0.
        for (int k = 12; k < storedEnvelopePoints; ++k)
            EXPECT_EQ(loaded.volumeEnvelope.points[k].value, 0) << k;
    }
}

TEST(LoaderRules, SixteenBitSampleWithOddByteLengthSkipsTheOddByte) {
    // One byte holds no whole frame; seven bytes hold three frames and one byte over.
    for (uint32_t byteLength : {1u, 7u}) {
        SCOPED_TRACE(byteLength);
        xm::Module m;
        xm::Instrument& ins = m.instrument(1);
        xm::Sample& odd = ins.addSample();
        odd.bits = 16;
        odd.lengthField = byteLength;
        // Frames 0x0101, 0x0101 x 2, ... delta-coded as 0x0101 each; the odd byte is 0xEE.
        odd.rawData = std::vector<uint8_t>(byteLength, 0x01);
        // Written last so that it replaces the final 0x01, which for a length of 1 is the only
        // byte.
        odd.rawData->back() = 0xEE;
        // This sample and the next instrument show whether the odd byte was skipped. Moving on by
        // only 2 * (byteLength / 2) bytes would make 0xEE the first delta here and shift
        // everything behind it.
        ins.addSample().frames = {42};
        m.instrument(2).addSample().frames = {43};
        SongPtr song = loadModule(m);
        ASSERT_NE(song, nullptr);
        const Instrument& loaded = song->instruments[0];
        EXPECT_EQ(loaded.samples[0]->length, byteLength / 2);
        // Without a single whole frame the sample keeps a null data pointer, not an empty buffer.
        if (byteLength == 1) {
            EXPECT_EQ(loaded.samples[0]->data, nullptr);
        } else {
            // Frames are running sums of the deltas, so the third one is 0x0101 added three times,
            // 0x0303.
            EXPECT_EQ(loaded.samples[0]->data[2], 3 * 0x0101);
            // Index 3 is one past the last frame, so this read relies on the loader's buffer
            // having at least one more element, set to zero, after the data.
            EXPECT_EQ(loaded.samples[0]->data[3], 0); // the odd byte is not a frame
        }
        // Samples of 8 bits are widened to 16 by multiplying by 256, so 42 is held as 10752.
        EXPECT_EQ(loaded.samples[1]->data[0], 42 * 256);
        EXPECT_EQ(song->instruments[1].samples[0]->data[0], 43 * 256);
    }
}

TEST(LoaderRules, OddByteOfTheLastSampleMayBeMissing) {
    xm::Module m;
    xm::Sample& odd = m.instrument(1).addSample();
    odd.bits = 16;
    // Five bytes are stated and four are written, which is two frames. The sample is the last
    // thing in the file, so no later data depends on the missing byte.
    odd.lengthField = 5;
    odd.rawData = std::vector<uint8_t>{1, 0, 1, 0}; // the odd byte is not in the file
    SongPtr song = loadModule(m);
    ASSERT_NE(song, nullptr);
    // The deltas 1 and 1 add up to the frames 1 and 2.
    EXPECT_EQ(firstSample(song.get()).data[1], 2);
}

TEST(LoaderRules, SeekPastTheEndIsNotAFailure) {
    // The last instrument has no samples and states a header size that
    // reaches past the end of the file: nothing more is read, so it loads.
    xm::Module m;
    m.instrument(1).addSample().frames = {1};
    m.instrument(2).headerSizeField = 5000;
    std::vector<uint8_t> bytes = m.bytes();
    // An instrument without samples needs 29 bytes. This removes the other 4971 that the stated
    // size of 5000 covers, so the file ends right after the fields.
    bytes.erase(bytes.end() - (5000 - 29), bytes.end());
    SongPtr song = loadBytes(bytes);
    ASSERT_NE(song, nullptr) << songLoadError();
    EXPECT_EQ(song->instrumentCount, 2);
    EXPECT_EQ(song->instruments[1].sampleCount, 0);

    // A read after such a seek finds the end of the file.
    m.instrument(3);
    bytes = m.bytes();
    // Removes the header of instrument 3 as well as the 4971 bytes before it. The warning counts
    // just those 29 header bytes, which is why it says "at least".
    bytes.erase(bytes.end() - 29 - (5000 - 29), bytes.end());
    song = loadBytes(bytes);
    ASSERT_NE(song, nullptr) << songLoadError();
    EXPECT_STREQ(song->warning, "the file ends at least 29 bytes early: instrument 3 is empty");
    EXPECT_EQ(song->instruments[2].sampleCount, 0);
}

// Checks the link between cells and instruments: a cell naming an instrument the song does not
// hold is set to 0, and the others keep their number and sound when played.
TEST(LoaderRules, LoadsEveryInstrumentAPatternCanName) {
    struct Case {
        const char* what;
        int declared;       // instruments the header declares and the file stores
        uint8_t cell;       // the instrument a cell names
        int kept;           // instruments the song holds
        uint8_t cellLoaded; // what the cell holds after loading
    };
    // A cell holds the instrument in one byte, so 255 is the highest number it can name and the
    // highest count kept. Naming 129 is cleared when the song has 128 instruments and kept when it
    // has 129.
    const Case cases[] = {
        {"128, a cell naming 129", 128, 129, 128, 0},
        {"129, a cell naming 129", 129, 129, 129, 129},
        {"129, a cell naming 130", 129, 130, 129, 0},
        {"200, a cell naming 150", 200, 150, 200, 150},
        {"300: the ones past 255 can never sound", 300, 255, 255, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        xm::Module m;
        m.pattern(0).cell(0, 0) = {49, c.cell};
        // For the count of 300 only 255 instruments are written; the header states 300 through the
        // field set below.
        const int stored = c.declared < 255 ? c.declared : 255;
        m.instrument(stored); // empty instruments up to it
        // The sample goes to the instrument the cell names, number n at index n - 1. If that one
        // is not stored it goes to the first, so the song still has a sample that could sound, and
        // silence must come from the cleared cell.
        xm::Sample& s = m.instruments[static_cast<size_t>(c.cell > stored ? 0 : c.cell - 1)].addSample();
        // A constant level looped over its full length gives output that does not run out or cross
        // zero during the render.
        s.frames.assign(64, 50);
        s.loop = xm::Loop::forward;
        s.loopLength = 64;
        m.instrumentCountField = static_cast<int16_t>(c.declared);
        SongPtr song = loadModule(m);
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(song->instrumentCount, c.kept);
        EXPECT_EQ(song->patterns[0].cells[0].instrument, c.cellLoaded);
        EXPECT_TRUE(keepsLoaderGuarantees(*song));
        if (c.cellLoaded != 0) {
            EXPECT_EQ(song->instruments[c.cellLoaded - 1].samples[0]->data[0], 50 * 256);
        }
        // The note sounds; in a cell that names no instrument it keeps the
        // channel's volume, 0 at the start.
        TundraPlayer* player = tundraCreate(8000);
        ASSERT_TRUE(tundraStart(player, song.get()));
        // 400 frames of two channels are 800 values, or 50 ms at 8000 Hz.
        int16_t pcm[2 * 400];
        ASSERT_EQ(tundraRender(player, pcm, 400), 400);
        tundraDestroy(player);
        // Compares two truths: all 800 values are zero exactly when the cell's instrument was
        // cleared. This catches an unwanted note as well as a missing one.
        EXPECT_EQ(std::count(std::begin(pcm), std::end(pcm), 0) == 800, c.cellLoaded == 0);
    }
}

// Header sizes larger than usual have to be stepped over in full. Two patterns, and two
// instruments with two samples each, are needed because a wrong step only shows in what is read
// next.
TEST(LoaderRules, HonoursTheStatedPatternAndSampleHeaderSizes) {
    struct Case {
        const char* what;
        uint32_t patternHeader, sampleHeader;
    };
    const Case cases[] = {
        {"the usual 9 and 40", 9, 40},
        {"a pattern header of 272 bytes", 272, 40},
        {"sample headers of 64 bytes", 9, 64},
        {"both larger", 300, 100},
        // Too small for the header's fields: read as the usual sizes.
        {"sizes below the fields", 5, 20},
        {"sizes of 0", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        xm::Module m;
        m.channels = 2;
        m.orders = {0, 1};
        for (int p = 0; p < 2; ++p) {
            m.pattern(p).rows = 2;
            // Row 1, channel 1 of two channels is cell 3, the last one of the pattern. The notes
            // 40 and 41 tell the patterns apart.
            m.pattern(p).cell(1, 1) = {static_cast<uint8_t>(40 + p), 2};
            m.pattern(p).headerLength = c.patternHeader;
        }
        for (int i = 1; i <= 2; ++i) {
            xm::Instrument& ins = m.instrument(i);
            // Every sample starts with its own value, 1 and 10 for the first instrument and 2 and
            // 20 for the second, so a swapped or shifted sample cannot pass.
            ins.addSample().frames = {static_cast<int16_t>(i), 7};
            ins.addSample().frames = {static_cast<int16_t>(10 * i)};
            ins.sampleHeaderSizeField = c.sampleHeader;
        }
        SongPtr song = loadModule(m);
        ASSERT_NE(song, nullptr);
        // A wrong step could also run past the end of the file and still load with a warning, so
        // the warning must be empty.
        EXPECT_STREQ(song->warning, "");
        for (int p = 0; p < 2; ++p) {
            EXPECT_EQ(song->patterns[p].cells[3].note, 40 + p);
            EXPECT_EQ(song->patterns[p].cells[3].instrument, 2);
        }
        for (int i = 0; i < 2; ++i) {
            const Instrument& ins = song->instruments[i];
            ASSERT_EQ(ins.sampleCount, 2);
            EXPECT_EQ(ins.samples[0]->length, 2u);
            EXPECT_EQ(ins.samples[0]->data[0], (i + 1) * 256);
            EXPECT_EQ(ins.samples[0]->data[1], 7 * 256);
            EXPECT_EQ(ins.samples[1]->data[0], 10 * (i + 1) * 256);
        }
    }
}

// 4-bit packing: 16 signed steps, then a byte per two frames, the low
// nibble first; each frame is the one before plus its step.
TEST(LoaderRules, UnpacksFourBitSamples) {
    const std::vector<int8_t> steps = {0, 1, 2, 4, 8, 16, 32, 64, -1, -2, -4, -8, -16, -32, -64, -128};
    // Steps 1, 4, 8, 16, -1, -128, -128 (wraps), 0.
    const std::vector<uint8_t> indices = {1, 3, 4, 5, 8, 15, 15, 0};
    // Running sums of the steps: 1, 1 + 4 = 5, 13, 29, 28, 28 - 128 = -100, then -228, which wraps
    // in 8 bits to 28, and a last step of 0 that keeps 28.
    const std::vector<int8_t> frames = {1, 5, 13, 29, 28, -100, (int8_t)28, 28};
    // With 7 frames the last byte holds just one, and its high nibble must not become an eighth
    // frame. Either length takes 16 + 4 = 20 bytes.
    for (size_t length : {size_t{8}, size_t{7}}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> packed(steps.begin(), steps.end());
        // Packs two indices to a byte, the earlier in the low nibble: 0x31, 0x54, 0xF8, 0x0F.
        for (size_t k = 0; k < length; k += 2)
            packed.push_back(static_cast<uint8_t>(indices[k] | (k + 1 < length ? indices[k + 1] << 4 : 0)));
        xm::Module m;
        xm::Sample& s = m.instrument(1).addSample();
        s.rawData = packed;
        // The length counts unpacked frames and not bytes in the file. A loader that moved on by 8
        // bytes instead of 20 would miss the next instrument.
        s.lengthField = static_cast<uint32_t>(length);
        // This value is all that sets the sample apart from a plain 8-bit one with the same
        // length.
        s.reservedField = 0xAD;
        m.instrument(2).addSample().frames = {99}; // found after the packed data
        SongPtr song = loadModule(m);
        ASSERT_NE(song, nullptr);
        const Sample& loaded = firstSample(song.get());
        ASSERT_EQ(loaded.length, length);
        for (size_t k = 0; k < length; ++k)
            EXPECT_EQ(loaded.data[k], frames[k] * 256) << k;
        EXPECT_EQ(song->instruments[1].samples[0]->data[0], 99 * 256);
    }
}

// Hooks over a fixed buffer whose seek can be told to fail.
std::vector<uint8_t> hookFile;
// One position shared by all the hooks, so only one file can be open at a time; opening it again
// starts from 0.
int64_t hookPosition;
// Seeks that may still succeed. A test must set it before loading, because at 0 the very first
// seek fails.
int seeksBeforeFailure;

void* hookOpen(const char*) {
    hookPosition = 0;
    // Any pointer that is not null will do as a handle, since the other hooks ignore it.
    return &hookFile;
}
int32_t hookClose(void*) {
    return 0;
}
int32_t hookRead(void* buffer, int32_t count, void*) {
    int32_t n = 0;
    // Stops at the end of the buffer and returns the shorter count, or 0 when a seek has already
    // gone past the end.
    for (; n < count && hookPosition < static_cast<int64_t>(hookFile.size()); ++n)
        static_cast<uint8_t*>(buffer)[n] = hookFile[static_cast<size_t>(hookPosition++)];
    return n;
}
int32_t hookSeek(void*, int32_t offset, int32_t origin) {
    // The count drops on every call, failed ones too, so once a seek has failed the later ones
    // fail as well. The position is left alone on failure.
    if (seeksBeforeFailure-- <= 0) return -1;
    // Origin 0 is from the start, any other from the current position. The result is not held to
    // the file's size, so seeking past the end succeeds, as it does with fseek.
    hookPosition = origin == 0 ? offset : hookPosition + offset;
    return 0;
}
int32_t hookTell(void*) {
    return static_cast<int32_t>(hookPosition);
}

TEST(LoaderRules, FailedSeekFailsTheLoad) {
    xm::Module m;
    m.pattern(0).cell(0, 0) = {1, 1};
    m.instrument(1).addSample().frames = {1, 2, 3};
    hookFile = m.bytes();
    fileSetHooks(hookOpen, hookClose, hookRead, hookSeek, hookTell);
    // More than the load needs, so this first pass succeeds and what is left over tells how many
    // seeks it made.
    seeksBeforeFailure = 1000;
    Song* whole = songLoad("x", nullptr);
    ASSERT_NE(whole, nullptr) << songLoadError();
    songRelease(whole);
    const int seeks = 1000 - seeksBeforeFailure;
    // Guards against a loop below that would check little or nothing if the loader made hardly any
    // seeks.
    ASSERT_GT(seeks, 3);
    // Loads once for each seek, letting `allowed` of them pass and failing the next. The same
    // bytes give the same seeks up to that point, so every seek of the full load gets its turn to
    // fail.
    for (int allowed = 0; allowed < seeks; ++allowed) {
        seeksBeforeFailure = allowed;
        EXPECT_EQ(songLoad("x", nullptr), nullptr) << allowed;
        // The reason must name the seek; ignoring its result would instead show up as some other
        // error or as a song that loads.
        EXPECT_NE(std::string(songLoadError()).find("cannot seek"), std::string::npos) << songLoadError();
    }
}

} // namespace

namespace {

// A song with a looped sample, both envelopes and a few cells: the base the
// guarantee tests damage.
xm::Module guaranteeBase() {
    xm::Module m;
    m.orders = {0, 1};
    m.pattern(1).rows = 8;
    m.pattern(0).cell(0, 0) = {49, 1, 0, xm::Effect::vibrato, 0x44};
    xm::Instrument& ins = m.instrument(1);
    xm::Sample& s = ins.addSample();
    // The cases below rely on these numbers: 100 frames with a loop from 10 to 60. A loop length
    // of 90 would just fit, and 91 would not.
    s.frames.assign(100, 3);
    s.loop = xm::Loop::forward;
    s.loopStart = 10;
    s.loopLength = 50;
    // Three points make 3 the first index outside, and the position 8 in the middle makes a third
    // position of 7 a falling one. Changing the points means changing the cases that break them.
    ins.volumeEnvelope = xm::Envelope({{0, 64}, {8, 20}, {16, 0}});
    ins.panningEnvelope = xm::Envelope({{0, 32}, {8, 0}});
    m.instrument(2); // no samples
    return m;
}

// Sends each kind of damage through a real load and asks only that the guarantees hold afterwards.
// The exact mended values are checked in the LoaderRules tests.
TEST(LoaderGuarantees, DamagedFilesLoadIntoSongsThatKeepThem) {
    struct Case {
        const char* what;
        std::function<void(xm::Module&)> damage;
    };
    const Case cases[] = {
        {"as written", [](xm::Module&) {}},
        {"restart past the song length", [](xm::Module& m) { m.restart = 50; }},
        {"negative restart", [](xm::Module& m) { m.restart = -3; }},
        {"a pattern stored without rows", [](xm::Module& m) { m.pattern(1).rowCountField = 0; }},
        {"an order naming a pattern the file lacks", [](xm::Module& m) { m.orders[1] = 200; }},
        {"notes past the note map",
         [](xm::Module& m) {
             m.pattern(0).cell(1, 1) = {200, 0};
         }},
        {"instrument numbers past 128",
         [](xm::Module& m) {
             m.pattern(0).cell(2, 1) = {49, 200};
         }},
        {"envelope point counts past 12, indices outside",
         [](xm::Module& m) {
             // The count of 200 is cut to 12, and the indices 30, 13 and 40 lie outside that too,
             // so neither sustain nor loop may stay on with them.
             xm::Envelope& e = m.instrument(1).volumeEnvelope;
             e.pointCountField = 200;
             e.sustain = e.loop = true;
             e.sustainPoint = 30;
             e.loopStart = 13;
             e.loopEnd = 40;
         }},
        {"envelope values above 64 and falling positions",
         [](xm::Module& m) {
             m.instrument(1).panningEnvelope.points = {{5, 65}, {2, 1000}, {9, 64}};
         }},
        {"an envelope of one point that is on",
         [](xm::Module& m) {
             m.instrument(1).volumeEnvelope.points = {{0, 64}};
         }},
        {"a loop past the sample's end",
         [](xm::Module& m) {
             m.instrument(1).samples[0].loopStartField = 90;
             // In 32 bits 90 + 0xFFFFFFFF wraps to 89, which would seem to lie inside the 100
             // frames. The end of the loop has to be worked out without that wrap.
             m.instrument(1).samples[0].loopLengthField = 0xFFFFFFFF;
         }},
        {"a loop starting past the sample's end",
         [](xm::Module& m) { m.instrument(1).samples[0].loopStartField = 500; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        xm::Module m = guaranteeBase();
        c.damage(m);
        SongPtr song = loadModule(m);
        ASSERT_NE(song, nullptr);
        EXPECT_TRUE(keepsLoaderGuarantees(*song));
    }
}

// Each guarantee broken by hand, as the loader never would: the check that
// playback asserts sees it.
TEST(LoaderGuarantees, TheCheckSeesEachBrokenGuarantee) {
    struct Case {
        const char* what;
        // Changes the song after loading, so the loader gets no chance to mend it.
        std::function<void(Song&)> poke;
    };
    // The slots point to const samples, so the cast is needed to break their loop fields. The
    // cases using this helper capture it by reference and must run while it is in scope.
    auto sample = [](Song& s) -> Sample& { return const_cast<Sample&>(*s.instruments[0].samples[0]); };
    const Case cases[] = {
        {"33 channels", [](Song& s) { s.channelCount = 33; }},
        {"song length 0", [](Song& s) { s.songLength = 0; }},
        {"restart at the song length", [](Song& s) { s.restartPosition = s.songLength; }},
        {"tempo 0", [](Song& s) { s.defaultBpm = 0; }},
        {"an order naming a missing pattern",
         [](Song& s) { s.orders[1] = static_cast<uint8_t>(s.patternCount); }},
        {"a pattern without rows", [](Song& s) { s.patterns[1].rowCount = 0; }},
        {"a note past the map", [](Song& s) { s.patterns[0].cells[0].note = 97; }},
        {"instrument 129", [](Song& s) { s.patterns[0].cells[0].instrument = 129; }},
        {"a null sample slot", [](Song& s) { s.instruments[0].samples[5] = nullptr; }},
        {"13 envelope points", [](Song& s) { s.instruments[0].volumeEnvelope.pointCount = 13; }},
        {"an envelope of one point that is on",
         [](Song& s) { s.instruments[0].panningEnvelope.pointCount = 1; }},
        {"a sustain index past the points",
         [](Song& s) {
             // The bit has to be set along with the index, because an index outside the points is
             // allowed while its bit is off, as TidiesEnvelopes shows.
             s.instruments[0].volumeEnvelope.type |= envelopeSustain;
             s.instruments[0].volumeEnvelope.sustain = 3;
         }},
        {"a loop end past the points",
         [](Song& s) {
             // Same pairing as for sustain: with three points, 3 is the first loop end outside,
             // and it counts only while the loop bit is on.
             s.instruments[0].volumeEnvelope.type |= envelopeLoop;
             s.instruments[0].volumeEnvelope.loopEnd = 3;
         }},
        {"an envelope value above 64", [](Song& s) { s.instruments[0].volumeEnvelope.points[1].value = 65; }},
        {"a falling envelope position",
         [](Song& s) { s.instruments[0].volumeEnvelope.points[2].position = 7; }},
        {"a loop past the sample's end", [&](Song& s) { sample(s).loopLength = 91; }},
        {"no loop length", [&](Song& s) { sample(s).loopLength = 0; }},
        {"an unknown loop mode", [&](Song& s) { sample(s).loopMode = 3; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh song for each case, so that one broken guarantee cannot hide that another goes
        // unseen.
        SongPtr song = loadModule(guaranteeBase());
        ASSERT_NE(song, nullptr);
        // The check must pass first; otherwise the failure expected below could come from the base
        // song and not from the poke.
        ASSERT_TRUE(keepsLoaderGuarantees(*song));
        c.poke(*song);
        EXPECT_FALSE(keepsLoaderGuarantees(*song));
    }
}

} // namespace
