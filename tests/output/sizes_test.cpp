#include <gtest/gtest.h>

#include <limits>

#include <memory>

#include "player/mixer/mixer.h"
#include "player/output.h"
#include "player/pcm.h"
#include "player/playback.h"
#include "tools/xmwriter/xmwriter.h"

using namespace tundra;

namespace {

// A minimal loaded song.
struct MinimalSong {
    Song* song = xm::loadSongFromBytes(xm::Module{}.bytes());
    ~MinimalSong() { songRelease(song); }
};

// A context at `rate` that has started the song.
std::unique_ptr<Player> startedAt(int32_t rate, const MinimalSong& minimal) {
    auto player = std::make_unique<Player>();
    player->outputRate = rate;
    playbackReset(*player, minimal.song);
    return player;
}

} // namespace

TEST(OutputSizes, DerivedFromTheOutputRate) {
    const MinimalSong song;
    const auto player = startedAt(44100, song);
    EXPECT_EQ(player->blockFrames, 884);
    EXPECT_EQ(ringFramesOf(*player), 88400);
    EXPECT_EQ(ringBlocks, 100);
    EXPECT_EQ(ringFramesOf(*player) * 4, 353600);
    EXPECT_EQ(SONG_BLOCK_FRAMES, player->blockFrames);
}

TEST(OutputSizes, BlockLengthRoundsUpToAMultipleOfFour) {
    struct Case {
        int32_t rate, frames;
    };
    const Case cases[] = {
        {44100, 884},               // 882 computed
        {48000, 960},               // already a multiple of 4
        {22050, 444},               // 441 computed
        {8000, 160},  {11025, 220}, // 220.5 truncates to 220
    };
    for (const Case& c : cases)
        EXPECT_EQ(blockFramesAt(c.rate), c.frames) << "rate " << c.rate;
}

TEST(OutputSizes, RampLengthAfterAStart) {
    const MinimalSong song;
    const auto player = startedAt(44100, song);
    EXPECT_EQ(player->mixer.rampLength, 128);
    EXPECT_EQ(player->mixer.rampLengthInv, 0.0078125f);
}

TEST(ClipToPcm16, RoundsToNearestEvenAndClamps) {
    struct Case {
        float in;
        int16_t out;
    };
    const Case cases[] = {
        {0.5f, 0},
        {1.5f, 2},
        {2.5f, 2},
        {-0.5f, 0},
        {32767.4f, 32767},
        {40000.0f, 32767},
        {-32768.6f, -32768},
        {-50000.0f, -32768},
        {-1.5f, -2},
        {-2.5f, -2},
        {0.49f, 0},
        {-0.51f, -1},
        {32766.5f, 32766},
        {32767.5f, 32767},
        {-32767.5f, -32768},
        {0.0f, 0},
        {std::numeric_limits<float>::infinity(), 32767},
        {-std::numeric_limits<float>::infinity(), -32768},
    };
    for (const Case& c : cases) {
        const float frame[2] = {c.in, 0.0f};
        int16_t pcm[2] = {1234, 1234};
        clipToPcm16(pcm, frame, 1);
        EXPECT_EQ(pcm[0], c.out) << c.in;
        EXPECT_EQ(pcm[1], 0) << c.in;
    }
}

TEST(ClipToPcm16, KeepsFrameOrderLeftThenRight) {
    const float mix[6] = {1.0f, -2.0f, 3.0f, -4.0f, 5.0f, -6.0f};
    int16_t pcm[6] = {};
    clipToPcm16(pcm, mix, 3);
    const int16_t expected[6] = {1, -2, 3, -4, 5, -6};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(pcm[i], expected[i]) << i;
}

TEST(ClipToPcm16, NothingForEmptyCountsOrNullPointers) {
    const float mix[2] = {100.0f, 200.0f};
    int16_t pcm[2] = {7, 7};
    clipToPcm16(pcm, mix, 0);
    clipToPcm16(pcm, mix, -3);
    clipToPcm16(nullptr, mix, 1);
    clipToPcm16(pcm, nullptr, 1);
    EXPECT_EQ(pcm[0], 7);
    EXPECT_EQ(pcm[1], 7);
}
