// Streaming driven by the manual-clock device: the test moves the play
// position and checks what the streaming thread rendered, block by block.
#include <gtest/gtest.h>

#include "player/output.h"
#include "tests/output/fixture.h"
#include "tests/support/audio_manual.h"
#include "tools/xmwriter/xmwriter.h"

using namespace tundra;

namespace {

constexpr uint64_t blockBytes = static_cast<uint64_t>(blockFrames) * 4;

int32_t blockAt(uint64_t bytes) {
    return static_cast<int32_t>(((bytes / 4) % ringFrames) / blockFrames);
}

// Moves the device and waits until the thread has caught up with it: the
// last block it renders moves writeBlock to the device's block, after
// everything else the block needs.
bool moveDeviceTo(uint64_t bytes) {
    manualSetPosition(bytes);
    const int32_t target = blockAt(bytes);
    return waitFor([target] { return live().writeBlock.load(std::memory_order_acquire) == target; });
}

// The block of the song, counted from its start, being heard now.
int32_t heardSongBlock() {
    return songBlockIn(live().heardBlock.load());
}

// Positions of the fixture's blocks from its start, as a render has them.
const std::vector<BlockPosition>& fixturePositions() {
    static const std::vector<BlockPosition> positions = [] {
        Song* song = loadFixtureSong();
        std::vector<BlockPosition> p = renderedPositions(song, 500);
        songRelease(song);
        return p;
    }();
    return positions;
}

class Streaming : public ::testing::Test {
  protected:
    void SetUp() override {
        manualDeviceClear();
        useManualDevice();
        song = loadFixtureSong();
        ASSERT_NE(song, nullptr) << songLoadError();
    }
    void TearDown() override {
        if (song != nullptr) songFree(song);
        tundraWatchRow(&player(), -1, 0);
        useSystemDevice();
        manualDeviceClear();
    }

    // Checks that the player is fully stopped and the device let go.
    void expectStopped() {
        const ManualDeviceLog& log = manualDeviceLog();
        EXPECT_FALSE(log.isOpen);
        EXPECT_FALSE(log.isPlaying);
        EXPECT_EQ(log.opens, log.closes);
        EXPECT_EQ(player().replayer.song, nullptr);
        EXPECT_EQ(live().mode, OutputMode::stopped);
        EXPECT_EQ(live().log, nullptr);
        EXPECT_EQ(live().ring, nullptr);
        EXPECT_EQ(live().mix, nullptr);
        EXPECT_EQ(live().writeBlock.load(), 0);
        EXPECT_EQ(live().heardBlock.load(), 0);
        EXPECT_EQ(live().thread, nullptr);
        EXPECT_EQ(songGetOrder(song), 0);
        EXPECT_EQ(songGetRow(song), 0);
    }

    Song* song = nullptr;
};

TEST_F(Streaming, PrefillRendersTheWholeRingBeforeTheDeviceStarts) {
    ASSERT_TRUE(songPlay(song));
    const ManualDeviceLog& log = manualDeviceLog();
    EXPECT_EQ(log.opens, 1);
    EXPECT_EQ(log.rate, 44100);
    EXPECT_EQ(log.plays, 1);
    EXPECT_EQ(log.ring, live().ring);
    EXPECT_EQ(log.ringBytes, 353600u);
    EXPECT_EQ(log.publishedAtPlay, 0);
    // The device was handed the whole ring, every block rendered.
    ASSERT_EQ(log.ringAtPlay.size(), static_cast<size_t>(ringFrames) * 2);
    EXPECT_TRUE(std::equal(log.ringAtPlay.begin(), log.ringAtPlay.end(), live().ring));
    // The device sits in block 0: the thread must leave the ring alone.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(renderedBlocks(), blockCount);
    for (int32_t k = 0; k < blockCount; ++k)
        EXPECT_EQ(songBlockIn(k), k) << "block " << k;
    EXPECT_EQ(live().writeBlock.load(), 0);
    EXPECT_EQ(live().heardBlock.load(), 0);
    EXPECT_NE(live().thread, nullptr);
    EXPECT_EQ(songGetOrder(song), 0);
    EXPECT_EQ(songGetRow(song), 0);
}

TEST_F(Streaming, ThreadRerendersFinishedBlocksInRingOrderAndTheQueriesFollow) {
    ASSERT_TRUE(songPlay(song));
    // Device positions in whole blocks since the start, plus some bytes;
    // each less than a lap beyond the last, as a device polled every 5 ms
    // always is.
    struct Case {
        uint64_t blocks, extraBytes;
    };
    const Case cases[] = {
        {5, 100}, {5, blockBytes - 4}, {6, 0},   {99, 8},  {102, 0},
        {199, 1}, {250, 3000},         {300, 0}, {350, 2}, {421, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "device at block " << c.blocks << " + " << c.extraBytes << " bytes");
        ASSERT_TRUE(moveDeviceTo(c.blocks * blockBytes + c.extraBytes));
        const auto finished = static_cast<int32_t>(c.blocks);
        EXPECT_EQ(renderedBlocks(), blockCount + finished);
        EXPECT_EQ(live().heardBlock.load(), finished % blockCount);
        // Block k holds the latest render that landed on it: song block
        // t < blockCount + finished with t = k (mod blockCount). The block
        // being played still holds the sound rendered a lap before.
        for (int32_t k = 0; k < blockCount; ++k) {
            int32_t expected = k;
            while (expected + blockCount < blockCount + finished)
                expected += blockCount;
            ASSERT_EQ(songBlockIn(k), expected) << "block " << k;
        }
        EXPECT_EQ(songBlockIn(finished % blockCount), finished);
        const BlockPosition& heard = fixturePositions().at(static_cast<size_t>(finished));
        EXPECT_EQ(songGetOrder(song), heard.order);
        EXPECT_EQ(songGetRow(song), heard.row);
    }
}

TEST_F(Streaming, BlockMappingRunsOnPastA32BitByteCount) {
    ASSERT_TRUE(songPlay(song));
    const uint64_t wrap = uint64_t{1} << 32;
    const uint64_t start = (wrap / blockBytes - 3) * blockBytes;
    ASSERT_TRUE(moveDeviceTo(start));
    const int32_t renderedBefore = renderedBlocks();
    const int32_t heardBefore = live().heardBlock.load();
    bool crossedWithDifferentLowWord = false;
    for (int32_t step = 1; step <= 6; ++step) {
        const uint64_t position = start + step * blockBytes + 16;
        if (position >= wrap && blockAt(position & 0xFFFFFFFFu) != blockAt(position))
            crossedWithDifferentLowWord = true;
        ASSERT_TRUE(moveDeviceTo(position)) << "step " << step;
        EXPECT_EQ(renderedBlocks(), renderedBefore + step) << "one block per step, step " << step;
        EXPECT_EQ(live().heardBlock.load(), (heardBefore + step) % blockCount) << "step " << step;
    }
    // The case is only a test if a 32-bit count would have mapped elsewhere.
    EXPECT_TRUE(crossedWithDifferentLowWord);
}

TEST_F(Streaming, PlayOnAPlayingSongRestartsIt) {
    ASSERT_TRUE(songPlay(song));
    ASSERT_TRUE(moveDeviceTo(10 * blockBytes));
    ASSERT_EQ(renderedBlocks(), 110);
    ASSERT_TRUE(songPlay(song));
    const ManualDeviceLog& log = manualDeviceLog();
    EXPECT_EQ(log.opens, 2);
    EXPECT_EQ(log.closes, 1);
    EXPECT_EQ(log.plays, 2);
    EXPECT_EQ(renderedBlocks(), blockCount);
    for (int32_t k = 0; k < blockCount; ++k)
        ASSERT_EQ(songBlockIn(k), k) << "block " << k;
    EXPECT_EQ(songGetOrder(song), 0);
    EXPECT_EQ(songGetRow(song), 0);
    ASSERT_TRUE(moveDeviceTo(30 * blockBytes));
    EXPECT_EQ(songGetOrder(song), fixturePositions()[30].order);
    EXPECT_EQ(songGetRow(song), fixturePositions()[30].row);
}

TEST_F(Streaming, PlayOnAnotherSongSwitchesToIt) {
    Song* other = loadFixtureSong();
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(songPlay(song));
    ASSERT_TRUE(moveDeviceTo(10 * blockBytes));
    ASSERT_TRUE(songPlay(other));
    EXPECT_EQ(player().replayer.song, other);
    EXPECT_EQ(manualDeviceLog().opens, 2);
    EXPECT_EQ(manualDeviceLog().closes, 1);
    ASSERT_TRUE(moveDeviceTo(20 * blockBytes));
    EXPECT_EQ(renderedBlocks(), 120) << "the other song plays from its start";
    EXPECT_TRUE(songFree(other));
    expectStopped();
}

TEST_F(Streaming, StopTwice) {
    ASSERT_TRUE(songPlay(song));
    ASSERT_TRUE(moveDeviceTo(4 * blockBytes));
    EXPECT_TRUE(songStop(song));
    EXPECT_EQ(manualDeviceLog().resets, 1);
    EXPECT_EQ(manualDeviceLog().closes, 1);
    expectStopped();
    EXPECT_TRUE(songStop(song));
    EXPECT_EQ(manualDeviceLog().resets, 1);
    EXPECT_EQ(manualDeviceLog().closes, 1);
    expectStopped();
}

TEST_F(Streaming, StopRightAfterPlay) {
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(songPlay(song)) << i;
        ASSERT_TRUE(songStop(song)) << i;
        expectStopped();
    }
    EXPECT_EQ(manualDeviceLog().opens, 20);
}

TEST_F(Streaming, FreeOnAPlayingSong) {
    Song* other = loadFixtureSong();
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(songPlay(song));
    ASSERT_TRUE(moveDeviceTo(3 * blockBytes));
    EXPECT_TRUE(songFree(song));
    song = nullptr;
    EXPECT_FALSE(manualDeviceLog().isOpen);
    EXPECT_EQ(manualDeviceLog().closes, 1);
    EXPECT_EQ(player().replayer.song, nullptr);
    EXPECT_EQ(live().thread, nullptr);
    EXPECT_EQ(songGetOrder(other), 0);
    EXPECT_EQ(songGetRow(other), 0);
    EXPECT_TRUE(songFree(other));
}

TEST_F(Streaming, FreeOfAnotherSongStopsThePlayingOne) {
    Song* other = loadFixtureSong();
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(songPlay(song));
    EXPECT_TRUE(songFree(other));
    expectStopped();
}

TEST_F(Streaming, PositionQueries) {
    EXPECT_EQ(songGetOrder(song), 0) << "never played";
    EXPECT_EQ(songGetRow(song), 0) << "never played";
    ASSERT_TRUE(songPlay(song));
    for (uint64_t block : {90, 180, 263})
        ASSERT_TRUE(moveDeviceTo(block * blockBytes));
    const BlockPosition& heard = fixturePositions()[263];
    ASSERT_TRUE(heard.order != 0 || heard.row != 0) << "a position the test can tell from the start";
    EXPECT_EQ(songGetOrder(song), heard.order);
    EXPECT_EQ(songGetRow(song), heard.row);
    EXPECT_EQ(songGetOrder(nullptr), 0);
    EXPECT_EQ(songGetRow(nullptr), 0);
    // Any other song answers for the one playing.
    Song* other = loadFixtureSong();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(songGetOrder(other), heard.order);
    EXPECT_EQ(songGetRow(other), heard.row);
    // Null changes nothing.
    EXPECT_FALSE(songStop(nullptr));
    EXPECT_FALSE(songFree(nullptr));
    EXPECT_TRUE(manualDeviceLog().isPlaying);
    EXPECT_EQ(songGetRow(song), heard.row);
    EXPECT_TRUE(songStop(song));
    expectStopped();
    EXPECT_TRUE(songFree(other));
}

TEST_F(Streaming, AMissingHookMakesPlayFailAfterStoppingPlayback) {
    ASSERT_TRUE(songPlay(song));
    fileSetHooks(nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(songPlay(song));
    expectStopped();
    EXPECT_EQ(manualDeviceLog().opens, 1);
    xm::installMemoryHooks();
    EXPECT_TRUE(songPlay(song));
}

TEST_F(Streaming, WithoutADeviceAtTheStartTheSongPlaysOnTheClockUntilOneOpens) {
    struct Case {
        const char* name;
        bool failOpen, failPlay;
        int32_t opensWhileSilent; // outputs opened (and closed again) before the device works
    };
    const Case cases[] = {{"open fails", true, false, 0}, {"play fails", false, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manualDeviceClear();
        manualFailOpen(c.failOpen);
        manualFailPlay(c.failPlay);
        ASSERT_TRUE(songPlay(song));
        EXPECT_TRUE(songPlaysSilently(song));
        // The heard position moves on with the clock, 50 blocks a second.
        ASSERT_TRUE(waitFor([] { return heardSongBlock() >= 10; }));
        const int32_t heardBefore = heardSongBlock();
        manualFailOpen(false);
        manualFailPlay(false);
        // Tried again twice a second; the device then starts at the block heard.
        ASSERT_TRUE(waitFor([this] { return !songPlaysSilently(song); }));
        EXPECT_GE(heardSongBlock(), heardBefore);
        ASSERT_TRUE(songStop(song));
        const ManualDeviceLog& log = manualDeviceLog();
        EXPECT_EQ(log.opens, c.opensWhileSilent + 1);
        EXPECT_EQ(log.plays, 1);
        EXPECT_EQ(log.publishedAtPlay, 0) << "the ring was not turned to the heard block";
        expectStopped();
    }
}

TEST_F(Streaming, AWatchedRowIsHeardWhenTheDeviceReachesTheBlockItBeginsIn) {
    struct Case {
        int32_t order, row;
        uint64_t before, at; // device positions in blocks: not yet heard, heard
    };
    // Rows of the fixture, each heard first in the block a render first
    // reports it in: the block in which it begins.
    std::vector<Case> cases;
    for (const auto& [order, row] : {std::pair{0, 0}, std::pair{0, 9}, std::pair{1, 5}}) {
        const std::vector<BlockPosition>& positions = fixturePositions();
        size_t k = 0;
        while (k < positions.size() && (positions[k].order != order || positions[k].row != row))
            ++k;
        ASSERT_LT(k, positions.size()) << "order " << order << " row " << row << " is never reported";
        cases.push_back(Case{order, row, k == 0 ? 0 : k - 1, k});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "order " << c.order << " row " << c.row);
        ASSERT_TRUE(songWatchRow(song, c.order, c.row));
        ASSERT_TRUE(songPlay(song));
        if (c.before != c.at) {
            // Less than a lap at a time, as a device polled every 5 ms moves.
            for (uint64_t block = 50; block < c.before; block += 50)
                ASSERT_TRUE(moveDeviceTo(block * blockBytes));
            ASSERT_TRUE(moveDeviceTo(c.before * blockBytes + blockBytes - 4));
            EXPECT_FALSE(songWatchedRowHeard(song));
        }
        ASSERT_TRUE(moveDeviceTo(c.at * blockBytes));
        EXPECT_TRUE(songWatchedRowHeard(song));
        // It stays heard, and a new start forgets it.
        ASSERT_TRUE(moveDeviceTo((c.at + 30) * blockBytes));
        EXPECT_TRUE(songWatchedRowHeard(song));
        ASSERT_TRUE(songStop(song));
        EXPECT_FALSE(songWatchedRowHeard(song));
    }
    // Watching for no row: nothing is ever heard.
    ASSERT_TRUE(songWatchRow(song, -1, 0));
    ASSERT_TRUE(songPlay(song));
    for (uint64_t block = 50; block <= 300; block += 50)
        ASSERT_TRUE(moveDeviceTo(block * blockBytes));
    EXPECT_FALSE(songWatchedRowHeard(song));
    EXPECT_FALSE(songWatchRow(nullptr, 0, 0));
    EXPECT_FALSE(songWatchRow(song, 256, 0));
    EXPECT_FALSE(songWatchRow(song, 0, -1));
    EXPECT_FALSE(songWatchedRowHeard(nullptr));
}

TEST(StreamingNullSong, PlayAndStopRefuseNull) {
    EXPECT_FALSE(songPlay(nullptr));
    EXPECT_FALSE(songStop(nullptr));
    EXPECT_EQ(songGetOrder(nullptr), 0);
    EXPECT_EQ(songGetRow(nullptr), 0);
}

// A log entry keeps a position whole: ticks of rows far longer than 65,535
// ticks (a song may store a speed in the thousands, and a pattern delay
// multiplies it by up to 16), song times past 2^32 frames.
TEST(StreamingLog, EntriesKeepEveryPartOfAPosition) {
    const BlockPosition positions[] = {
        {0, 0, 0, 0, 0, false},
        {255, 255, 30, 1, 123456, true},
        {7, 63, 100000, 3, int64_t{1} << 40, true},
        {12, 200, 524271, 2147483647, 0x7FFFFFFFFFFFLL, false},
    };
    for (const BlockPosition& p : positions) {
        LogEntry entry;
        writeLogEntry(entry, p);
        const BlockPosition back = readLogEntry(entry);
        EXPECT_EQ(back.order, p.order);
        EXPECT_EQ(back.row, p.row);
        EXPECT_EQ(back.tick, p.tick);
        EXPECT_EQ(back.endsPassed, p.endsPassed);
        EXPECT_EQ(back.frames, p.frames);
        EXPECT_EQ(back.watchedRowBegan, p.watchedRowBegan);
    }
}

} // namespace
