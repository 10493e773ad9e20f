// Offline rendering: the same frames, bit for bit, as the ring the device
// plays, and the rules that keep it and live playback apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "player/output.h"
#include "tests/output/fixture.h"
#include "tests/support/audio_manual.h"
#include "tools/xmwriter/xmwriter.h"

using namespace tundra;

namespace {

// One block of interleaved stereo is 884 × 2 = 1768 values. Offsets into pcm are counted in these
// values, not in frames or bytes.
constexpr size_t blockSamples = static_cast<size_t>(blockFrames) * 2;

// The sound of one offline render with one log entry per block. renderOffline hands it back empty
// when the start or a call fails, so the tests look at the size of pcm before they index it.
struct Rendered {
    std::vector<int16_t> pcm;
    std::vector<PositionLogEntry> positions;
};

// Renders `blocks` blocks from the start, `chunk` blocks per call.
Rendered renderOffline(Song* song, int32_t blocks, int32_t chunk) {
    Rendered out;
    // Both buffers start with values unlike silence or order 0, row 0, so a block that is counted
    // as rendered but not written does not pass for a quiet one.
    out.pcm.assign(blockSamples * blocks, 0x5555);
    out.positions.assign(blocks, PositionLogEntry{0xEE, 0xEE});
    if (!songRenderStart(song)) return {};
    for (int32_t done = 0; done < blocks; done += chunk) {
        // The last call takes only what is left: 120 blocks in chunks of 7 are 17 full calls and
        // one of a single block. A fixed count would run past both buffers.
        const int32_t count = std::min(chunk, blocks - done);
        if (songRenderBlocks(out.pcm.data() + blockSamples * done, out.positions.data() + done, count) !=
            count)
            return {};
    }
    // Ends the render, so the next test step starts from a stopped player.
    songStop(song);
    return out;
}

// Both pointers must have a whole block behind them; nothing here checks the bounds.
bool sameBlock(const int16_t* a, const int16_t* b) {
    return std::equal(a, a + blockSamples, b);
}

// Runs each test on the manual-clock device, whose position moves only when a test sets it. The
// song is freed before the system device returns, because freeing it also ends whatever render or
// playback is still running.
class Offline : public ::testing::Test {
  protected:
    void SetUp() override {
        manualDeviceClear();
        useManualDevice();
        song = loadFixtureSong();
        ASSERT_NE(song, nullptr) << songLoadError();
    }
    void TearDown() override {
        // Null after a failed load, or when the test freed the song itself.
        if (song != nullptr) songFree(song);
        useSystemDevice();
        manualDeviceClear();
    }
    Song* song = nullptr;
};

TEST_F(Offline, FixtureIsAudibleAndMoves) {
    const Rendered r = renderOffline(song, 130, 130);
    ASSERT_EQ(r.pcm.size(), blockSamples * 130);
    // The comparisons below mean something only for sound that changes.
    const auto loudest = std::max_element(r.pcm.begin(), r.pcm.end(),
                                          [](int16_t a, int16_t b) { return std::abs(a) < std::abs(b); });
    // std::abs works on int here, so even a sample of -32768 has a valid magnitude.
    EXPECT_GT(std::abs(*loudest), 1000);
    EXPECT_NE(r.positions.front().row, r.positions.back().row);
    EXPECT_EQ(r.positions.front().order, 0);
    EXPECT_EQ(r.positions.front().row, 0);
}

TEST_F(Offline, EqualsTheRingBitForBit) {
    // 130 blocks cover the ring's first filling and the 30 blocks that later replace its start.
    // This render comes first because an offline start would stop live playback.
    const Rendered offline = renderOffline(song, 130, 130);
    ASSERT_EQ(offline.pcm.size(), blockSamples * 130);

    ASSERT_TRUE(songPlay(song));
    const ManualDeviceLog& log = manualDeviceLog();
    ASSERT_EQ(log.ringAtPlay.size(), blockSamples * blockCount);
    // What the device was handed at the start: the first 100 blocks.
    for (int32_t k = 0; k < blockCount; ++k) {
        EXPECT_TRUE(
            sameBlock(log.ringAtPlay.data() + blockSamples * k, offline.pcm.data() + blockSamples * k))
            << "block " << k;
        // The device still sits in block 0, so the streaming thread changes neither ring nor log
        // while they are read.
        const BlockPosition entry = readLogEntry(live().log[k]);
        EXPECT_EQ(entry.order, offline.positions[k].order) << "block " << k;
        EXPECT_EQ(entry.row, offline.positions[k].row) << "block " << k;
    }

    // Once the device is in block 30, ring blocks 0..29 hold blocks 100..129
    // of the song and the rest is untouched.
    manualSetPosition(30 * static_cast<uint64_t>(blockFrames) * 4);
    // Without this wait the loop could read blocks the thread is still rendering. writeBlock
    // reaches 30 only once blocks 0 to 29 are done.
    ASSERT_TRUE(waitFor([] { return live().writeBlock.load(std::memory_order_acquire) == 30; }));
    for (int32_t k = 0; k < blockCount; ++k) {
        // Ring block 29 was rendered again and holds song block 129; ring block 30, the one being
        // played, still holds song block 30.
        const int32_t songBlock = k < 30 ? k + blockCount : k;
        EXPECT_TRUE(sameBlock(live().ring + blockSamples * k, offline.pcm.data() + blockSamples * songBlock))
            << "ring block " << k;
        const BlockPosition entry = readLogEntry(live().log[k]);
        EXPECT_EQ(entry.order, offline.positions[songBlock].order) << "ring block " << k;
        EXPECT_EQ(entry.row, offline.positions[songBlock].row) << "ring block " << k;
    }
}

TEST_F(Offline, ChunkSizeAndRestartsChangeNothing) {
    const Rendered whole = renderOffline(song, 120, 120);
    ASSERT_FALSE(whole.pcm.empty());
    // Chunks of 1 put a call boundary after each block, while 7 and 64 do not divide 120 and end
    // on calls of 1 and 56 blocks. Each pass restarts the same song, so state left over from the
    // pass before would show as a difference.
    for (int32_t chunk : {1, 7, 64}) {
        const Rendered pieces = renderOffline(song, 120, chunk);
        ASSERT_FALSE(pieces.pcm.empty()) << "chunk " << chunk;
        EXPECT_TRUE(pieces.pcm == whole.pcm) << "chunk " << chunk;
        for (size_t i = 0; i < whole.positions.size(); ++i) {
            EXPECT_EQ(pieces.positions[i].order, whole.positions[i].order) << i;
            EXPECT_EQ(pieces.positions[i].row, whole.positions[i].row) << i;
        }
    }
}

TEST_F(Offline, PositionsMayBeOmitted) {
    const Rendered with = renderOffline(song, 20, 20);
    std::vector<int16_t> pcm(blockSamples * 20);
    // No songStop follows: TearDown frees the song, which ends this render.
    ASSERT_TRUE(songRenderStart(song));
    EXPECT_EQ(songRenderBlocks(pcm.data(), nullptr, 20), 20);
    EXPECT_TRUE(pcm == with.pcm);
}

TEST_F(Offline, NothingRendersWithoutAStart) {
    std::vector<int16_t> pcm(blockSamples, 0x1234);
    EXPECT_EQ(songRenderBlocks(pcm.data(), nullptr, 1), 0);
    ASSERT_TRUE(songRenderStart(song));
    // With a render running, an empty count, a negative one and a null buffer all return 0 and
    // write nothing. The final call of the test shows that none of them ended the render.
    EXPECT_EQ(songRenderBlocks(pcm.data(), nullptr, 0), 0);
    EXPECT_EQ(songRenderBlocks(pcm.data(), nullptr, -2), 0);
    EXPECT_EQ(songRenderBlocks(nullptr, nullptr, 1), 0);
    EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](int16_t s) { return s == 0x1234; }));
    EXPECT_FALSE(songRenderStart(nullptr));
    EXPECT_EQ(songRenderBlocks(pcm.data(), nullptr, 1), 1)
        << "a refused start leaves the running render alone";
}

TEST_F(Offline, AMissingHookRefusesTheStart) {
    // The hooks go only after SetUp has loaded the song, so it is the start that meets them
    // missing.
    fileSetHooks(nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(songRenderStart(song));
    std::vector<int16_t> pcm(blockSamples);
    EXPECT_EQ(songRenderBlocks(pcm.data(), nullptr, 1), 0);
    // Put back before TearDown frees the song, which was loaded through these hooks.
    xm::installMemoryHooks();
}

TEST_F(Offline, LivePlaybackAndOfflineRenderingEndEachOther) {
    std::vector<int16_t> pcm(blockSamples);
    struct Case {
        const char* name;
        bool (*end)(Song*);
    };
    const Case enders[] = {
        {"songPlay", songPlay},
        {"songStop", songStop},
    };
    for (const Case& c : enders) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(songRenderStart(song));
        ASSERT_EQ(songRenderBlocks(pcm.data(), nullptr, 1), 1);
        // The result is ignored; what counts is that the next render call gives 0.
        c.end(song);
        EXPECT_EQ(songRenderBlocks(pcm.data(), nullptr, 1), 0);
        // After songPlay this closes the device for the next case; after songStop it is a harmless
        // second stop.
        songStop(song);
    }

    // Starting an offline render stops live playback and closes the device.
    ASSERT_TRUE(songPlay(song));
    ASSERT_TRUE(manualDeviceLog().isOpen);
    ASSERT_TRUE(songRenderStart(song));
    EXPECT_FALSE(manualDeviceLog().isOpen);
    // No thread is left to write the ring, and the position query falls back to 0.
    EXPECT_EQ(live().thread, nullptr);
    EXPECT_EQ(songGetOrder(song), 0);
    EXPECT_EQ(songRenderBlocks(pcm.data(), nullptr, 1), 1);

    // songFree ends it too.
    EXPECT_TRUE(songFree(song));
    // Keeps TearDown from freeing the song a second time.
    song = nullptr;
    EXPECT_EQ(songRenderBlocks(pcm.data(), nullptr, 1), 0);
}

} // namespace
