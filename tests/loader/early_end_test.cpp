// Files that end early: what they keep, what the song says of the rest.
#include "loader_support.h"

namespace {

// Two channels; patterns 0 to 2; instrument 1 with an 8-bit sample of 100
// frames and a 16-bit one of 50, instrument 2 with none, instrument 3 with
// an 8-bit sample of 40 frames.
xm::Module cutFixture() {
    xm::Module m;
    m.channels = 2;
    m.orders = {0, 1, 2};
    for (int p = 0; p < 3; ++p) {
        m.pattern(p).rows = p == 2 ? 2 : 4;
        m.pattern(p).cell(1, 0) = {static_cast<uint8_t>(30 + p), 1, 0x40, 0x0C, 0x20};
        m.pattern(p).cell(1, 1) = {static_cast<uint8_t>(50 + p), 3};
    }
    xm::Instrument& first = m.instrument(1);
    first.addSample().frames.assign(100, 3);
    xm::Sample& wide = first.addSample();
    wide.bits = 16;
    wide.frames.assign(50, 1000);
    wide.loop = xm::Loop::forward;
    wide.loopStart = 20;
    wide.loopLength = 30;
    m.instrument(2);
    m.instrument(3).addSample().frames.assign(40, -7);
    return m;
}

// Where the records of cutFixture's file start.
struct Layout {
    size_t patterns[3];
    size_t instruments[3];
    size_t end;
};

Layout layoutOf(const std::vector<uint8_t>& b) {
    Layout l{};
    size_t at = 336;
    for (size_t& p : l.patterns) {
        p = at;
        at += 9 + (b[at + 7] | b[at + 8] << 8);
    }
    l.instruments[0] = at;
    l.instruments[1] = at + 263 + 2 * 40 + 100 + 100;
    l.instruments[2] = l.instruments[1] + 29;
    l.end = l.instruments[2] + 263 + 40 + 40;
    return l;
}

TEST(EarlyEnd, SaysWhatTheFileLacksAndWhatIsEmpty) {
    const std::vector<uint8_t> whole = cutFixture().bytes();
    const Layout l = layoutOf(whole);
    ASSERT_EQ(l.end, whole.size());
    const size_t pattern0Data = l.patterns[1] - l.patterns[0] - 9;
    struct Case {
        size_t cut;
        std::string warning;
    };
    const Case cases[] = {
        {200, "the file ends at least 250 bytes early: every pattern and instrument is empty"},
        {l.patterns[0] + 4,
         "the file ends at least 110 bytes early: pattern 0 and after are empty, and so are "
         "the instruments"},
        {l.patterns[0] + 9 + 2,
         "the file ends at least " + std::to_string(pattern0Data - 2 + 18 + 87) +
             " bytes early: pattern 0 is cut short; pattern 1 and after are empty, and "
             "so are the instruments"},
        {l.patterns[2] + 9 + 1, "the file ends at least " +
                                    std::to_string(l.instruments[0] - l.patterns[2] - 10 + 87) +
                                    " bytes early: pattern 2 is cut short; the instruments are empty"},
        {l.instruments[0], "the file ends at least 87 bytes early: instrument 1 and after are empty"},
        {l.instruments[0] + 100, "the file ends at least 199 bytes early: instrument 1 and after are empty"},
        // Past the end every record counts the least it takes: a pattern
        // header of 9 bytes, an instrument header of 29.
        // The second sample header is cut: no data follows any header.
        {l.instruments[0] + 263 + 40 + 10,
         "the file ends at least 188 bytes early: instrument 1 and after are "
         "empty"},
        {l.instruments[0] + 263 + 80 + 100 + 60, "the file ends at least 98 bytes early: instrument 1 is cut "
                                                 "short at sample 2; instrument 2 and after are empty"},
        {l.instruments[1] + 10, "the file ends at least 48 bytes early: instrument 2 and after are empty"},
        // Only data of known size is missing: the count is exact.
        {l.end - 15, "the file ends 15 bytes early: instrument 3 is cut short at sample 1"},
        {l.end, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "cut at " << c.cut);
        const std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<long>(c.cut));
        SongPtr song = loadBytes(part);
        ASSERT_NE(song, nullptr) << songLoadError();
        EXPECT_EQ(song->warning, c.warning);
        EXPECT_TRUE(keepsLoaderGuarantees(*song));
    }
}

TEST(EarlyEnd, KeepsWhatTheFileHolds) {
    const std::vector<uint8_t> whole = cutFixture().bytes();
    const Layout l = layoutOf(whole);
    // Inside the 16-bit sample: 30 of its 50 frames are there, so its loop
    // (frames 20 to 50) ends at the last frame held.
    const size_t cut = l.instruments[0] + 263 + 80 + 100 + 60;
    SongPtr song = loadBytes(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(cut)));
    ASSERT_NE(song, nullptr) << songLoadError();
    EXPECT_EQ(song->missingBytes, 40 + 2 * 29); // and the two instruments after it, at least
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(song->patterns[p].cells[3].note, 50 + p);
    const Instrument& first = song->instruments[0];
    ASSERT_EQ(first.sampleCount, 2);
    EXPECT_EQ(first.samples[0]->length, 100u);
    EXPECT_EQ(first.samples[0]->data[99], 3 * 256);
    const Sample& wide = *first.samples[1];
    EXPECT_EQ(wide.length, 30u);
    EXPECT_EQ(wide.data[29], 1000);
    EXPECT_EQ(wide.loopMode, loopForward);
    EXPECT_EQ(wide.loopStart, 20u);
    EXPECT_EQ(wide.loopLength, 10u);
    EXPECT_EQ(wide.data[30], 1000); // the guard frame: the loop's first frame
    EXPECT_EQ(song->instruments[2].sampleCount, 0);
    EXPECT_EQ(song->instruments[2].samples[0], &emptySample);
}

TEST(EarlyEnd, GroupsTheThousands) {
    xm::Module m;
    m.instrument(1).addSample().frames.assign(1234567, 1);
    std::vector<uint8_t> bytes = m.bytes();
    bytes.resize(bytes.size() - 1234000);
    SongPtr song = loadBytes(bytes);
    ASSERT_NE(song, nullptr) << songLoadError();
    EXPECT_STREQ(song->warning, "the file ends 1,234,000 bytes early: instrument 1 is cut short at sample 1");
}

} // namespace
