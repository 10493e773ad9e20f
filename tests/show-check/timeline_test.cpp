// The show's timeline against the show's own way of finding it: the song
// played live on the manual-clock device, one block at a time, the heard
// position read with songGetOrder and songGetRow and put through the
// schedule, as the display loop does on every frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/show-check/live_show.h"
#include "tools/song/songs.h"
#include "tools/xmwriter/xmwriter.h"

namespace {

TEST_F(Timeline, DemoSongSwitchesAndEndsWhereLivePlaybackDoes) {
    song = xm::loadSongFromBytes(demoSong().bytes());
    ASSERT_NE(song, nullptr) << songLoadError();
    ShowTimeline timeline;
    ASSERT_TRUE(computeShowTimeline(song, timeline));
    ASSERT_TRUE(timeline.ends);
    EXPECT_EQ(timeline.end.pass, 0);
    EXPECT_EQ(timeline.firstPassMiss, ShowEndMiss::none);
    EXPECT_EQ(timeline.end.order, 7);
    EXPECT_EQ(timeline.end.row, 63);
    EXPECT_NEAR(static_cast<double>(timeline.end.frame) / TUNDRA_DEFAULT_RATE, 65.75, 0.01);

    const LiveShow heard = playLive(song, timeline.end.frame / SONG_BLOCK_FRAMES + 10);
    expectSameShow(timeline, heard);
    // Every picture and the blank screen come up in the demo show.
    std::vector<bool> seen(SCHEDULE_BLANK_PICTURE + 1);
    for (const PictureSwitch& s : timeline.switches)
        seen[s.picture] = true;
    EXPECT_EQ(seen, std::vector<bool>(SCHEDULE_BLANK_PICTURE + 1, true));
}

} // namespace
