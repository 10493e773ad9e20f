// Play, stop and free in quick succession while the device moves: run under
// ThreadSanitizer, this shows the streaming thread and the caller share
// nothing unordered, and that no stop waits for ever.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "player/output.h"
#include "tests/output/fixture.h"
#include "tests/support/audio_manual.h"

using namespace tundra;

namespace {

// Starts, polls, stops and frees the fixture song over and over, first on the manual device and
// then on SDL's dummy driver. In the first test a helper thread keeps raising the device position
// while the test thread ends each round by one of three paths, and each round must leave no
// streaming thread and a closed device. The device is chosen before the song plays.
TEST(StreamingStress, PlayStopFreeWhileTheDeviceMoves) {
    manualDeviceClear();
    useManualDevice();
    std::atomic<bool> running{true};
    // A device that plays fast: 3 blocks a millisecond.
    std::thread device([&running] {
        uint64_t bytes = 0;
        while (running.load()) {
            bytes += 3 * static_cast<uint64_t>(blockFrames) * 4;
            manualSetPosition(bytes);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    // The fixed seed repeats the same waits and choices on each run; only the thread timing
    // varies.
    std::mt19937 random(12345);
    Song* song = loadFixtureSong();
    ASSERT_NE(song, nullptr) << songLoadError();
    int32_t seen = 0;
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(songPlay(song)) << i;
        const int waitMs = static_cast<int>(random() % 12);
        for (int ms = 0; ms < waitMs; ++ms) {
            // The OR stays 0 unless some poll returns a non-zero order or row, so one late
            // sighting is enough.
            seen |= songGetOrder(song) | songGetRow(song);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        switch (random() % 3) {
        case 0: ASSERT_TRUE(songStop(song)); break;
        // Plays a song that is already playing; the single stop must still end everything.
        case 1:
            ASSERT_TRUE(songPlay(song));
            ASSERT_TRUE(songStop(song));
            break;
        default:
            ASSERT_TRUE(songFree(song));
            song = loadFixtureSong();
            ASSERT_NE(song, nullptr);
        }
        ASSERT_EQ(live().thread, nullptr);
        ASSERT_FALSE(manualDeviceLog().isOpen);
    }
    // Joining first means no position write can overlap the clear below.
    running.store(false);
    device.join();
    EXPECT_TRUE(songFree(song));
    EXPECT_NE(seen, 0) << "the queries never saw the song move";
    useSystemDevice();
    manualDeviceClear();
}

TEST(StreamingStress, PlayStopOnTheSdlDevice) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    useSystemDevice();
    Song* song = loadFixtureSong();
    ASSERT_NE(song, nullptr) << songLoadError();
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(songPlay(song)) << i;
        // Round 0 waits 0 ms, so the stop follows the play at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(30 * i));
        EXPECT_GE(songGetOrder(song), 0);
        ASSERT_TRUE(songStop(song));
    }
    EXPECT_TRUE(songFree(song));
}

} // namespace
