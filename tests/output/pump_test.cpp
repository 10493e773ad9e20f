// The pump driver, as the page runs it but on this machine: live playback
// on the manual-clock device, fed only when the test pumps, so every step
// of the output core can be checked without a thread. The device here also
// takes each re-rendered block by its send hook, as the browser's does.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "player/context.h"
#include "player/output_web.h"
#include "tests/output/fixture.h"
#include "tests/support/audio_manual.h"

using namespace tundra;

namespace {

// What the device was sent after it started, in order.
std::vector<int16_t> sent;

void recordSend(SoundOutput*, const int16_t* pcm, uint32_t bytes) {
    sent.insert(sent.end(), pcm, pcm + bytes / 2);
}

// The manual device with a send hook.
const SoundDevice& sendingDevice() {
    static const SoundDevice device = [] {
        SoundDevice d = manualSoundDevice();
        d.send = recordSend;
        return d;
    }();
    return device;
}

constexpr uint64_t blockBytes = static_cast<uint64_t>(blockFrames) * 4;
constexpr size_t blockValues = static_cast<size_t>(blockFrames) * 2;

std::vector<int16_t> renderFromStart(const Song* song, int32_t blocks) {
    std::unique_ptr<Player, void (*)(Player*)> render(tundraCreate(44100), tundraDestroy);
    std::vector<int16_t> pcm(blockValues * static_cast<size_t>(blocks));
    EXPECT_TRUE(tundraStart(render.get(), song));
    EXPECT_EQ(tundraRender(render.get(), pcm.data(), blocks * blockFrames), blocks * blockFrames);
    return pcm;
}

class Pump : public ::testing::Test {
  protected:
    void SetUp() override {
        manualDeviceClear();
        sent.clear();
        song = loadFixtureSong();
        ASSERT_NE(song, nullptr) << songLoadError();
        context->output.device = &sendingDevice();
    }
    void TearDown() override {
        context.reset();
        songRelease(song);
        manualDeviceClear();
    }

    Song* song = nullptr;
    std::unique_ptr<Player, void (*)(Player*)> context{tundraCreate(44100), tundraDestroy};
};

TEST_F(Pump, RendersWhatTheDeviceFinishedOnlyWhenPumped) {
    const std::vector<int16_t> render = renderFromStart(song, 2 * blockCount);
    ASSERT_TRUE(startLive(*context, song, pumpDriver));
    ASSERT_EQ(manualDeviceLog().ringAtPlay.size(), blockValues * blockCount);
    EXPECT_TRUE(std::equal(render.begin(), render.begin() + blockValues * blockCount,
                           manualDeviceLog().ringAtPlay.begin()));
    EXPECT_TRUE(sent.empty()) << "the ring itself was started, nothing sent";

    manualSetPosition(7 * blockBytes + 100);
    EXPECT_EQ(context->output.writeBlock.load(), 0) << "nothing renders between pumps";
    pumpLiveOutput();
    EXPECT_EQ(context->output.writeBlock.load(), 7);
    EXPECT_EQ(context->output.heardBlock.load(), 7);
    // Blocks 0..6 of the ring now hold the song's blocks 100..106, and the
    // device was sent exactly those, in order.
    ASSERT_EQ(sent.size(), blockValues * 7);
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), render.begin() + blockValues * blockCount));
    EXPECT_TRUE(std::equal(context->output.ring, context->output.ring + blockValues * 7,
                           render.begin() + blockValues * blockCount));
    pumpLiveOutput();
    EXPECT_EQ(sent.size(), blockValues * 7) << "a second pump with the device where it was sends nothing";
}

// Past the song's end the ring holds silence, though the mix block was
// full of sound the block before.
TEST_F(Pump, PastTheSongsEndTheRingIsSilent) {
    TundraDuration length;
    ASSERT_TRUE(tundraGetDuration(song, 44100, 1, &length));
    ASSERT_TRUE(length.found);
    ASSERT_TRUE(tundraSetRepeat(context.get(), 0));
    ASSERT_TRUE(startLive(*context, song, pumpDriver));
    ASSERT_TRUE(tundraSeekFrame(context.get(), length.frames - 1000));
    const int64_t blockStart = (length.frames - 1000) / blockFrames * blockFrames;
    const size_t sounding = 2 * static_cast<size_t>(length.frames - blockStart);
    const std::vector<int16_t> render =
        renderFromStart(song, static_cast<int32_t>(length.frames / blockFrames) + 1);
    const int16_t* ring = context->output.ring;
    EXPECT_TRUE(std::equal(ring, ring + sounding, render.begin() + 2 * blockStart));
    EXPECT_TRUE(std::any_of(ring, ring + sounding, [](int16_t v) { return v != 0; }));
    EXPECT_TRUE(
        std::all_of(ring + sounding, ring + blockValues * blockCount, [](int16_t v) { return v == 0; }));
}

TEST_F(Pump, AStoppedOrDestroyedContextIsPumpedNoMore) {
    ASSERT_TRUE(startLive(*context, song, pumpDriver));
    ASSERT_TRUE(tundraStop(context.get()));
    manualSetPosition(5 * blockBytes);
    pumpLiveOutput();
    EXPECT_TRUE(sent.empty());

    ASSERT_TRUE(startLive(*context, song, pumpDriver));
    context.reset(); // destroyed while pumped: the pump must not reach it (the sanitizers would tell)
    pumpLiveOutput();
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(manualDeviceLog().isOpen);
}

TEST_F(Pump, PauseAndSeekGoThroughTheCore) {
    ASSERT_TRUE(startLive(*context, song, pumpDriver));
    ASSERT_TRUE(tundraPause(context.get(), true));
    EXPECT_EQ(manualDeviceLog().pauses, 1);
    ASSERT_TRUE(tundraPause(context.get(), false));
    EXPECT_EQ(manualDeviceLog().resumes, 1);

    ASSERT_TRUE(tundraSeekOrder(context.get(), 1));
    TundraPosition position;
    ASSERT_TRUE(tundraGetPosition(context.get(), &position));
    EXPECT_EQ(position.order, 1);
    EXPECT_EQ(position.row, 0);
    EXPECT_EQ(manualDeviceLog().plays, 2) << "the refilled ring started again";
    manualSetPosition(3 * blockBytes);
    pumpLiveOutput();
    EXPECT_EQ(context->output.writeBlock.load(), 3) << "the seek left the context pumped";
}

TEST_F(Pump, ANinthContextIsRefusedAndLeftStopped) {
    std::vector<std::unique_ptr<Player, void (*)(Player*)>> others;
    for (int i = 0; i < 8; ++i) {
        others.emplace_back(tundraCreate(44100), tundraDestroy);
        others.back()->output.device = &manualSoundDevice();
        ASSERT_TRUE(startLive(*others.back(), song, pumpDriver)) << i;
    }
    EXPECT_FALSE(startLive(*context, song, pumpDriver));
    EXPECT_EQ(context->output.mode, OutputMode::stopped);
    EXPECT_EQ(context->output.ring, nullptr);
    TundraPosition position;
    EXPECT_FALSE(tundraGetPosition(context.get(), &position));
    EXPECT_EQ(manualDeviceLog().openOutputs, 8) << "the refused start closed its device again";
    others.pop_back();
    EXPECT_TRUE(startLive(*context, song, pumpDriver)) << "a stop makes room";
}

} // namespace
