// How long a song plays, and where it ends: when it would reach a row it has
// already played in the same pattern-loop state.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/api/api_songs.h"
#include "tools/song/songs.h"

namespace {

constexpr int64_t tick125 = 882; // frames of a tick at 125 BPM and 44,100 Hz
constexpr int64_t tick150 = 735;

// A one-channel song of silent rows: `patterns` patterns of `rows` rows
// played in `orders`, at speed `speed`, 125 BPM; `edit` adds the effects.
xm::Module rowsSong(std::vector<uint8_t> orders, int patterns, int rows, int speed,
                    const std::function<void(xm::Module&)>& edit = nullptr) {
    xm::Module m;
    m.channels = 2;
    m.speed = speed;
    m.bpm = 125;
    m.orders = std::move(orders);
    for (int p = 0; p < patterns; ++p)
        m.pattern(p).rows = rows;
    if (edit) edit(m);
    return m;
}

struct Case {
    std::string name;
    xm::Module module;
    int32_t passes;
    int64_t frames;
    int32_t lastOrder, lastRow, nextOrder, nextRow;
};

TEST(Duration, EndsWhereARowWouldPlayAgain) {
    const std::vector<Case> cases = {
        {"one pattern, then the wrap", rowsSong({0}, 1, 16, 3), 1, 16 * 3 * tick125, 0, 15, 0, 0},
        {"the wrap to the restart position",
         rowsSong({0, 1, 2}, 3, 8, 2, [](xm::Module& m) { m.restart = 1; }), 1, 24 * 2 * tick125, 2, 7, 1, 0},
        {"a second pass plays from the restart position",
         rowsSong({0, 1, 2}, 3, 8, 2, [](xm::Module& m) { m.restart = 1; }), 2, 40 * 2 * tick125, 2, 7, 1, 0},
        {"a jump back",
         rowsSong({0, 1, 2}, 3, 8, 2,
                  [](xm::Module& m) {
                      m.pattern(2).cell(3, 1) = {0, 0, 0, xm::Effect::positionJump, 1};
                  }),
         1, 20 * 2 * tick125, 2, 3, 1, 0},
        {"a pattern break forward is no end",
         rowsSong({0, 1}, 2, 8, 1,
                  [](xm::Module& m) {
                      m.pattern(0).cell(2, 0) = {0, 0, 0, xm::Effect::patternBreak, 0x05};
                  }),
         1, (3 + 3) * tick125, 1, 7, 0, 0},
        {"a pattern loop plays its rows three times",
         rowsSong({0}, 1, 8, 1,
                  [](xm::Module& m) {
                      m.pattern(0).cell(2, 0) = {0, 0, 0, xm::Effect::extended,
                                                 xm::nibbleCommand(xm::Extended::patternLoop, 0)};
                      m.pattern(0).cell(4, 0) = {0, 0, 0, xm::Effect::extended,
                                                 xm::nibbleCommand(xm::Extended::patternLoop, 2)};
                  }),
         1, (2 + 3 * 3 + 3) * tick125, 0, 7, 0, 0},
        {"a pattern delay",
         rowsSong({0}, 1, 4, 3,
                  [](xm::Module& m) {
                      m.pattern(0).cell(1, 0) = {0, 0, 0, xm::Effect::extended,
                                                 xm::nibbleCommand(xm::Extended::patternDelay, 2)};
                  }),
         1, (3 + 9 + 3 + 3) * tick125, 0, 3, 0, 0},
        {"speed and tempo changes",
         rowsSong({0}, 1, 4, 6,
                  [](xm::Module& m) {
                      m.pattern(0).cell(0, 0) = {0, 0, 0, xm::Effect::setSpeedOrTempo, 4};
                      m.pattern(0).cell(2, 1) = {0, 0, 0, xm::Effect::setSpeedOrTempo, 150};
                  }),
         1, 8 * tick125 + 8 * tick150, 0, 3, 0, 0},
        {"speed 0: every tick a row",
         rowsSong({0}, 1, 4, 6,
                  [](xm::Module& m) {
                      m.pattern(0).cell(0, 0) = {0, 0, 0, xm::Effect::setSpeedOrTempo, 0};
                  }),
         1, 4 * tick125, 0, 3, 0, 0},
        // A jump out of a running pattern loop leaves its count where it
        // was: the rows after it are played in each of the loop states 2, 1
        // and 0 before one repeats.
        {"a jump out of a pattern loop",
         rowsSong({0, 1}, 2, 4, 1,
                  [](xm::Module& m) {
                      m.pattern(0).cell(1, 0) = {0, 0, 0, xm::Effect::extended,
                                                 xm::nibbleCommand(xm::Extended::patternLoop, 0)};
                      m.pattern(0).cell(3, 0) = {0, 0, 0, xm::Effect::extended,
                                                 xm::nibbleCommand(xm::Extended::patternLoop, 2)};
                      m.pattern(0).cell(3, 1) = {0, 0, 0, xm::Effect::positionJump, 1};
                  }),
         1, 24 * tick125, 1, 3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Song* song = loadModuleBytes(c.module);
        ASSERT_NE(song, nullptr);
        TundraDuration d;
        ASSERT_TRUE(tundraGetDuration(song, 44100, c.passes, &d));
        EXPECT_TRUE(d.found);
        EXPECT_EQ(d.frames, c.frames);
        EXPECT_DOUBLE_EQ(d.seconds, static_cast<double>(c.frames) / 44100);
        EXPECT_EQ(d.lastOrder, c.lastOrder);
        EXPECT_EQ(d.lastRow, c.lastRow);
        EXPECT_EQ(d.nextOrder, c.nextOrder);
        EXPECT_EQ(d.nextRow, c.nextRow);
        tundraFreeSong(song);
    }
}

TEST(Duration, TheDemoSongEndsAfterOrderSevenRowSixtyThree) {
    Song* song = loadModuleBytes(demoSong());
    ASSERT_NE(song, nullptr);
    TundraDuration d;
    ASSERT_TRUE(tundraGetDuration(song, 44100, 1, &d));
    EXPECT_TRUE(d.found);
    EXPECT_EQ(d.lastOrder, 7);
    EXPECT_EQ(d.lastRow, 63);
    EXPECT_EQ(d.nextOrder, 0);
    EXPECT_EQ(d.nextRow, 0);
    // Rendered block by block: order 7, row 63 is first heard in the block
    // that begins at 65.75 s, and the block that holds the end's frame is
    // the first to report it, at the song's start again.
    TundraPlayer* player = tundraCreate(44100);
    ASSERT_TRUE(tundraStart(player, song));
    std::vector<int16_t> pcm(2 * SONG_BLOCK_FRAMES);
    int64_t lastRowBlock = -1, endBlock = -1;
    for (int64_t block = 0; endBlock < 0 && block < 4000; ++block) {
        tundraRender(player, pcm.data(), SONG_BLOCK_FRAMES);
        TundraPosition p;
        ASSERT_TRUE(tundraGetPosition(player, &p));
        if (lastRowBlock < 0 && p.order == 7 && p.row == 63) lastRowBlock = block;
        if (p.endsPassed == 1) {
            endBlock = block;
            EXPECT_EQ(p.order, 0);
            EXPECT_EQ(p.row, 0);
        }
    }
    EXPECT_NEAR(lastRowBlock * SONG_BLOCK_FRAMES / 44100.0, 65.75, 0.005);
    EXPECT_LE(endBlock * SONG_BLOCK_FRAMES, d.frames);
    EXPECT_GT((endBlock + 1) * SONG_BLOCK_FRAMES, d.frames);
    tundraDestroy(player);
    tundraFreeSong(song);
}

TEST(Duration, FollowsTheRate) {
    Song* song = loadModuleBytes(melodySong());
    ASSERT_NE(song, nullptr);
    TundraDuration at44, at48, at8;
    ASSERT_TRUE(tundraGetDuration(song, 44100, 1, &at44));
    ASSERT_TRUE(tundraGetDuration(song, 48000, 1, &at48));
    ASSERT_TRUE(tundraGetDuration(song, 8000, 1, &at8));
    // 48 rows of 3 ticks; a tick is 2.5 / 125 s, rounded down to frames.
    EXPECT_EQ(at44.frames, 48 * 3 * 882);
    EXPECT_EQ(at48.frames, 48 * 3 * 960);
    EXPECT_EQ(at8.frames, 48 * 3 * 160);
    EXPECT_NEAR(at48.seconds, at44.seconds, 0.01);
    EXPECT_FALSE(tundraGetDuration(song, 7000, 1, &at8));
    EXPECT_FALSE(tundraGetDuration(song, 44100, 0, &at8));
    EXPECT_FALSE(tundraGetDuration(nullptr, 44100, 1, &at8));
    EXPECT_FALSE(tundraGetDuration(song, 44100, 1, nullptr));
    tundraFreeSong(song);
}

} // namespace
