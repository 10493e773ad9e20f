// Reading well-formed XM files and their edge cases.
#include <algorithm>
#include <cstring>

#include "loader_support.h"
#include <memory>

#include "player/replay/replayer.h"

using namespace tundra;

namespace {

// Sets the module's header, pattern, instrument and sample fields by hand, writes them as bytes,
// loads them back and compares field by field. Neighbouring fields get different values, such as
// vibrato 1, 2, 3 and 4, so a field read from the wrong offset shows up.
TEST(Loader, ReadsEveryFieldOfAWellFormedSong) {
    xm::Module m;
    m.channels = 3;
    // The highest order is 1, so two patterns count as used. Restart position 2 lies inside the
    // length of 3 and is kept as it is.
    m.orders = {1, 0, 1};
    m.restart = 2;
    m.flags = 0;
    m.speed = 4;
    m.bpm = 150;
    m.pattern(0).rows = 16;
    // The last cell of the last row: cells lie row by row, so a wrong row or channel stride would
    // put it somewhere else.
    m.pattern(0).cell(15, 2) = {49, 2, 0x30, 0x0A, 0x0F};
    m.pattern(1).rows = 2;
    m.pattern(1).cell(0, 0) = {xm::keyOff};
    // Instrument 1 still takes its place in the song, so the instrument filled in below loads at
    // index 1.
    m.instrument(1); // no samples
    xm::Instrument& ins = m.instrument(2);
    ins.noteMap[0] = 1;
    ins.noteMap[95] = 0;
    ins.volumeEnvelope = xm::Envelope({{0, 64}, {8, 40}, {20, 10}});
    ins.volumeEnvelope.sustain = true;
    ins.volumeEnvelope.sustainPoint = 1;
    ins.volumeEnvelope.loop = true;
    ins.volumeEnvelope.loopStart = 0;
    ins.volumeEnvelope.loopEnd = 2;
    ins.panningEnvelope = xm::Envelope({{0, 32}, {4, 0}});
    ins.vibratoType = 1;
    ins.vibratoSweep = 2;
    ins.vibratoDepth = 3;
    ins.vibratoRate = 4;
    ins.fadeout = 100;
    xm::Sample& a = ins.addSample();
    // Frames are given in the sample's own depth, here 8 bits, and load widened to 16 bits.
    a.frames = {1, 2, 3};
    a.volume = 40;
    a.finetune = -16;
    a.panning = 200;
    a.relativeNote = -12;
    ins.addSample().frames = {5};

    SongPtr song = loadModule(m);
    // Stops the test here on a failed load, because everything below reads through the pointer.
    ASSERT_NE(song, nullptr);
    EXPECT_STREQ(songLoadError(), "");
    EXPECT_EQ(song->songLength, 3);
    EXPECT_EQ(song->restartPosition, 2);
    EXPECT_EQ(song->channelCount, 3);
    EXPECT_EQ(song->usedPatternCount, 2);
    EXPECT_EQ(song->patternCount, 2);
    EXPECT_EQ(song->instrumentCount, 2);
    EXPECT_EQ(song->flags, 0);
    EXPECT_EQ(song->defaultSpeed, 4);
    EXPECT_EQ(song->defaultBpm, 150);
    EXPECT_EQ(song->orders[0], 1);
    EXPECT_EQ(song->orders[2], 1);
    EXPECT_EQ(song->initialGlobalVolume, 64);

    const Pattern& p0 = song->patterns[0];
    ASSERT_EQ(p0.rowCount, 16);
    // The index is row x channelCount + channel, here 15 x 3 + 2 = 47.
    const PatternCell& c = p0.cells[15 * 3 + 2];
    EXPECT_EQ(c.note, 49);
    EXPECT_EQ(c.instrument, 2);
    EXPECT_EQ(c.volume, 0x30);
    EXPECT_EQ(c.effect, 0x0A);
    EXPECT_EQ(c.param, 0x0F);
    EXPECT_EQ(p0.cells[0].note, 0);
    EXPECT_EQ(song->patterns[1].rowCount, 2);
    // A key off in the file loads as note 255, outside the range 1 to 96 of playable notes.
    EXPECT_EQ(song->patterns[1].cells[0].note, 255);

    const Instrument& empty = song->instruments[0];
    EXPECT_EQ(empty.sampleCount, 0);
    // The slots of an instrument without samples point at the one shared emptySample instead of
    // being null, so the address itself is compared.
    for (const Sample* slot : empty.samples)
        EXPECT_EQ(slot, &emptySample);

    const Instrument& i2 = song->instruments[1];
    EXPECT_EQ(i2.sampleCount, 2);
    EXPECT_EQ(i2.noteMap[0], 1);
    EXPECT_EQ(i2.volumeEnvelope.pointCount, 3);
    EXPECT_EQ(i2.volumeEnvelope.points[1].position, 8);
    EXPECT_EQ(i2.volumeEnvelope.points[1].value, 40);
    // Points after the three stored ones read as zero rather than as leftover bytes.
    EXPECT_EQ(i2.volumeEnvelope.points[12].position, 0);
    // The type is a set of bits: 1 for on, 2 for sustain and 4 for loop, which add up to 7. The
    // panning envelope below is merely on, so its type is 1.
    EXPECT_EQ(i2.volumeEnvelope.type, 7);
    EXPECT_EQ(i2.volumeEnvelope.sustain, 1);
    EXPECT_EQ(i2.volumeEnvelope.loopEnd, 2);
    EXPECT_EQ(i2.panningEnvelope.pointCount, 2);
    EXPECT_EQ(i2.panningEnvelope.type, 1);
    EXPECT_EQ(i2.panningEnvelope.points[0].value, 32);
    EXPECT_EQ(i2.vibratoType, 1);
    EXPECT_EQ(i2.vibratoSweep, 2);
    EXPECT_EQ(i2.vibratoDepth, 3);
    EXPECT_EQ(i2.vibratoRate, 4);
    // The loader stores the fadeout doubled: 100 in the file becomes 200.
    EXPECT_EQ(i2.fadeout, 200);
    for (int j = 2; j < 16; ++j)
        EXPECT_EQ(i2.samples[j], &emptySample);

    const Sample& s = *i2.samples[0];
    EXPECT_EQ(s.length, 3u);
    EXPECT_EQ(s.volume, 40);
    EXPECT_EQ(s.finetune, -16);
    EXPECT_EQ(s.panning, 200);
    EXPECT_EQ(s.relativeNote, -12);
    // This is the depth in memory, not in the file: the 8-bit frames were widened, so frame value
    // 3 reads as 768.
    EXPECT_EQ(s.bits, 16);
    EXPECT_EQ(s.loopMode, loopNone);
    EXPECT_EQ(s.data[2], 3 * 256);
    EXPECT_EQ(i2.samples[1]->data[0], 5 * 256);
}

// One row of two channels from raw packed bytes.
TEST(Loader, DecodesPackedCells) {
    // The data holds the packed bytes of the row, and first and second are the cells of channels 0
    // and 1 it must unpack to.
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        PatternCell first, second;
    };
    // A byte with the top bit set is a mask whose bits 0 to 4 say which of note, instrument,
    // volume, effect and param follow. So 0x84, 0x40 is a cell with only volume 0x40, and 0x90,
    // 0x22 one with only param 0x22. A byte without the top bit is itself the note, and the four
    // other fields follow it.
    const Case cases[] = {
        {"mask without fields is one byte", {0x80, 0x81, 12}, {0, 0, 0, 0, 0}, {12, 0, 0, 0, 0}},
        {"first byte 0 is a plain cell with no note", {0x00, 1, 2, 3, 4, 0x80}, {0, 1, 2, 3, 4}, {}},
        {"all mask bits", {0x9F, 1, 2, 3, 4, 5, 0x80}, {1, 2, 3, 4, 5}, {}},
        {"single fields", {0x84, 0x40, 0x90, 0x22}, {0, 0, 0x40, 0, 0}, {0, 0, 0, 0, 0x22}},
        {"mask bits 5 and 6 are ignored", {0xE2, 7, 0xE8, 0x0F}, {0, 7, 0, 0, 0}, {0, 0, 0, 0x0F, 0}},
        {"plain cells",
         {49, 1, 0x10, 0x0C, 0x40, 96, 2, 0, 0, 0},
         {49, 1, 0x10, 0x0C, 0x40},
         {96, 2, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        xm::Module m;
        m.channels = 2;
        m.pattern(0).rows = 1;
        // The raw bytes take the place of the packing the writer would choose, so forms such as a
        // mask with unused bits reach the loader.
        m.pattern(0).rawData = c.data;
        SongPtr song = loadModule(m);
        ASSERT_NE(song, nullptr);
        const PatternCell* cells = song->patterns[0].cells;
        // Compares the whole cell at once, which relies on its five one-byte fields lying next to
        // each other in the order note, instrument, volume, effect, param.
        EXPECT_EQ(0, std::memcmp(&cells[0], &c.first, 5));
        EXPECT_EQ(0, std::memcmp(&cells[1], &c.second, 5));
    }
}

// Loads one cell per case and checks how values at the edges of the valid ranges are stored.
TEST(Loader, MapsNoteAndInstrumentValues) {
    struct Case {
        uint8_t note, instrument;
        uint8_t storedNote, storedInstrument;
    };
    // Notes up to 96 stay, 97 and 255 become key off (255), and 98 and 254 become no note (0).
    // Instrument 128 is the highest kept: 129, 200 and 255 load as 0, no instrument.
    const Case cases[] = {
        {1, 1, 1, 1},    {96, 128, 96, 128}, {97, 129, 255, 0},
        {98, 200, 0, 0}, {254, 255, 0, 0},   {255, 0, 255, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "note " << int(c.note) << " instrument " << int(c.instrument));
        xm::Module m;
        m.channels = 1;
        m.pattern(0).rows = 1;
        // Mask 0x83 announces just a note and an instrument byte, so the row is three bytes long.
        m.pattern(0).rawData = std::vector<uint8_t>{0x83, c.note, c.instrument};
        SongPtr song = loadModule(m);
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(song->patterns[0].cells[0].note, c.storedNote);
        EXPECT_EQ(song->patterns[0].cells[0].instrument, c.storedInstrument);
    }
}

// An empty pattern is followed by a filled one, so a loader that took data bytes for the first
// would misread the header of the second.
TEST(Loader, PackedSizeZeroLeavesThePatternEmptyAndReadsNoData) {
    xm::Module m;
    m.channels = 2;
    m.orders = {0, 1};
    m.pattern(0).rows = 8; // no cells: stored with packed size 0
    m.pattern(1).rows = 4;
    m.pattern(1).cell(3, 1) = {60, 1};
    const auto bytes = m.bytes();
    // The file header ends at 336 and a pattern header has 9 bytes, with the packed size in its
    // bytes 7 and 8. The OR of both is 0 only if each is 0, which proves the writer produced the
    // case under test.
    ASSERT_EQ(bytes[336 + 7] | bytes[336 + 8], 0); // packed size 0, the next header follows at 345
    SongPtr song = loadModule(m);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->patterns[0].rowCount, 8);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(song->patterns[0].cells[k].note, 0);
    EXPECT_EQ(song->patterns[1].rowCount, 4);
    // Row 3, channel 1 of a two-channel pattern is cell 3 x 2 + 1 = 7.
    EXPECT_EQ(song->patterns[1].cells[7].note, 60);
}

// The highest order is 5 but three patterns are stored. The loader makes patterns 3 to 5 itself,
// with 64 empty rows each, so that each order in the table leads to a pattern.
TEST(Loader, OrderTableNamingUnstoredPatternsGetsEmptyPatterns) {
    xm::Module m;
    m.channels = 2;
    m.orders = {0, 5, 1, 2};
    for (int p = 0; p < 3; ++p)
        m.pattern(p).rows = 8;
    SongPtr song = loadModule(m);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->usedPatternCount, 6);
    EXPECT_EQ(song->patternCount, 6);
    EXPECT_EQ(song->patterns[2].rowCount, 8);
    for (int p = 3; p < 6; ++p) {
        ASSERT_EQ(song->patterns[p].rowCount, 64);
        // 64 rows of 2 channels are 128 cells, each of which must be allocated and zero.
        for (int k = 0; k < 64 * 2; ++k)
            EXPECT_EQ(song->patterns[p].cells[k].note, 0);
    }
}

// Just the first songLength orders decide how many patterns are used. Counting the 9 as well would
// give 10 patterns instead of 2.
TEST(Loader, OrdersPastTheSongLengthDoNotCount) {
    xm::Module m;
    m.orders = {0, 1, 9};
    // Replaces the length the writer would take from the three orders, so the 9 stays in the table
    // but outside the song.
    m.songLengthField = 2;
    m.pattern(0);
    SongPtr song = loadModule(m);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->usedPatternCount, 2);
    EXPECT_EQ(song->patternCount, 2);
    EXPECT_EQ(song->orders[2], 9); // held, never played
}

// The pattern count is the larger of what the orders need (0 + 1 = 1) and what the file stores
// (4), while usedPatternCount follows the orders alone.
TEST(Loader, StoredPatternsBeyondTheOrdersAreKept) {
    xm::Module m;
    m.orders = {0};
    // Asking for pattern 3 makes the writer store patterns 0 to 3.
    m.pattern(3).rows = 5;
    SongPtr song = loadModule(m);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->usedPatternCount, 1);
    EXPECT_EQ(song->patternCount, 4);
    EXPECT_EQ(song->patterns[3].rowCount, 5);
}

// Covers no sample, one sample and a full instrument of 16. The second instrument comes after the
// first one's sample data, so it loads correctly only if exactly that data was read.
TEST(Loader, SampleCounts) {
    for (int count : {0, 1, 16}) {
        SCOPED_TRACE(count);
        xm::Module m;
        xm::Instrument& ins = m.instrument(1);
        // Each sample's single frame is its own index, so a swapped slot shows: sample 5 must read
        // 5 x 256 = 1280.
        for (int j = 0; j < count; ++j)
            ins.addSample().frames = {static_cast<int16_t>(j)};
        m.instrument(2).addSample().frames = {77};
        SongPtr song = loadModule(m);
        ASSERT_NE(song, nullptr);
        const Instrument& loaded = song->instruments[0];
        EXPECT_EQ(loaded.sampleCount, count);
        for (int j = 0; j < 16; ++j) {
            if (j < count)
                EXPECT_EQ(loaded.samples[j]->data[0], j * 256);
            else
                EXPECT_EQ(loaded.samples[j], &emptySample);
        }
        EXPECT_EQ(song->instruments[1].samples[0]->data[0], 77 * 256);
    }
}

// The next instrument begins where this one's stored header size says, not where the last field
// used ends. Reading straight on would take the padding for the header of instrument 2.
TEST(Loader, InstrumentWithoutSamplesContinuesAtItsHeaderSize) {
    xm::Module m;
    xm::Instrument& none = m.instrument(1);
    none.headerSizeField = 263; // as many writers store it; the rest is padding
    none.fadeout = 500;         // not stored without samples
    m.instrument(2).addSample().frames = {3};
    SongPtr song = loadModule(m);
    ASSERT_NE(song, nullptr);
    // A loaded fadeout would read 1000, twice the 500 set above. Zero shows that the loader takes
    // no such fields from an instrument without samples.
    EXPECT_EQ(song->instruments[0].fadeout, 0);
    EXPECT_EQ(song->instruments[0].noteMap[0], 0);
    EXPECT_EQ(song->instruments[1].samples[0]->data[0], 3 * 256);
}

// An envelope needs two points to have a segment between them. With fewer, the loader clears the
// whole type, even when the file has the on, sustain and loop bits set.
TEST(Loader, EnvelopeWithFewerThanTwoPointsIsOff) {
    for (int points : {0, 1}) {
        xm::Module m;
        xm::Instrument& ins = m.instrument(1);
        ins.addSample();
        ins.volumeEnvelope.points.assign(static_cast<size_t>(points), {0, 64});
        // Forces the type byte in the file, so the zero after loading must come from the loader
        // and not from the writer.
        ins.volumeEnvelope.typeField = 7;
        ins.panningEnvelope.points.assign(static_cast<size_t>(points), {0, 32});
        ins.panningEnvelope.typeField = 1;
        SongPtr song = loadModule(m);
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(song->instruments[0].volumeEnvelope.type, 0);
        EXPECT_EQ(song->instruments[0].panningEnvelope.type, 0);
    }
}

TEST(Loader, FadeoutIsDoubledIn16Bits) {
    // The doubling wraps at 16 bits: 0x8001 x 2 = 0x10002 keeps 2, while 0x7FFF gives 0xFFFE, the
    // largest result without a wrap.
    for (auto [stored, loaded] :
         {std::pair<uint16_t, uint16_t>{100, 200}, {0, 0}, {0x8001, 2}, {0x7FFF, 0xFFFE}}) {
        xm::Module m;
        m.instrument(1).addSample();
        m.instrument(1).fadeout = stored;
        SongPtr song = loadModule(m);
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(song->instruments[0].fadeout, loaded) << stored;
    }
}

// Loops as the file states them in bytes, and what the loader makes of them.
TEST(Loader, NormalisesSampleLoops) {
    // The inputs are in bytes as in the file, the expected length, loopStart and loopLength in
    // frames. For 16-bit samples the two differ by a factor of 2.
    struct Case {
        const char* what;
        int bits;
        uint32_t byteLength, loopStartBytes, loopLengthBytes;
        uint8_t type;
        uint32_t length, loopStart, loopLength;
        uint8_t loopMode;
    };
    // The low two bits of the type choose the loop: 1 is forward, 2 or 3 ping-pong. A sample
    // without a usable loop gets start 0 and its full length. In the last case 4 and 20 bytes are
    // frames 2 and 10, and 2 + 10 runs past the 5 frames, so 3 remain. In the case above it, 2 +
    // 0xFFFFFFFF would wrap to 1 in 32 bits and look valid, yet the loop must be cut to 10 - 2 =
    // 8.
    const Case cases[] = {
        {"16-bit forward loop in bytes", 16, 10, 2, 4, 0x11, 5, 1, 2, loopForward},
        {"16-bit loop of one byte has no loop", 16, 10, 2, 1, 0x11, 5, 0, 5, loopNone},
        {"both loop bits are ping-pong", 8, 10, 2, 4, 0x03, 10, 2, 4, loopPingPong},
        {"ping-pong", 8, 10, 0, 10, 0x02, 10, 0, 10, loopPingPong},
        {"no loop ignores the loop fields", 8, 10, 3, 4, 0x00, 10, 0, 10, loopNone},
        {"loop length 0 is no loop", 8, 10, 3, 0, 0x01, 10, 0, 10, loopNone},
        {"other type bits are ignored", 8, 10, 2, 4, 0xE4 | 0x01, 10, 2, 4, loopForward},
        {"loop start at the end is no loop", 8, 10, 10, 4, 0x01, 10, 0, 10, loopNone},
        {"loop start past the end is no loop", 8, 10, 50, 4, 0x02, 10, 0, 10, loopNone},
        {"loop past the end is shortened", 8, 10, 6, 8, 0x01, 10, 6, 4, loopForward},
        {"loop sum past 2^32 is shortened, not wrapped", 8, 10, 2, 0xFFFFFFFF, 0x01, 10, 2, 8, loopForward},
        {"16-bit loop past the end is shortened", 16, 10, 4, 20, 0x12, 5, 2, 3, loopPingPong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t frames = c.bits == 16 ? c.byteLength / 2 : c.byteLength;
        std::vector<int16_t> pcm;
        // The ramp starts at 1, so no real frame is 0 and a zero found below can only be a guard
        // frame or the room around the data.
        for (uint32_t k = 0; k < frames; ++k)
            pcm.push_back(static_cast<int16_t>(k + 1));
        xm::Module m = oneSample(c.bits, pcm);
        xm::Sample& s = m.instruments[0].samples[0];
        s.loopStartField = c.loopStartBytes;
        s.loopLengthField = c.loopLengthBytes;
        // Overrides the whole type byte, the 16-bit flag 0x10 included, which is why the 16-bit
        // cases carry 0x11 or 0x12.
        s.typeField = c.type;
        SongPtr song = loadModule(m);
        ASSERT_NE(song, nullptr);
        const Sample& loaded = firstSample(song.get());
        EXPECT_EQ(loaded.length, c.length);
        EXPECT_EQ(loaded.loopStart, c.loopStart);
        EXPECT_EQ(loaded.loopLength, c.loopLength);
        EXPECT_EQ(loaded.loopMode, c.loopMode);
        // The guard frame after the loop: the loop start's frame for a forward
        // loop, the last loop frame for ping-pong, silence without a loop.
        const uint32_t end = loaded.loopStart + loaded.loopLength;
        // In each case this is the frame heard after the last one: back to the start, the last one
        // again on the way back, or nothing.
        const int16_t expected = c.loopMode == loopForward    ? loaded.data[loaded.loopStart]
                                 : c.loopMode == loopPingPong ? loaded.data[end - 1]
                                                              : int16_t{0};
        EXPECT_EQ(loaded.data[end], expected);
        // If the loop ends at the sample's end, the guard frame takes data[length] and the zeros
        // start one later. For a loop of frames 2 to 5 in a sample of 10, they start at 10.
        for (uint32_t k = std::max(end + 1, loaded.length); k < loaded.length + sampleRoomFrames; ++k)
            EXPECT_EQ(loaded.data[k], 0) << k;
        for (int k = -8; k < 0; ++k)
            EXPECT_EQ(loaded.data[k], 0) << k;
    }
}

// The loop covers frames 1 and 2, so the guard lands on frame 3, inside the sample. Its 400 is
// lost, which does no harm because playback never leaves the loop, and frame 4 stays as it was.
TEST(Loader, ForwardLoopGuardFrameOf16BitExample) {
    xm::Module m = oneSample(16, {100, 200, 300, 400, 500});
    xm::Sample& s = m.instruments[0].samples[0];
    s.loop = xm::Loop::forward;
    s.loopStart = 1;
    s.loopLength = 2;
    SongPtr song = loadModule(m);
    ASSERT_NE(song, nullptr);
    const Sample& loaded = firstSample(song.get());
    EXPECT_EQ(loaded.data[3], 200); // frame 3 overwritten by the copy of frame 1
    EXPECT_EQ(loaded.data[4], 500);
}

// Each stored value is the difference to the frame before, starting from 0.
TEST(Loader, DeltaDecodesSampleData) {
    struct Case {
        int bits;
        std::vector<uint8_t> file;
        std::vector<int16_t> frames;
    };
    // In the first case 0x10, 0x10, 0xE0 add up to 16, 32 and 0, which are then multiplied by 256.
    // The sum must wrap in the sample's own depth before it is widened: 0x7F + 1 is -128 in 8 bits
    // and gives -0x8000. In the third case the little-endian steps are 1000, -3000 and 500.
    const Case cases[] = {
        {8, {0x10, 0x10, 0xE0}, {4096, 8192, 0}},
        {8, {0x7F, 0x01, 0x01}, {0x7F00, -0x8000, -0x7F00}}, // 8-bit wrap-around
        {16, {0xE8, 0x03, 0x48, 0xF4, 0xF4, 0x01}, {1000, -2000, -1500}},
        {16, {0xFF, 0x7F, 0x01, 0x00}, {32767, -32768}}, // 16-bit wrap-around
    };
    for (const Case& c : cases) {
        xm::Module m = oneSample(c.bits, {});
        xm::Sample& s = m.instruments[0].samples[0];
        s.rawData = c.file;
        // The length in the file counts bytes and has to be set by hand because the frames are
        // empty: 6 bytes make 3 frames of 16 bits.
        s.lengthField = static_cast<uint32_t>(c.file.size());
        SongPtr song = loadModule(m);
        ASSERT_NE(song, nullptr);
        const Sample& loaded = firstSample(song.get());
        ASSERT_EQ(loaded.length, c.frames.size());
        EXPECT_EQ(loaded.bits, 16);
        for (size_t k = 0; k < c.frames.size(); ++k)
            EXPECT_EQ(loaded.data[k], c.frames[k]) << k;
    }
}

// Sends irregular data through the writer's delta coding and the loader's decoding, in both
// depths. The jumps between neighbouring frames are often too large for the depth, so the
// wrap-around is used constantly.
TEST(Loader, WriterAndReaderRoundTripPcm) {
    std::vector<int16_t> pcm8, pcm16;
    uint32_t seed = 12345;
    for (int k = 0; k < 3000; ++k) {
        // Unsigned arithmetic wraps without undefined behaviour, and the fixed seed gives the same
        // data on every run. The frames come from the upper bits because the low bits of such a
        // generator repeat quickly.
        seed = seed * 1103515245 + 12345;
        pcm16.push_back(static_cast<int16_t>(seed >> 16));
        pcm8.push_back(static_cast<int8_t>(seed >> 24));
    }
    xm::Module m = oneSample(8, pcm8);
    // The 16-bit data follows the 3000 bytes of the 8-bit sample, so a wrong byte count in the
    // first shifts the second.
    xm::Sample& s16 = m.instruments[0].addSample();
    s16.bits = 16;
    s16.frames = pcm16;
    SongPtr song = loadModule(m);
    ASSERT_NE(song, nullptr);
    const Instrument& ins = song->instruments[0];
    for (size_t k = 0; k < pcm8.size(); ++k)
        ASSERT_EQ(ins.samples[0]->data[k], pcm8[k] * 256) << k;
    for (size_t k = 0; k < pcm16.size(); ++k)
        ASSERT_EQ(ins.samples[1]->data[k], pcm16[k]) << k;
}

// The arguments of one call, without the buffer pointer, for checking after the load.
struct CallbackCall {
    int32_t byteCount, bits, instrument, sample;
};
// The callback gets no pointer of the caller's own, so it records its calls here, and a test must
// clear the list before it loads.
std::vector<CallbackCall> callbackCalls;

// Delivers plain PCM: bytes 1, 2, 3, ... (not delta-coded).
void deliverRamp(void* buffer, int32_t byteCount, int32_t bits, int32_t instrument, int32_t sample) {
    callbackCalls.push_back({byteCount, bits, instrument, sample});
    auto* bytes = static_cast<uint8_t*>(buffer);
    // The values wrap at 256: byte 254 is 255 and byte 255 is 0.
    for (int32_t k = 0; k < byteCount; ++k)
        bytes[k] = static_cast<uint8_t>(k + 1);
}

// A callback replaces the sample data of the file. It is called once for each sample that has a
// length, and the loader must still step over the file's data to find the next instrument.
TEST(Loader, SampleLoadCallbackDeliversPlainData) {
    xm::Module m;
    m.instrument(1); // no samples: no call
    xm::Instrument& ins = m.instrument(2);
    xm::Sample& s8 = ins.addSample();
    s8.frames.assign(1000, 5);
    ins.addSample(); // length 0: no call
    xm::Sample& s16 = ins.addSample();
    s16.bits = 16;
    s16.frames.assign(10, -7);
    m.instrument(3).addSample().frames = {9, 9}; // read after the skipped data

    callbackCalls.clear();
    SongPtr withCallback = loadModule(m, deliverRamp);
    ASSERT_NE(withCallback, nullptr);
    ASSERT_EQ(callbackCalls.size(), 3u);
    // Instrument and sample indices count from 0, and the size is in bytes: the 10 frames of 16
    // bits arrive as 20. Sample 1 is missing because it is empty, yet the next one keeps index 2.
    const CallbackCall expected[] = {{1000, 8, 1, 0}, {20, 16, 1, 2}, {2, 8, 2, 0}};
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(callbackCalls[k].byteCount, expected[k].byteCount);
        EXPECT_EQ(callbackCalls[k].bits, expected[k].bits);
        EXPECT_EQ(callbackCalls[k].instrument, expected[k].instrument);
        EXPECT_EQ(callbackCalls[k].sample, expected[k].sample);
    }
    const Instrument& ins2 = withCallback->instruments[1];
    // Widened, not decoded: byte k + 1 becomes (k + 1) x 256.
    EXPECT_EQ(ins2.samples[0]->data[0], 256);
    // The last byte is 1000 & 0xFF = 0xE8, which widens to 0xE800, or -6144 as a signed frame.
    EXPECT_EQ(ins2.samples[0]->data[999], static_cast<int16_t>((1000 & 0xFF) << 8));
    EXPECT_EQ(ins2.samples[0]->bits, 16);
    // Two bytes form one frame, low byte first: bytes 1 and 2 give 0x0201, and bytes 19 and 20
    // give 0x1413 in frame 9.
    EXPECT_EQ(ins2.samples[2]->data[0], 0x0201);
    EXPECT_EQ(ins2.samples[2]->data[9], 0x1413);
    // The stream passed over the file's own data: the next instrument's
    // header and data are where they would be without a callback.
    EXPECT_EQ(withCallback->instrumentCount, 3);
    EXPECT_EQ(withCallback->instruments[2].samples[0]->length, 2u);
    EXPECT_EQ(withCallback->instruments[2].samples[0]->data[1], 0x0200);

    // Loading the same module again without a callback gives the file's own frames, so the
    // callback applied to that one load only.
    SongPtr without = loadModule(m);
    ASSERT_NE(without, nullptr);
    EXPECT_EQ(without->instruments[2].samples[0]->data[1], 9 * 256);
}

// A tick lasts 2.5 / bpm seconds, which at 44100 Hz is 110250 / bpm frames.
TEST(Loader, SetTempoMatchesTheTickLength) {
    auto replayer = std::make_unique<Replayer>();
    // The rate must be set before setTempo, which gets nothing but the replayer and the tempo and
    // works out the frames from both.
    replayer->outputRate = 44100;
    // 110250 / 125 is exactly 882, while 110250 / 32 = 3445.3 and 110250 / 255 = 432.4 show the
    // rounding down.
    const std::pair<int32_t, int32_t> known[] = {{125, 882}, {32, 3445}, {255, 432}, {1, 110250}};
    for (auto [bpm, frames] : known) {
        setTempo(*replayer, bpm);
        EXPECT_EQ(replayer->state.samplesPerTick, frames) << bpm;
    }
    // 44100 x 2.5 / bpm, rounded down, for every tempo a song can set.
    for (int32_t bpm = 1; bpm <= 255; ++bpm) {
        setTempo(*replayer, bpm);
        EXPECT_EQ(replayer->state.samplesPerTick, 110250 / bpm) << bpm;
    }
}

// Data points into a larger block, with at least eight zero frames before the first frame and
// eight after the last. Code that reads a few frames to either side then gets silence.
TEST(Loader, SampleDataHasZeroRoomOnBothSides) {
    xm::Module m = oneSample(16, {-1, -2, -3, -4});
    SongPtr song = loadModule(m);
    ASSERT_NE(song, nullptr);
    const Sample& s = firstSample(song.get());
    for (int k = -8; k < 0; ++k)
        EXPECT_EQ(s.data[k], 0) << k;
    EXPECT_EQ(s.data[3], -4);
    for (int k = 4; k < 12; ++k)
        EXPECT_EQ(s.data[k], 0) << k;
}

// A sample of length 0 has a null data pointer, so users must check the length before reading. The
// loop asked for is dropped, since there is no frame to repeat and no place for a guard frame.
TEST(Loader, EmptySampleHasNoData) {
    xm::Module m = oneSample(8, {});
    m.instruments[0].samples[0].loop = xm::Loop::forward;
    m.instruments[0].samples[0].loopLength = 4;
    SongPtr song = loadModule(m);
    ASSERT_NE(song, nullptr);
    const Sample& s = firstSample(song.get());
    EXPECT_EQ(s.data, nullptr);
    EXPECT_EQ(s.length, 0u);
    EXPECT_EQ(s.loopMode, loopNone);
}

} // namespace
