// The show's display loop over live playback on the manual-clock device,
// for comparing the timeline with what the show itself would see.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/schedule.h"
#include "app/timeline.h"
#include "tests/output/fixture.h"
#include "tests/support/audio_manual.h"

inline constexpr uint64_t blockBytes = uint64_t{SONG_BLOCK_FRAMES} * 4;

// Puts the device at the start of block `block` since playback began and
// waits until the streaming thread has caught up with it.
inline bool moveDeviceToBlock(int64_t block) {
    manualSetPosition(static_cast<uint64_t>(block) * blockBytes);
    const auto target = static_cast<int32_t>(block % blockCount);
    return waitFor([target] { return live().writeBlock.load(std::memory_order_acquire) == target; });
}

struct LiveShow {
    std::vector<PictureSwitch> switches;
    std::vector<int32_t> pictureOfBlock; // what the screen shows while each block is heard
    int64_t endFrame = -1;
};

// The display loop over live playback, sampling every block once (or, for
// a display that falls behind, every `blocksPerFrame` blocks), until the
// end point is heard (as the show asks the player) or `maxBlocks`.
inline LiveShow playLive(Song* song, int64_t maxBlocks, int64_t blocksPerFrame = 1) {
    LiveShow show;
    EXPECT_TRUE(songWatchRow(song, 7, 63));
    EXPECT_TRUE(songPlay(song));
    int32_t picture = showStartPicture;
    for (int64_t block = 0; block < maxBlocks; block += blocksPerFrame) {
        if (!moveDeviceToBlock(block)) {
            ADD_FAILURE() << "the streaming thread did not reach block " << block;
            break;
        }
        const int32_t order = songGetOrder(song);
        const int32_t row = songGetRow(song);
        const int32_t next = schedulePicture(order, row, picture);
        const int64_t frame = block * SONG_BLOCK_FRAMES;
        if (block == 0 || next != picture)
            show.switches.push_back(PictureSwitch{{frame, order, row, 0}, next});
        picture = next;
        show.pictureOfBlock.push_back(picture);
        if (songWatchedRowHeard(song)) {
            show.endFrame = frame;
            break;
        }
    }
    songStop(song);
    songWatchRow(song, -1, 0);
    return show;
}

inline std::string describe(const PictureSwitch& s) {
    return std::to_string(s.at.frame) + ": " + std::to_string(s.at.order) + "/" + std::to_string(s.at.row) +
           " -> " + std::to_string(s.picture);
}

class Timeline : public ::testing::Test {
  protected:
    void SetUp() override {
        manualDeviceClear();
        useManualDevice();
    }
    void TearDown() override {
        if (song != nullptr) songFree(song);
        useSystemDevice();
        manualDeviceClear();
    }
    Song* song = nullptr;
};

// The live show against the timeline: the same switches at the same frames,
// the same picture on screen through every block, the same end.
inline void expectSameShow(const ShowTimeline& timeline, const LiveShow& heard) {
    EXPECT_EQ(heard.endFrame, timeline.ends ? timeline.end.frame : -1);
    ASSERT_EQ(heard.switches.size(), timeline.switches.size());
    for (size_t i = 0; i < heard.switches.size(); ++i)
        EXPECT_EQ(describe(timeline.switches[i]), describe(heard.switches[i])) << "switch " << i;
    for (size_t block = 0; block < heard.pictureOfBlock.size(); ++block) {
        const int64_t frame = static_cast<int64_t>(block) * SONG_BLOCK_FRAMES;
        ASSERT_EQ(timelinePictureAt(timeline, frame), heard.pictureOfBlock[block]) << "block " << block;
        ASSERT_EQ(timelinePictureAt(timeline, frame + SONG_BLOCK_FRAMES - 1), heard.pictureOfBlock[block])
            << "end of block " << block;
    }
}
