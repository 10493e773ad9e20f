// The SDL device, through SDL's file-writing audio driver: what it wrote is
// the ring from its first frame, round and round, and the streaming thread
// keeps it filled.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/audio.h"
#include "player/output.h"
#include "tests/output/fixture.h"

using namespace tundra;

namespace {

std::vector<int16_t> readSamples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                          static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    return samples;
}

size_t firstNonZero(const std::vector<int16_t>& samples) {
    size_t i = 0;
    while (i < samples.size() && samples[i] == 0)
        ++i;
    return i;
}

TEST(SdlDevice, WritesTheRingFromItsFirstFrameAndTheThreadFollows) {
    const std::string path = ::testing::TempDir() + "tundra_sdl_device_test.raw";
    std::remove(path.c_str());
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    useSystemDevice();

    Song* song = loadFixtureSong();
    ASSERT_NE(song, nullptr) << songLoadError();
    std::vector<int16_t> offline(static_cast<size_t>(blockFrames) * 2 * 300);
    ASSERT_TRUE(songRenderStart(song));
    ASSERT_EQ(songRenderBlocks(offline.data(), nullptr, 300), 300);

    ASSERT_TRUE(songPlay(song)) << "SDL's disk audio driver could not be opened";
    // Past the end of the ring and 40 blocks into its second lap (about
    // 2.8 s): the copy wraps at the ring's end, and the second lap is sound
    // only the streaming thread can have put there.
    const uint64_t wanted = ringBytes + 40 * static_cast<uint64_t>(blockFrames) * 4;
    EXPECT_TRUE(waitFor([&] { return live().device->position(live().output) >= wanted; }));
    EXPECT_NE(live().heardBlock.load(), 0);
    const uint64_t played = live().device->position(live().output);
    EXPECT_TRUE(songStop(song));
    EXPECT_TRUE(songFree(song));

    const std::vector<int16_t> captured = readSamples(path);
    std::remove(path.c_str());
    const size_t offlineStart = firstNonZero(offline);
    const size_t capturedStart = firstNonZero(captured);
    ASSERT_LT(offlineStart, offline.size());
    ASSERT_LT(capturedStart, captured.size());
    ASSERT_GE(capturedStart, offlineStart);
    // SDL writes silence while the device is paused; the ring begins where
    // the first sound lies, less the silence the song itself begins with.
    const size_t ringStart = capturedStart - offlineStart;
    const size_t compared = static_cast<size_t>(played / 2);
    ASSERT_GE(compared, static_cast<size_t>(wanted / 2));
    ASSERT_LE(compared, offline.size());
    ASSERT_LE(ringStart + compared, captured.size());
    size_t mismatch = 0;
    while (mismatch < compared && captured[ringStart + mismatch] == offline[mismatch])
        ++mismatch;
    EXPECT_EQ(mismatch, compared) << "first difference at sample " << mismatch;
}

} // namespace
