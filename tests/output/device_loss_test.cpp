// Playback outlives its sound device. A device that is removed, stalls, or
// stops being the system's default is let go; the heard position moves on
// with the clock, silent, at the output rate; the default device is opened
// again when there is one, and its sound is the render from the heard
// position on. Real time, on the unreliable device.
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "player/player.h"
#include "tests/output/fixture.h"
#include "tests/support/audio_unreliable.h"

using namespace tundra;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int32_t rate = 44100;
constexpr uint64_t bytesPerSecond = rate * 4;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void sleepSeconds(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// The offline render of the fixture from its start, `frames` frames.
std::vector<int16_t> offlineRender(const Song* song, int32_t frames) {
    TundraPlayer* player = tundraCreate(rate);
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * 2);
    EXPECT_TRUE(tundraStart(player, song));
    EXPECT_EQ(tundraRender(player, pcm.data(), frames), frames);
    tundraDestroy(player);
    return pcm;
}

// The block of the render that `recording` starts with (searched among
// whole blocks), or -1.
int32_t startBlock(const std::vector<int16_t>& recording, const std::vector<int16_t>& render) {
    const size_t block = static_cast<size_t>(blockFrames) * 2;
    if (recording.size() < block) return -1;
    for (size_t at = 0; at + block <= render.size(); at += block)
        if (std::equal(recording.begin(), recording.begin() + static_cast<std::ptrdiff_t>(block),
                       render.begin() + static_cast<std::ptrdiff_t>(at)))
            return static_cast<int32_t>(at / block);
    return -1;
}

class DeviceLoss : public ::testing::Test {
  protected:
    void SetUp() override {
        unreliableDeviceClear();
        song = loadFixtureSong();
        ASSERT_NE(song, nullptr) << songLoadError();
        player = tundraCreate(rate);
        ASSERT_NE(player, nullptr);
        player->output.device = &unreliableSoundDevice();
    }
    void TearDown() override {
        tundraDestroy(player);
        if (song != nullptr) songFree(song);
        unreliableDeviceClear();
    }

    // Song time heard, in seconds.
    double heard() {
        TundraPosition position{};
        EXPECT_TRUE(tundraGetPosition(player, &position));
        return static_cast<double>(position.frames) / rate;
    }

    Song* song = nullptr;
    TundraPlayer* player = nullptr;
};

// How the device fails at 0.5 s, and what the test does then.
struct LossCase {
    const char* name;
    Failure failure;
    bool movesDefault; // instead of failing, the default device moves
    double away;       // seconds the device stays removed (dies only)
    double silentMin;  // seconds of song time the listener misses, at least
    double silentMax;  //   and at most
};

TEST_F(DeviceLoss, HeardPositionKeepsTimeAndTheSoundResumesAsRendered) {
    const LossCase cases[] = {
        // Reopened at the next try after it is back (tries are 0.5 s apart).
        {"removed, back after 1 s", Failure::dies, false, 1.0, 0.95, 1.9},
        // Taken for lost after the stall time, opened again at the next try.
        {"stalls", Failure::stalls, false, 0, 0.25, 1.2},
        // Moved within a second; the new default plays from the heard block.
        {"default moves", Failure::dies, true, 0, 0.0, 0.2},
    };
    const std::vector<int16_t> render = offlineRender(song, rate * 6);
    for (const LossCase& c : cases) {
        SCOPED_TRACE(c.name);
        unreliableDeviceClear();
        if (!c.movesDefault) unreliableFailAt(bytesPerSecond / 2, c.failure);
        // The device counts from when it starts, after the ring is filled.
        ASSERT_TRUE(tundraPlay(player, song));
        const Clock::time_point start = Clock::now();
        sleepSeconds(0.5);
        if (c.movesDefault) unreliableMoveDefault();
        if (c.away > 0) {
            sleepSeconds(0.3);
            EXPECT_TRUE(tundraPlaysSilently(player)) << "no device, yet not silent";
            sleepSeconds(c.away - 0.3);
            unreliablePlugIn(true);
        }
        // The heard position follows the clock all along, a block or two
        // behind it at most.
        double last = heard();
        while (secondsSince(start) < 3.0) {
            const double now = heard();
            EXPECT_GE(now, last) << "the heard position went back";
            last = now;
            sleepSeconds(0.05);
        }
        const double elapsed = secondsSince(start);
        // Within a quarter of a second: a busy machine may be late to poll.
        EXPECT_NEAR(heard(), elapsed, 0.25);
        EXPECT_FALSE(tundraPlaysSilently(player)) << "the device never came back";
        tundraStop(player);

        // The first device played the render from its start; the last one
        // the render from the block heard when it opened, to its end.
        const std::vector<std::vector<int16_t>> recordings = unreliableRecordings();
        ASSERT_EQ(recordings.size(), 2u);
        const std::vector<int16_t>& first = recordings[0];
        const std::vector<int16_t>& again = recordings[1];
        ASSERT_LE(first.size(), render.size());
        EXPECT_TRUE(std::equal(first.begin(), first.end(), render.begin()));
        const int32_t block = startBlock(again, render);
        ASSERT_GE(block, 0) << "the sound after recovery is not the render's";
        const size_t from = static_cast<size_t>(block) * blockFrames * 2;
        ASSERT_LE(from + again.size(), render.size());
        EXPECT_TRUE(
            std::equal(again.begin(), again.end(), render.begin() + static_cast<std::ptrdiff_t>(from)))
            << "the sound after recovery differs from the render from block " << block;
        // What fell between the two devices went unheard, for as long as
        // no device played (less the part of a block heard again).
        const double missed = (static_cast<double>(from) - static_cast<double>(first.size())) / 2 / rate;
        EXPECT_GE(missed, c.silentMin - 0.03);
        EXPECT_LE(missed, c.silentMax);
    }
}

TEST_F(DeviceLoss, WithNoDeviceAtTheStartTheSongKeepsTimeAndTheSoundStartsWhenOneAppears) {
    const std::vector<int16_t> render = offlineRender(song, rate * 6);
    unreliablePlugIn(false);
    ASSERT_TRUE(tundraPlay(player, song)) << "no device is no failure: the clock stands in";
    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(tundraPlaysSilently(player));
    sleepSeconds(1.0);
    EXPECT_TRUE(tundraPlaysSilently(player));
    EXPECT_NEAR(heard(), secondsSince(start), 0.25) << "the heard position does not keep time";
    unreliablePlugIn(true);
    // Tried again twice a second.
    sleepSeconds(0.8);
    EXPECT_FALSE(tundraPlaysSilently(player)) << "the device that appeared was not opened";
    sleepSeconds(0.5);
    EXPECT_NEAR(heard(), secondsSince(start), 0.25);
    tundraStop(player);
    EXPECT_FALSE(tundraPlaysSilently(player)) << "a stopped context plays nothing, silently or not";

    // One output opened, once the device was there: the render from the
    // block heard then, which was at least a second in.
    const std::vector<std::vector<int16_t>> recordings = unreliableRecordings();
    ASSERT_EQ(recordings.size(), 1u);
    const int32_t block = startBlock(recordings[0], render);
    ASSERT_GE(block, 0) << "the sound is not the render's";
    EXPECT_GE(block * blockFrames, rate * 95 / 100);
    const size_t from = static_cast<size_t>(block) * blockFrames * 2;
    ASSERT_LE(from + recordings[0].size(), render.size());
    EXPECT_TRUE(std::equal(recordings[0].begin(), recordings[0].end(),
                           render.begin() + static_cast<std::ptrdiff_t>(from)));
}

TEST_F(DeviceLoss, WithoutADeviceTheSongStillEndsOnTime) {
    TundraDuration duration{};
    ASSERT_TRUE(tundraGetDuration(song, rate, 1, &duration));
    ASSERT_TRUE(duration.found);
    ASSERT_LT(duration.seconds, 8.0) << "the fixture is meant to be short";
    unreliableFailAt(bytesPerSecond / 4, Failure::dies);
    ASSERT_TRUE(tundraPlay(player, song));
    const Clock::time_point start = Clock::now();
    // The last row is heard at its time, with no device since 0.25 s.
    TundraPosition position{};
    double reached = -1;
    while (secondsSince(start) < duration.seconds + 1.0) {
        ASSERT_TRUE(tundraGetPosition(player, &position));
        if (position.endsPassed > 0 ||
            (position.order == duration.lastOrder && position.row == duration.lastRow)) {
            reached = secondsSince(start);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(tundraPlaysSilently(player));
    const double lastRowAt =
        duration.seconds - static_cast<double>(duration.frames - position.frames) / rate; // that row's start
    EXPECT_NEAR(reached, lastRowAt, 0.25) << "the last row was heard at the wrong time";
    EXPECT_EQ(unreliableOpens(), 1) << "a device opened while none was there";
}

TEST_F(DeviceLoss, PauseHoldsTheClockWhileSilent) {
    unreliableFailAt(bytesPerSecond / 4, Failure::dies);
    ASSERT_TRUE(tundraPlay(player, song));
    sleepSeconds(0.6);
    ASSERT_TRUE(tundraPlaysSilently(player));
    const double before = heard();
    ASSERT_TRUE(tundraPause(player, true));
    sleepSeconds(0.05);
    const double held = heard();
    EXPECT_GE(held, before) << "the pause took the heard position back";
    EXPECT_LE(held - before, 0.03);
    sleepSeconds(0.6);
    EXPECT_EQ(heard(), held) << "the heard position moved while paused";
    ASSERT_TRUE(tundraPause(player, false));
    sleepSeconds(0.6);
    EXPECT_NEAR(heard() - held, 0.6, 0.25);
    // A device back while paused starts paused.
    ASSERT_TRUE(tundraPause(player, true));
    unreliablePlugIn(true);
    sleepSeconds(0.7);
    EXPECT_FALSE(tundraPlaysSilently(player));
    const double pausedAt = heard();
    sleepSeconds(0.3);
    EXPECT_EQ(heard(), pausedAt);
    ASSERT_TRUE(tundraPause(player, false));
    sleepSeconds(0.5);
    EXPECT_NEAR(heard() - pausedAt, 0.5, 0.25);
}

TEST_F(DeviceLoss, ASeekWithoutADeviceGoesOnSilent) {
    struct Case {
        const char* name;
        bool (*seek)(TundraPlayer*);
        int32_t order; // heard right after the seek
    };
    const Case cases[] = {
        {"to order 1", [](TundraPlayer* p) { return tundraSeekOrder(p, 1); }, 1},
        {"to frame 0", [](TundraPlayer* p) { return tundraSeekFrame(p, 0); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unreliableDeviceClear();
        unreliableFailAt(bytesPerSecond / 4, Failure::dies);
        ASSERT_TRUE(tundraPlay(player, song));
        sleepSeconds(0.5);
        ASSERT_TRUE(tundraPlaysSilently(player));
        ASSERT_TRUE(c.seek(player));
        EXPECT_TRUE(tundraPlaysSilently(player));
        TundraPosition position{};
        ASSERT_TRUE(tundraGetPosition(player, &position));
        EXPECT_EQ(position.order, c.order);
        const double from = heard();
        sleepSeconds(0.5);
        EXPECT_NEAR(heard() - from, 0.5, 0.25);
        ASSERT_TRUE(tundraStop(player));
    }
}

} // namespace
