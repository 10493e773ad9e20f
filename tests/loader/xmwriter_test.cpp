// The XM writer's bytes, checked against the file layout by hand, and the
// memory-backed hooks' contract.
#include <gtest/gtest.h>

#include <stdexcept>

#include "player/loader/song.h"
#include "player/loader/stream.h"
#include "tools/xmwriter/from_song.h"
#include "tools/xmwriter/xmwriter.h"

using namespace tundra;

namespace {

// Reads a little-endian 16-bit value, low byte first: E8 03 gives 1000. Nothing checks the index,
// so a caller needs `at + 1` to lie inside the buffer.
uint32_t u16At(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8);
}
// Joins two 16-bit reads, low half first, so four bytes from `at` must exist.
uint32_t u32At(const std::vector<uint8_t>& b, size_t at) {
    return u16At(b, at) | (u16At(b, at + 2) << 16);
}

TEST(XmWriter, ModuleHeaderFields) {
    xm::Module m;
    m.channels = 6;
    m.orders = {2, 0, 1};
    m.restart = 1;
    m.flags = 0;
    m.speed = 3;
    m.bpm = 140;
    // Asking for pattern 2 also brings patterns 0 and 1 into being, hence the count of 3 below.
    // Instruments are numbered from 1, so instrument(2) gives two, not three.
    m.pattern(2);
    m.instrument(2);
    const auto b = m.bytes();
    EXPECT_EQ(std::string(b.begin(), b.begin() + 17), "Extended Module: ");
    EXPECT_EQ(b[37], 0x1A);
    // The size counts from its own field at offset 60, so the first pattern starts at 60 + 276 =
    // 336, the base of the offsets below.
    EXPECT_EQ(u32At(b, xm::headerSizeOffset), 276u);
    EXPECT_EQ(u16At(b, xm::songLengthOffset), 3u);
    EXPECT_EQ(u16At(b, xm::restartOffset), 1u);
    EXPECT_EQ(u16At(b, xm::channelCountOffset), 6u);
    EXPECT_EQ(u16At(b, xm::patternCountOffset), 3u);
    EXPECT_EQ(u16At(b, xm::instrumentCountOffset), 2u);
    EXPECT_EQ(u16At(b, xm::flagsOffset), 0u);
    EXPECT_EQ(u16At(b, xm::speedOffset), 3u);
    EXPECT_EQ(u16At(b, xm::bpmOffset), 140u);
    EXPECT_EQ(b[xm::ordersOffset], 2);
    EXPECT_EQ(b[xm::ordersOffset + 2], 1);
    // Three empty patterns of 9 bytes each, then two empty instruments of 29.
    ASSERT_EQ(b.size(), 336u + 3 * 9 + 2 * 29);
    EXPECT_EQ(u32At(b, 336), 9u);
    // An untouched pattern has 64 rows and a packed size of 0: its empty cells take no bytes at
    // all.
    EXPECT_EQ(u16At(b, 336 + 5), 64u);
    EXPECT_EQ(u16At(b, 336 + 7), 0u);
    EXPECT_EQ(u32At(b, 336 + 27), 29u);
}

TEST(XmWriter, PacksCellsCompactOrPlain) {
    xm::Module m;
    m.channels = 2;
    xm::Pattern& p = m.pattern(0);
    p.rows = 2;
    p.cell(0, 0) = {49, 1, 0, 0, 0};
    p.cell(1, 1) = {97, 2, 0x40, 0x0F, 6};
    auto b = m.bytes();
    // A byte with the top bit set is a mask of the fields that follow: 0x83 announces note and
    // instrument, 0x80 an empty cell. The last cell has all five fields, so it goes without a
    // mask, and its note 97, being below 0x80, can't be taken for one.
    const std::vector<uint8_t> compact = {0x83, 49, 1, 0x80, 0x80, 97, 2, 0x40, 0x0F, 6};
    EXPECT_EQ(u16At(b, 336 + 7), compact.size());
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 345, b.begin() + 345 + compact.size()), compact);

    p.packing = xm::Packing::plain;
    b = m.bytes();
    // Plain packing spends five bytes on every cell, empty or not: 2 rows * 2 channels * 5 = 20.
    EXPECT_EQ(u16At(b, 336 + 7), 20u);
    EXPECT_EQ(b[345], 49);
    EXPECT_EQ(b[346], 1);
    EXPECT_EQ(b[347], 0);
}

TEST(XmWriter, RefusesCellsOutsideThePattern) {
    xm::Module m;
    m.channels = 2;
    m.pattern(0).rows = 4;
    // Row 4 is one past the last of four rows. cell() accepts it, and the check comes when bytes()
    // is called.
    m.pattern(0).cell(4, 0).note = 1;
    EXPECT_THROW(m.bytes(), std::invalid_argument);
    // A fifth row makes the first cell valid, so the second throw can come from channel 2 alone.
    m.pattern(0).rows = 5;
    m.pattern(0).cell(0, 2).note = 1;
    EXPECT_THROW(m.bytes(), std::invalid_argument);
}

// Each stored value is the difference from the frame before, wrapped to the sample's width. In 8
// bits, 32 to 0 is -32, or 0xE0, and -128 to 127 is 255, or 0xFF. In 16 bits, 1000 to -2000 is
// -3000, stored as 48 F4.
TEST(XmWriter, SamplesAreDeltaCodedWithLoopsInBytes) {
    struct Case {
        int bits;
        std::vector<int16_t> frames;
        std::vector<uint8_t> data;
    };
    const Case cases[] = {
        {8, {16, 32, 0, -128, 127}, {16, 16, 0xE0, 0x80, 0xFF}},
        {16, {1000, -2000, -1500}, {0xE8, 0x03, 0x48, 0xF4, 0xF4, 0x01}},
    };
    for (const Case& c : cases) {
        xm::Module m;
        xm::Sample& s = m.instrument(1).addSample();
        s.bits = c.bits;
        s.frames = c.frames;
        s.loop = xm::Loop::pingPong;
        s.loopStart = 1;
        s.loopLength = 2;
        const auto b = m.bytes();
        // No pattern is stored: the instrument follows the module header.
        const size_t header = 336 + 263;
        // Lengths and loop points are set in frames but stored in bytes, so the 16-bit loop at
        // frame 1 for 2 frames is written as 2 and 4.
        const uint32_t unit = c.bits / 8;
        EXPECT_EQ(u32At(b, 336), 263u);
        EXPECT_EQ(u16At(b, 336 + 27), 1u);
        EXPECT_EQ(u32At(b, header), c.frames.size() * unit);
        EXPECT_EQ(u32At(b, header + 4), 1 * unit);
        EXPECT_EQ(u32At(b, header + 8), 2 * unit);
        // The low bits hold the loop kind, 2 for ping-pong, and 0x10 marks 16-bit data.
        EXPECT_EQ(b[header + 14], c.bits == 16 ? 0x12 : 0x02);
        ASSERT_EQ(b.size(), header + 40 + c.data.size());
        EXPECT_EQ(std::vector<uint8_t>(b.begin() + header + 40, b.end()), c.data);
    }
}

TEST(XmWriter, EnvelopeAndInstrumentFields) {
    xm::Module m;
    xm::Instrument& ins = m.instrument(1);
    ins.noteMap[95] = 3;
    ins.volumeEnvelope = xm::Envelope({{0, 64}, {10, 32}});
    ins.volumeEnvelope.sustain = true;
    ins.volumeEnvelope.sustainPoint = 1;
    ins.panningEnvelope.points = {{5, 7}};
    ins.panningEnvelope.typeField = 0xFF;
    ins.vibratoRate = 9;
    ins.fadeout = 100;
    ins.addSample();
    m.pattern(0);
    const auto b = m.bytes();
    // One empty pattern of 9 bytes precedes the instrument.
    const size_t s = 336 + 9;
    EXPECT_EQ(b[s + 33 + 95], 3);
    // A point is two 16-bit values, position then level, so the second point starts 4 bytes in.
    // Each envelope has room for 12 points, which puts the panning one 48 bytes later, at 177.
    EXPECT_EQ(u16At(b, s + 129 + 4), 10u);
    EXPECT_EQ(u16At(b, s + 129 + 6), 32u);
    EXPECT_EQ(u16At(b, s + 177), 5u);
    EXPECT_EQ(b[s + 225], 2);
    EXPECT_EQ(b[s + 226], 1);
    EXPECT_EQ(b[s + 227], 1);
    // 1 for an envelope in use plus 2 for sustain. The panning envelope's typeField is written as
    // given instead.
    EXPECT_EQ(b[s + 233], 3);
    EXPECT_EQ(b[s + 234], 0xFF);
    EXPECT_EQ(b[s + 238], 9);
    EXPECT_EQ(u16At(b, s + 239), 100u);
}

// A song the loader keeps as it is written comes back from moduleFromSong
// as the same bytes. (Loops end with their samples: the frame after a loop
// is the guard frame once loaded.)
TEST(XmWriter, ALoadedSongIsWrittenAsTheSameFile) {
    xm::Module m;
    m.name = "round trip";
    m.channels = 3;
    m.orders = {0, 2, 1, 2};
    m.restart = 1;
    m.flags = 0;
    m.speed = 4;
    m.bpm = 140;
    m.pattern(0).cell(0, 0) = {49, 1, 0x40, 0x04, 0x37};
    m.pattern(0).cell(3, 2) = {xm::keyOff, 0, 0, 0x14, 0};
    m.pattern(1).rows = 7;
    m.pattern(1).cell(6, 1) = {96, 3, 0xC8, 33, 0x12};
    m.pattern(2).rows = 1;
    xm::Instrument& lead = m.instrument(1);
    lead.name = "lead";
    lead.volumeEnvelope = xm::Envelope({{0, 64}, {8, 20}, {30, 0}});
    lead.volumeEnvelope.sustain = true;
    lead.volumeEnvelope.sustainPoint = 1;
    lead.panningEnvelope = xm::Envelope({{0, 10}, {4, 50}});
    lead.panningEnvelope.loop = true;
    lead.panningEnvelope.loopEnd = 1;
    lead.vibratoType = 2;
    lead.vibratoSweep = 5;
    lead.vibratoDepth = 6;
    lead.vibratoRate = 7;
    lead.fadeout = 300;
    // Sample numbers in the map count from 0, so this note plays the second sample.
    lead.noteMap[40] = 1;
    xm::Sample& a = lead.addSample();
    a.name = "a";
    a.frames = {1, -2, 3, -4, 5, -6, 7, -8};
    a.loop = xm::Loop::forward;
    a.loopStart = 2;
    // 2 + 6 reaches the end of the eight frames, as the round trip needs.
    a.loopLength = 6;
    a.volume = 50;
    a.finetune = -20;
    a.panning = 30;
    a.relativeNote = -12;
    xm::Sample& b = lead.addSample();
    b.bits = 16;
    b.frames = {1000, -1000, 30000, -30000};
    b.loop = xm::Loop::pingPong;
    b.loopLength = 4;
    m.instrument(2).name = "none";
    m.instrument(3).addSample().frames = {9};
    const std::vector<uint8_t> bytes = m.bytes();
    Song* song = xm::loadSongFromBytes(bytes);
    // Stops here on a failed load, since the next line dereferences the song.
    ASSERT_NE(song, nullptr) << songLoadError();
    EXPECT_TRUE(xm::moduleFromSong(*song).bytes() == bytes);
    songRelease(song);
}

TEST(MemoryHooks, ReadSeekTellFollowTheHookContract) {
    xm::installMemoryHooks();
    xm::setMemoryFile("a", {1, 2, 3, 4, 5});
    ASSERT_TRUE(streamHooksInstalled());
    EXPECT_EQ(streamHooks.open("b"), nullptr);
    void* h = streamHooks.open("a");
    ASSERT_NE(h, nullptr);
    // The failed open of "b" left no handle behind.
    EXPECT_EQ(xm::openMemoryHandles(), 1);
    uint8_t buf[8] = {};
    EXPECT_EQ(streamHooks.read(buf, 2, h), 2);
    EXPECT_EQ(buf[1], 2);
    // Origin 1 is relative to the current position: 2 + 1 = 3. Origin 0 counts from the start.
    EXPECT_EQ(streamHooks.seek(h, 1, 1), 0);
    EXPECT_EQ(streamHooks.tell(h), 3);
    // Two bytes remain after position 3, so a request for eight returns a short count.
    EXPECT_EQ(streamHooks.read(buf, 8, h), 2);
    EXPECT_EQ(buf[0], 4);
    EXPECT_EQ(streamHooks.seek(h, 100, 0), 0); // past the end is allowed...
    EXPECT_EQ(streamHooks.read(buf, 1, h), 0); // ...and reads nothing
    EXPECT_EQ(streamHooks.seek(h, -1, 0), -1);
    // A refused seek leaves the position where it was.
    EXPECT_EQ(streamHooks.tell(h), 100);
    // 100 + INT32_MAX doesn't fit in 32 bits, so the seek must fail rather than wrap.
    EXPECT_EQ(streamHooks.seek(h, INT32_MAX, 1), -1);
    xm::clearMemoryFiles(); // an open handle keeps its bytes
    EXPECT_EQ(streamHooks.seek(h, 0, 0), 0);
    EXPECT_EQ(streamHooks.read(buf, 8, h), 5);
    streamHooks.close(h);
    EXPECT_EQ(xm::openMemoryHandles(), 0);
}

} // namespace
