// Seeking to an order position: playback goes on from its row 0 with the
// channels as they are, and the positions reported afterwards are right,
// rendered or live.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include "player/context.h"
#include "tests/api/api_songs.h"
#include "tests/support/audio_manual.h"

namespace {

// Four order positions over four patterns of 8 rows at speed 2, 125 BPM:
// a row lasts 1764 frames, an order position 14112.
xm::Module fourOrders() {
    xm::Module m;
    m.channels = 2;
    m.speed = 2;
    m.orders = {0, 1, 2, 3};
    for (int p = 0; p < 4; ++p)
        m.pattern(p).rows = 8;
    xm::Sample& s = m.instrument(1).addSample();
    s.bits = 16;
    s.frames.assign(256, 3000);
    s.loop = xm::Loop::forward;
    s.loopLength = 256;
    m.pattern(0).cell(0, 0) = {49, 1};
    return m;
}

constexpr int32_t rowFrames = 2 * 882;
constexpr int32_t orderFrames = 8 * rowFrames;

// (order, row) after each of `blocks` blocks.
std::vector<std::pair<int, int>> positionsAfterBlocks(TundraPlayer* player, int blocks) {
    std::vector<std::pair<int, int>> seen;
    std::vector<int16_t> pcm(2 * SONG_BLOCK_FRAMES);
    for (int i = 0; i < blocks; ++i) {
        tundraRender(player, pcm.data(), SONG_BLOCK_FRAMES);
        TundraPosition p;
        tundraGetPosition(player, &p);
        if (seen.empty() || seen.back() != std::make_pair(p.order, p.row)) seen.emplace_back(p.order, p.row);
    }
    return seen;
}

TEST(Seek, ARenderGoesOnFromRowZeroOfTheOrder) {
    Song* song = loadModuleBytes(fourOrders());
    ASSERT_NE(song, nullptr);
    TundraPlayer* player = tundraCreate(44100);
    EXPECT_FALSE(tundraSeekOrder(player, 1)) << "nothing plays";
    ASSERT_TRUE(tundraStart(player, song));
    std::vector<int16_t> pcm(2 * 5000);
    tundraRender(player, pcm.data(), 5000); // into order 0, row 2

    ASSERT_TRUE(tundraSeekOrder(player, 2));
    TundraPosition p;
    ASSERT_TRUE(tundraGetPosition(player, &p));
    EXPECT_EQ(p.order, 2);
    EXPECT_EQ(p.pattern, 2);
    EXPECT_EQ(p.row, 0);
    EXPECT_EQ(p.tick, 0);
    EXPECT_EQ(p.frames, 2 * orderFrames) << "song time where order 2 starts";

    // The rows that play: all of order 2 and 3 in turn, then the wrap.
    std::vector<std::pair<int, int>> expected;
    for (int order : {2, 3})
        for (int row = 0; row < 8; ++row)
            expected.emplace_back(order, row);
    expected.emplace_back(0, 0);
    const int blocks = (2 * orderFrames) / SONG_BLOCK_FRAMES + 1;
    EXPECT_EQ(positionsAfterBlocks(player, blocks), expected);
    ASSERT_TRUE(tundraGetPosition(player, &p));
    EXPECT_EQ(p.frames, 2 * orderFrames + int64_t{blocks} * SONG_BLOCK_FRAMES);

    // A seek back does not count as passing the song's end; out of range
    // changes nothing.
    ASSERT_TRUE(tundraSeekOrder(player, 0));
    EXPECT_FALSE(tundraSeekOrder(player, 4));
    EXPECT_FALSE(tundraSeekOrder(player, -1));
    ASSERT_TRUE(tundraGetPosition(player, &p));
    EXPECT_EQ(p.order, 0);
    EXPECT_EQ(p.frames, 0);
    const int32_t ends = p.endsPassed;
    positionsAfterBlocks(player, 10);
    ASSERT_TRUE(tundraGetPosition(player, &p));
    EXPECT_EQ(p.endsPassed, ends);
    tundraDestroy(player);
    tundraFreeSong(song);
}

TEST(Seek, KeepsTheChannelsAsTheyAre) {
    // A note started in order 0 keeps sounding after a seek to an order
    // whose rows are empty.
    Song* song = loadModuleBytes(fourOrders());
    TundraPlayer* player = tundraCreate(44100);
    ASSERT_TRUE(tundraStart(player, song));
    std::vector<int16_t> pcm(2 * 4000);
    tundraRender(player, pcm.data(), 4000);
    ASSERT_TRUE(tundraSeekOrder(player, 3));
    tundraRender(player, pcm.data(), 4000);
    int32_t peak = 0;
    for (int16_t v : pcm)
        peak = std::max<int32_t>(peak, std::abs(v));
    EXPECT_EQ(peak, 741) << "the note's 3000 at gain 63 of 255";
    tundraDestroy(player);
    tundraFreeSong(song);
}

TEST(Seek, LivePlaybackIsHeardAtTheNewPlaceAtOnce) {
    Song* song = loadModuleBytes(fourOrders());
    ASSERT_NE(song, nullptr);
    tundra::manualDeviceClear();
    TundraPlayer* player = tundraCreate(44100);
    player->output.device = &tundra::manualSoundDevice();
    ASSERT_TRUE(tundraPlay(player, song));
    TundraPosition p;
    ASSERT_TRUE(tundraGetPosition(player, &p));
    EXPECT_EQ(p.order, 0);

    ASSERT_TRUE(tundraSeekOrder(player, 3));
    ASSERT_TRUE(tundraGetPosition(player, &p));
    EXPECT_EQ(p.order, 3);
    EXPECT_EQ(p.row, 0);
    EXPECT_EQ(p.frames, 3 * orderFrames);
    EXPECT_EQ(tundra::manualDeviceLog().plays, 2) << "the ring is filled again from the new place";
    EXPECT_EQ(tundra::manualDeviceLog().opens, 1);

    // Two rows further on the device, two rows further in the song.
    const uint64_t bytes = static_cast<uint64_t>(2 * rowFrames + 10) * 4;
    tundra::manualSetPosition(bytes);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        tundraGetPosition(player, &p);
    } while (p.row < 2 && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(p.order, 3);
    EXPECT_EQ(p.row, 2);

    EXPECT_TRUE(tundraPause(player, true));
    EXPECT_TRUE(tundraPause(player, false));
    EXPECT_EQ(tundra::manualDeviceLog().pauses, 1);
    EXPECT_EQ(tundra::manualDeviceLog().resumes, 1);
    tundraDestroy(player);
    EXPECT_EQ(tundra::manualDeviceLog().closes, 1);
    tundra::manualDeviceClear();
    tundraFreeSong(song);
}

} // namespace
