// The XM reader of the writer's model: what the writer writes reads back to
// the same bytes, what the model cannot hold is settled as the loader
// settles it, and a cut file keeps what came before the cut.
#include <gtest/gtest.h>

#include "tools/xmwriter/xmparse.h"
#include "tools/xmwriter/xmwriter.h"

namespace {

std::optional<xm::Module> parse(const std::vector<uint8_t>& bytes) {
    return xm::parseModule(bytes.data(), bytes.size());
}

// A module using every part of the model that a well-formed file stores.
xm::Module everything() {
    xm::Module m;
    m.name = "every\x01part";
    m.trackerName = "tests";
    m.channels = 3;
    m.orders = {1, 0, 1, 2};
    m.restart = 2;
    m.flags = 0;
    m.speed = 4;
    m.bpm = 150;
    m.pattern(0).rows = 2;
    m.pattern(0).cell(1, 2) = {xm::keyOff, 0, 0x10, 0x0C, 0x40};
    m.pattern(1).rows = 256;
    m.pattern(1).cell(255, 0) = {96, 2, 0xFF, 35, 0xFF};
    m.pattern(1).cell(7, 1) = {1, 1};
    m.pattern(2).rows = 0;
    xm::Instrument& a = m.instrument(1);
    a.name = "lead";
    a.volumeEnvelope = xm::Envelope({{0, 64}, {4, 32}, {9, 0}});
    a.volumeEnvelope.sustain = true;
    a.volumeEnvelope.sustainPoint = 1;
    a.panningEnvelope = xm::Envelope({{0, 0}, {3, 64}}, false);
    a.panningEnvelope.loop = true;
    a.panningEnvelope.loopEnd = 1;
    a.vibratoType = 2;
    a.vibratoSweep = 3;
    a.vibratoDepth = 4;
    a.vibratoRate = 5;
    a.fadeout = 1000;
    a.noteMap[40] = 1;
    xm::Sample& s8 = a.addSample();
    s8.frames = {0, 127, -128, 5};
    s8.loop = xm::Loop::forward;
    s8.loopStart = 1;
    s8.loopLength = 2;
    s8.name = "eight";
    xm::Sample& s16 = a.addSample();
    s16.bits = 16;
    s16.frames = {-32768, 32767, 0};
    s16.loop = xm::Loop::pingPong;
    s16.loopLength = 3;
    s16.volume = 40;
    s16.finetune = -100;
    s16.panning = 7;
    s16.relativeNote = -12;
    m.instrument(3).name = "empty";
    return m;
}

TEST(XmParse, ReadsBackWhatTheWriterWrote) {
    const std::vector<uint8_t> bytes = everything().bytes();
    const std::optional<xm::Module> m = parse(bytes);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->name, "every\x01part");
    EXPECT_EQ(m->channels, 3);
    ASSERT_EQ(m->instruments.size(), 3u);
    EXPECT_EQ(m->instruments[0].samples[1].frames, (std::vector<int16_t>{-32768, 32767, 0}));
    EXPECT_EQ(m->bytes(), bytes);
}

TEST(XmParse, SettlesWhatTheModelCannotHoldAsTheLoaderDoes) {
    xm::Module m;
    m.channels = 2;
    m.pattern(0).rows = 1;
    m.pattern(0).cell(0, 0) = {255, 200, 0, 0, 0}; // note 255 is a key-off; no instrument 200
    m.pattern(0).cell(0, 1) = {120};               // no note 120
    std::vector<uint8_t> bytes = m.bytes();
    const std::optional<xm::Module> settled = parse(bytes);
    ASSERT_TRUE(settled);
    const xm::Cell* keyOff = settled->patterns[0].findCell(0, 0);
    ASSERT_TRUE(keyOff);
    EXPECT_EQ(keyOff->note, xm::keyOff);
    EXPECT_EQ(keyOff->instrument, 0);
    EXPECT_EQ(settled->patterns[0].findCell(0, 1), nullptr);

    xm::Module wide;
    wide.channelCountField = 40;
    wide.songLengthField = 0;
    bytes = wide.bytes();
    const std::optional<xm::Module> narrowed = parse(bytes);
    ASSERT_TRUE(narrowed);
    EXPECT_EQ(narrowed->channels, 32);
    EXPECT_EQ(narrowed->orders.size(), 1u);
}

TEST(XmParse, PassesOverTheOddByteOfA16BitSample) {
    xm::Module m;
    xm::Instrument& ins = m.instrument(1);
    xm::Sample& odd = ins.addSample();
    odd.bits = 16;
    odd.lengthField = 5;
    odd.rawData = std::vector<uint8_t>{1, 0, 2, 0, 9};
    ins.addSample().frames = {3, 4};
    const std::vector<uint8_t> bytes = m.bytes();
    const std::optional<xm::Module> read = parse(bytes);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->instruments[0].samples.size(), 2u);
    EXPECT_EQ(read->instruments[0].samples[0].frames, (std::vector<int16_t>{1, 3}));
    EXPECT_EQ(read->instruments[0].samples[1].frames, (std::vector<int16_t>{3, 4}));
}

TEST(XmParse, KeepsWhatCameBeforeACut) {
    const std::vector<uint8_t> whole = everything().bytes();
    struct Case {
        size_t cut; // bytes kept from the end
        size_t patterns, instruments, lastFrames;
    };
    // The last two instruments have no samples (29 bytes each); before them,
    // sample data of 4 + 6 bytes.
    const Case cases[] = {
        {29, 3, 2, 3},                     // inside the last instrument's header: the two before it stay
        {2 * 29 + 2, 3, 1, 2},             // inside the 16-bit sample's data: the frames present stay
        {whole.size() - 336 - 5, 0, 0, 0}, // inside the first pattern's header
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(c.cut));
        const std::optional<xm::Module> m = parse(bytes);
        ASSERT_TRUE(m) << c.cut;
        EXPECT_EQ(m->patterns.size(), c.patterns) << c.cut;
        ASSERT_EQ(m->instruments.size(), c.instruments) << c.cut;
        if (c.instruments > 0) {
            EXPECT_EQ(m->instruments[0].samples[1].frames.size(), c.lastFrames) << c.cut;
        }
        EXPECT_NO_THROW(m->bytes()) << c.cut;
    }
}

TEST(XmParse, RefusesWhatIsNoXmModule) {
    std::vector<uint8_t> bytes = xm::Module{}.bytes();
    EXPECT_FALSE(parse(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 300)));
    bytes[0] = 'e';
    EXPECT_FALSE(parse(bytes));
    EXPECT_FALSE(xm::parseModule(nullptr, 0));
}

} // namespace
