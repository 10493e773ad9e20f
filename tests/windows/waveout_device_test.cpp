// The wave-out device through the system's own wave-out, under Wine on a
// recording ALSA device (see CMakeLists.txt): the ring plays from its first
// frame, round and round; the position counts on across laps, holds while
// paused and starts again from zero after a reset; several outputs open at
// once.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/audio.h"

using namespace tundra;

namespace {

constexpr int32_t rate = 44100;
constexpr uint32_t ringFrames = 11025; // a quarter of a second
constexpr uint32_t ringBytes = ringFrames * 4;

// Frame i holds (i + 1, -(i + 1)): no frame is silent, and every frame of a
// lap differs from every other.
std::vector<int16_t> countingRing() {
    std::vector<int16_t> ring(2 * ringFrames);
    for (uint32_t i = 0; i < ringFrames; ++i) {
        ring[2 * i] = static_cast<int16_t>(i + 1);
        ring[2 * i + 1] = static_cast<int16_t>(-static_cast<int32_t>(i + 1));
    }
    return ring;
}

// Waits up to ten seconds for the position to reach `bytes`.
bool waitForPosition(const SoundDevice& device, SoundOutput* output, uint64_t bytes) {
    for (int waited = 0; waited < 1000; ++waited) {
        if (device.position(output) >= bytes) return true;
        Sleep(10);
    }
    return false;
}

std::vector<int16_t> readRecording(const char* path) {
    std::vector<int16_t> samples;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return samples;
    int16_t chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, sizeof chunk[0], 4096, file)) > 0)
        samples.insert(samples.end(), chunk, chunk + got);
    std::fclose(file);
    return samples;
}

// Checks that the recording is the ring from its first frame, lap after
// lap, for at least `laps` laps. Wine's driver may put silence in between
// when it runs late.
void expectRingRecorded(const char* path, const std::vector<int16_t>& ring, uint32_t laps) {
    const std::vector<int16_t> recorded = readRecording(path);
    size_t i = 0;
    while (i + 1 < recorded.size() && recorded[i] == 0 && recorded[i + 1] == 0)
        i += 2;
    uint32_t frame = 0;
    uint64_t equal = 0;
    for (; i + 1 < recorded.size(); i += 2) {
        if (recorded[i] == 0 && recorded[i + 1] == 0) continue;
        ASSERT_EQ(recorded[i], ring[2 * frame]) << "at recorded frame " << i / 2 << " after " << equal;
        ASSERT_EQ(recorded[i + 1], ring[2 * frame + 1])
            << "at recorded frame " << i / 2 << " after " << equal;
        frame = frame + 1 == ringFrames ? 0 : frame + 1;
        ++equal;
    }
    EXPECT_GE(equal, laps * ringFrames) << "too little was recorded";
}

const char* recordingPath() {
    const char* path = std::getenv("TUNDRA_WAVEOUT_RECORDING");
    if (path != nullptr) std::remove(path);
    return path;
}

TEST(WaveOutDevice, PlaysTheRingLapAfterLapAndCountsOn) {
    const char* recording = recordingPath();
    ASSERT_NE(recording, nullptr) << "run through CTest, which sets up the recording device";
    const SoundDevice& device = platformSoundDevice();
    SoundOutput* output = device.open(rate);
    ASSERT_NE(output, nullptr) << "waveOutOpen failed: no sound device";
    SoundOutput* second = device.open(rate);
    EXPECT_NE(second, nullptr) << "a second output could not be opened beside the first";

    const std::vector<int16_t> ring = countingRing();
    std::atomic<int32_t> published{0};
    EXPECT_EQ(device.position(output), 0u);
    ASSERT_TRUE(device.playLooping(output, ring.data(), ringBytes, &published));
    EXPECT_FALSE(device.playLooping(output, ring.data(), ringBytes, &published)) << "played twice at once";
    // Past three laps: the count goes on past the ring's end.
    ASSERT_TRUE(waitForPosition(device, output, ringBytes * 3 + ringBytes / 2));
    EXPECT_EQ(device.position(output) % 4, 0u) << "not a whole number of frames";
    device.reset(output);
    EXPECT_EQ(device.position(output), 0u) << "a reset starts the count again";
    device.close(second);
    device.close(output);
    expectRingRecorded(recording, ring, 3);
}

// Wine's wave-out drops what its driver holds when it pauses (about 20 ms),
// so this one checks the count only, not the sound.
TEST(WaveOutDevice, HoldsTheCountWhilePausedAndPlaysOnAfter) {
    recordingPath();
    const SoundDevice& device = platformSoundDevice();
    SoundOutput* output = device.open(rate);
    ASSERT_NE(output, nullptr) << "waveOutOpen failed: no sound device";
    const std::vector<int16_t> ring = countingRing();
    std::atomic<int32_t> published{0};
    ASSERT_TRUE(device.playLooping(output, ring.data(), ringBytes, &published));
    ASSERT_TRUE(waitForPosition(device, output, ringBytes / 2));
    device.pause(output, true);
    // Wine stops its stream on a thread of its own: let what was already on
    // the way be counted first.
    Sleep(100);
    const uint64_t paused = device.position(output);
    Sleep(300);
    EXPECT_EQ(device.position(output), paused) << "the position moved while paused";
    device.pause(output, false);
    EXPECT_TRUE(waitForPosition(device, output, paused + ringBytes));
    // Closing a playing output resets it first.
    device.close(output);
}

} // namespace
