// Songs on which the show never hears order position 7 row 63, built in
// code, and the reason the timeline gives for each; and songs that reach it
// where no block's position names it, or only on a later pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/timeline.h"
#include "tests/show-check/live_show.h"
#include "tools/xmwriter/xmwriter.h"

namespace {

using xm::Effect;

// `orders` order positions over short 16-row patterns, except the one at
// order position 7 (pattern 1), which has `rowsAtSeven` rows.
xm::Module songOf(int orders, int rowsAtSeven = 64) {
    xm::Module m;
    m.name = "ending test";
    m.channels = 2;
    m.orders.assign(static_cast<size_t>(orders), 0);
    if (orders > 7) m.orders[7] = 1;
    m.pattern(0).rows = 16;
    m.pattern(1).rows = rowsAtSeven;
    return m;
}

// A jump from the last row of order position 6 (pattern 2) to `target`.
xm::Module jumpAtSix(int orders, uint8_t target) {
    xm::Module m = songOf(orders);
    m.orders[6] = 2;
    m.pattern(2).rows = 16;
    m.pattern(2).cell(15, 0) = {0, 0, 0, Effect::positionJump, target};
    return m;
}

xm::Module breakAtSeven(int row) {
    xm::Module m = songOf(9);
    m.pattern(1).cell(row, 1) = {0, 0, 0, Effect::patternBreak, 0};
    return m;
}

// Order position 7 at speed 1 and 255 BPM: a row lasts one tick of 432
// frames, under a block's 884, so some rows are never the position of a
// block. With 16 rows in each earlier pattern, row 63 is one of them: no
// block reports it, yet it begins in one.
xm::Module shortRowsAtSeven() {
    xm::Module m = songOf(8);
    m.pattern(1).cell(0, 0) = {0, 0, 0, Effect::setSpeedOrTempo, 1};
    m.pattern(1).cell(0, 1) = {0, 0, 0, Effect::setSpeedOrTempo, 255};
    return m;
}

// Order position 7 row 63 heard only on the song's second time through.
// Channel 1's pattern loop goes back to the row its last E60 set, in
// whatever pattern plays: at order position 0, which only the first pass
// plays (the song restarts at 1), that is row 70, so the first pass jumps
// from order 7 row 30 past row 63; the second pass jumps back to row 0
// (set at order position 8) and plays on through row 63. The E61 at order
// position 8 row 1 ends the loop the jump started, so that the restart
// meets the loop state of the start: the song's end.
xm::Module loopPastSixtyThreeOnce() {
    xm::Module m = songOf(9, 128);
    m.speed = 2;
    m.restart = 1;
    m.orders[0] = 2;
    m.orders[8] = 3;
    m.pattern(2).rows = 72;
    m.pattern(2).cell(70, 0) = {0, 0, 0, Effect::extended, 0x60};
    m.pattern(1).cell(30, 0) = {0, 0, 0, Effect::extended, 0x61};
    m.pattern(3).rows = 16;
    m.pattern(3).cell(0, 0) = {0, 0, 0, Effect::extended, 0x60};
    m.pattern(3).cell(1, 0) = {0, 0, 0, Effect::extended, 0x61};
    return m;
}

struct Case {
    const char* name;
    xm::Module song;
    ShowEndMiss miss;
    const char* why; // what make-show --check says
};

TEST(ShowEnd, SongsThatNeverGetThereSayWhy) {
    const Case cases[] = {
        {"five order positions", songOf(5), ShowEndMiss::tooFewOrders,
         "order position 7 is never played: the song has only 5 positions, 0 to 4"},
        {"one order position", songOf(1), ShowEndMiss::tooFewOrders,
         "order position 7 is never played: the song has only 1 position, 0"},
        {"32 rows at order 7", songOf(8, 32), ShowEndMiss::shortPattern,
         "row 63 of order position 7 is never played: its pattern, 1, has only 32 rows, 0 to 31"},
        {"a jump over order 7", jumpAtSix(9, 8), ShowEndMiss::orderSkipped,
         "order position 7 is never heard: the song goes from order 6 row 15 to order 8 row 0"},
        {"a jump back before order 7", jumpAtSix(9, 2), ShowEndMiss::orderSkipped,
         "order position 7 is never heard: the song goes from order 6 row 15 to order 2 row 0 (the song's "
         "end: "
         "it plays on from there)"},
        {"a pattern break at order 7 row 40", breakAtSeven(40), ShowEndMiss::rowNotHeard,
         "order position 7 is left before row 63, by the jump or pattern break at its row 40: the song goes "
         "from order 7 row 40 to order 8 row 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char why[128];
        const std::vector<uint8_t> bytes = c.song.bytes();
        Song* song = tundraLoadMemory(bytes.data(), bytes.size(), why, sizeof why);
        ASSERT_NE(song, nullptr) << why;
        ShowTimeline timeline;
        ASSERT_TRUE(computeShowTimeline(song, timeline));
        EXPECT_FALSE(timeline.ends);
        EXPECT_EQ(timeline.firstPassMiss, c.miss);
        EXPECT_EQ(showEndMissText(timeline), c.why);
        // The later passes are looked at too, and give up no end either.
        EXPECT_EQ(timeline.scannedPasses, TimelineScan{}.passes);
        EXPECT_EQ(timeline.passStarts.size(), static_cast<size_t>(TimelineScan{}.passes - 1));
        // The step that misses it is one block to the next.
        if (c.miss == ShowEndMiss::orderSkipped || c.miss == ShowEndMiss::rowNotHeard) {
            EXPECT_EQ(timeline.missTo.frame, timeline.missFrom.frame + SONG_BLOCK_FRAMES);
        }
        tundraFreeSong(song);
    }
}

TEST_F(Timeline, ARowSixtyThreeShorterThanABlockStillEndsTheShow) {
    song = xm::loadSongFromBytes(shortRowsAtSeven().bytes());
    ASSERT_NE(song, nullptr) << songLoadError();
    ShowTimeline timeline;
    ASSERT_TRUE(computeShowTimeline(song, timeline));
    ASSERT_TRUE(timeline.ends);
    EXPECT_EQ(timeline.end.pass, 0);
    EXPECT_EQ(timeline.firstPassMiss, ShowEndMiss::none);
    // No block reports row 63: the one it begins in goes on past the song's
    // end and names the row the song goes on at. Row 63 was heard before
    // that end, on the first pass.
    EXPECT_EQ(timeline.end.order, 0);
    EXPECT_EQ(timeline.end.row, 0);
    ASSERT_EQ(timeline.passStarts.size(), 1u);
    EXPECT_EQ(timeline.passStarts[0].frame, timeline.end.frame);
    expectSameShow(timeline, playLive(song, timeline.end.frame / SONG_BLOCK_FRAMES + 10));
    // Rendered block by block, no position reported is order 7 row 63.
    TundraPlayer* player = tundraCreate(TUNDRA_DEFAULT_RATE);
    ASSERT_TRUE(tundraStart(player, song));
    std::vector<int16_t> pcm(2 * SONG_BLOCK_FRAMES);
    for (int64_t block = 0; block <= timeline.end.frame / SONG_BLOCK_FRAMES + 10; ++block) {
        ASSERT_EQ(tundraRender(player, pcm.data(), SONG_BLOCK_FRAMES), SONG_BLOCK_FRAMES);
        TundraPosition at;
        ASSERT_TRUE(tundraGetPosition(player, &at));
        ASSERT_FALSE(at.order == 7 && at.row == 63) << "block " << block;
    }
    tundraDestroy(player);
}

TEST(ShowEnd, ASongTooSlowForTheScanSaysHowFarItLooked) {
    // 256 rows at speed 31 and 32 BPM: order position 7 is over an hour in.
    xm::Module m = songOf(9, 256);
    m.speed = 31;
    m.bpm = 32;
    m.pattern(0).rows = 256;
    const std::vector<uint8_t> bytes = m.bytes();
    Song* song = tundraLoadMemory(bytes.data(), bytes.size(), nullptr, 0);
    ASSERT_NE(song, nullptr);
    TimelineScan scan;
    scan.maxFrames = 10 * TUNDRA_DEFAULT_RATE;
    ShowTimeline timeline;
    ASSERT_TRUE(computeShowTimeline(song, timeline, scan));
    EXPECT_FALSE(timeline.ends);
    EXPECT_EQ(timeline.firstPassMiss, ShowEndMiss::noSongEnd);
    // The fewest whole blocks that cover the ten seconds.
    EXPECT_EQ(timeline.scannedFrames,
              (scan.maxFrames + SONG_BLOCK_FRAMES - 1) / SONG_BLOCK_FRAMES * SONG_BLOCK_FRAMES);
    EXPECT_EQ(timeline.scannedPasses, 0);
    EXPECT_EQ(
        showEndMissText(timeline),
        "neither order position 7 row 63 nor the song's end comes within the first 0:10.003 of the song");
    tundraFreeSong(song);
}

TEST(ShowEnd, NullSongGivesNoTimeline) {
    ShowTimeline timeline;
    timeline.ends = true;
    EXPECT_FALSE(computeShowTimeline(nullptr, timeline));
    EXPECT_FALSE(timeline.ends);
    EXPECT_TRUE(timeline.switches.empty());
}

TEST_F(Timeline, AFrameDrawnLateStillEndsTheShowAtTheFirstFrameAfterTheEnd) {
    song = xm::loadSongFromBytes(shortRowsAtSeven().bytes());
    ASSERT_NE(song, nullptr) << songLoadError();
    ShowTimeline timeline;
    ASSERT_TRUE(computeShowTimeline(song, timeline));
    ASSERT_TRUE(timeline.ends);
    const int64_t endBlock = timeline.end.frame / SONG_BLOCK_FRAMES;
    // A frame every 9 blocks (180 ms), as long as 18 of order position 7's
    // rows.
    constexpr int64_t blocksPerFrame = 9;
    const LiveShow heard = playLive(song, endBlock + 30, blocksPerFrame);
    const int64_t firstFrameAfter = (endBlock + blocksPerFrame - 1) / blocksPerFrame * blocksPerFrame;
    EXPECT_EQ(heard.endFrame, firstFrameAfter * SONG_BLOCK_FRAMES);
}

TEST_F(Timeline, AnEndHeardOnlyOnALaterPassIsWhereLivePlaybackEnds) {
    song = xm::loadSongFromBytes(loopPastSixtyThreeOnce().bytes());
    ASSERT_NE(song, nullptr) << songLoadError();
    ShowTimeline timeline;
    ASSERT_TRUE(computeShowTimeline(song, timeline));
    ASSERT_TRUE(timeline.ends);
    EXPECT_EQ(timeline.end.pass, 1);
    EXPECT_EQ(timeline.end.order, 7);
    EXPECT_EQ(timeline.end.row, 63);
    EXPECT_EQ(timeline.firstPassMiss, ShowEndMiss::rowNotHeard);
    EXPECT_EQ(timeline.orderSevenJumpRow, -1);
    ASSERT_EQ(timeline.passStarts.size(), 1u);
    EXPECT_LT(timeline.passStarts[0].frame, timeline.end.frame);
    EXPECT_EQ(
        showEndMissText(timeline).rfind("row 63 of order position 7 is never played: the song goes from "
                                        "order 7 row 127 to order 8 row 0",
                                        0),
        0u)
        << showEndMissText(timeline);
    expectSameShow(timeline, playLive(song, timeline.end.frame / SONG_BLOCK_FRAMES + 10));
}

} // namespace
