// The show's frame pacing: the waits it asks for on a fake clock, and that a
// paced show still sees every block of heard position, so the pictures
// switch exactly as in an unpaced show.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/schedule.h"
#include "platform/frame_pacer.h"
#include "player/player.h"
#include "tools/song/songs.h"

namespace {

using tundra::FramePacer;
using tundra::framePacerFor;
using tundra::framePacerWait;

TEST(FramePacer, IntervalFollowsTheScreenWithAFloorOf50FramesASecond) {
    struct Case {
        int32_t refreshHz;
        int64_t intervalMicros;
    };
    const Case cases[] = {{60, 15833}, {0, 15833}, {-1, 15833}, {144, 6597}, {30, 19000}, {50, 19000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refreshHz);
        EXPECT_EQ(framePacerFor(c.refreshHz).intervalMicros, c.intervalMicros);
    }
}

// Each frame takes `drawMicros` to draw and swap; the loop sleeps as long as
// the pacer says. Returns the times at which frames start.
std::vector<int64_t> frameStarts(FramePacer pacer, int64_t drawMicros, int64_t until) {
    std::vector<int64_t> starts;
    for (int64_t now = 0; now < until;) {
        starts.push_back(now);
        now += drawMicros;
        now += framePacerWait(pacer, now);
    }
    return starts;
}

TEST(FramePacer, AFastDriverIsHeldToTheScreensRate) {
    // A swap that returns at once (no wait for the blank): the pacer makes
    // the frames 15.8 ms apart, about 63 a second instead of thousands.
    for (const int64_t draw : {0, 100, 5000, 15000}) {
        SCOPED_TRACE(draw);
        const std::vector<int64_t> starts = frameStarts(framePacerFor(60), draw, 10'000'000);
        EXPECT_NEAR(double(starts.size()), 10e6 / 15833, 2.0);
    }
}

TEST(FramePacer, ALateFrameIsNotMadeUpByABurst) {
    // Each call comes when a frame has been drawn and swapped.
    FramePacer pacer = framePacerFor(60);
    EXPECT_EQ(framePacerWait(pacer, 1000), 0);     // the first frame: the next is due at 16833
    EXPECT_EQ(framePacerWait(pacer, 2000), 14833); // drawn in 1 ms: wait until 16833
    // That frame takes 17 ms, a little over its time: no wait, and the next
    // is due on the old cadence (48499), not pushed back.
    EXPECT_EQ(framePacerWait(pacer, 33833), 0);
    EXPECT_EQ(framePacerWait(pacer, 34833), 13666);
    // A stall of a quarter of a second: the pacer counts from there and the
    // next frame waits its whole interval again, rather than a burst of
    // frames catching up.
    EXPECT_EQ(framePacerWait(pacer, 300000), 0);
    EXPECT_EQ(framePacerWait(pacer, 301000), 14833);
}

TEST(FramePacer, AVsyncedSwapIsNotDelayedFurther) {
    // The swap itself waits for 60 Hz blanks: the pacer's shorter interval
    // never makes a frame miss the next blank.
    FramePacer pacer = framePacerFor(60);
    int64_t now = 0;
    for (int frame = 0; frame < 600; ++frame) {
        const int64_t blank = (int64_t(frame) + 1) * 1'000'000 / 60;
        now = blank + 200; // the swap returns just after the blank
        const int64_t wait = framePacerWait(pacer, now);
        ASSERT_EQ(wait, 0) << "frame " << frame;
    }
}

// The heard position of every 884-frame block of the demo song, from the
// player, as the show's queries would report it while the block plays.
struct BlockPosition {
    int32_t order, row;
};
std::vector<BlockPosition> demoSongBlocks() {
    const std::vector<uint8_t> bytes = demoSong().bytes();
    Song* song = tundraLoadMemory(bytes.data(), bytes.size(), nullptr, 0);
    EXPECT_NE(song, nullptr);
    TundraPlayer* player = tundraCreate(TUNDRA_DEFAULT_RATE);
    EXPECT_TRUE(tundraStart(player, song));
    std::vector<BlockPosition> blocks;
    std::vector<int16_t> pcm(2 * SONG_BLOCK_FRAMES);
    for (;;) {
        EXPECT_EQ(tundraRender(player, pcm.data(), SONG_BLOCK_FRAMES), SONG_BLOCK_FRAMES);
        TundraPosition position;
        EXPECT_TRUE(tundraGetPosition(player, &position));
        blocks.push_back({position.order, position.row});
        if (scheduleIsEnd(position.order, position.row) || blocks.size() > 10000) break;
    }
    tundraDestroy(player);
    tundraFreeSong(song);
    return blocks;
}

// The picture after each frame, for frames starting at `starts`, the frame
// at time t seeing the block heard then.
std::vector<int32_t> picturesSeen(const std::vector<BlockPosition>& blocks,
                                  const std::vector<int64_t>& starts, int64_t* endMicros) {
    std::vector<int32_t> switches;
    int32_t picture = 1;
    for (const int64_t t : starts) {
        const size_t block = size_t(t * TUNDRA_DEFAULT_RATE / 1'000'000 / SONG_BLOCK_FRAMES);
        if (block >= blocks.size()) break;
        const int32_t next = schedulePicture(blocks[block].order, blocks[block].row, picture);
        if (next != picture) switches.push_back(next);
        picture = next;
        if (scheduleIsEnd(blocks[block].order, blocks[block].row)) {
            *endMicros = t;
            break;
        }
    }
    return switches;
}

TEST(FramePacer, APacedShowSwitchesAsAnUnpacedOne) {
    const std::vector<BlockPosition> blocks = demoSongBlocks();
    ASSERT_TRUE(scheduleIsEnd(blocks.back().order, blocks.back().row));
    const int64_t songMicros =
        int64_t(blocks.size() + 1) * SONG_BLOCK_FRAMES * 1'000'000 / TUNDRA_DEFAULT_RATE;
    // Unpaced: a frame every 0.5 ms sees every block.
    std::vector<int64_t> everyBlock;
    for (int64_t t = 0; t < songMicros; t += 500)
        everyBlock.push_back(t);
    int64_t unpacedEnd = -1;
    const std::vector<int32_t> unpaced = picturesSeen(blocks, everyBlock, &unpacedEnd);
    ASSERT_GT(unpaced.size(), 100u);
    for (const int32_t refreshHz : {50, 60, 75, 144}) {
        for (const int64_t draw : {0, 3000, 12000}) {
            SCOPED_TRACE(testing::Message() << refreshHz << " Hz, " << draw << " us a frame");
            int64_t pacedEnd = -1;
            const std::vector<int32_t> paced =
                picturesSeen(blocks, frameStarts(framePacerFor(refreshHz), draw, songMicros), &pacedEnd);
            EXPECT_EQ(paced, unpaced);
            // The end point is seen within one frame of the unpaced show.
            const int64_t frameMicros = std::max(framePacerFor(refreshHz).intervalMicros, draw);
            EXPECT_GE(pacedEnd, unpacedEnd);
            EXPECT_LE(pacedEnd - unpacedEnd, frameMicros);
        }
    }
}

} // namespace
