// writeVoices, which mixes a block without clearing it first: the first voice
// to reach a frame writes it, and every frame that no voice reaches must come
// out as +0.0 whatever the buffer held. Each case is held to mixVoices adding
// into a cleared block, bit for bit, with every kernel in every interpolation,
// and with a kernel that has no store forms (the mixer clears what it would
// store, then adds).
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mixer_fixture.h"
#include "player/mixer/kernels.h"
#include "player/mixer/mixer.h"

using namespace tundra;

namespace {

constexpr int32_t blockFrames = 300;

// Sample frames that make no zero product, so a frame a voice wrote is never
// mistaken for one it left.
std::vector<int16_t> loudFrames(int count) {
    std::vector<int16_t> frames(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        frames[static_cast<size_t>(i)] = static_cast<int16_t>(i % 2 ? 9000 + 13 * i : -7000 - 11 * i);
    return frames;
}

struct Samples {
    TestSample shortOne = TestSample::unlooped(loudFrames(100)); // ends a third into the block
    TestSample longOne = TestSample::unlooped(loudFrames(2000));
    TestSample looped{loudFrames(64), 2, 8, 40};
};

struct BlockCase {
    const char* name;
    std::function<void(const Samples&)> voices; // sets the voices up
    int32_t silentFrom;                         // frames from here on are +0.0; blockFrames: none
};

const std::vector<BlockCase>& blockCases() {
    static const std::vector<BlockCase> cases = {
        {"no voice", [](const Samples&) {}, 0},
        {"only a silent voice",
         [](const Samples& s) { steadyVoice(4, s.longOne.sample, framePosition(0), framePosition(1), 0, 0); },
         0},
        {"a voice that ends mid-block",
         [](const Samples& s) {
             steadyVoice(0, s.shortOne.sample, framePosition(0), framePosition(1), 200, 90);
         },
         100},
        {"a ramp down to silence, then nothing",
         [](const Samples& s) {
             Voice& v = steadyVoice(2, s.longOne.sample, framePosition(0), framePosition(1), 180, 255);
             v.gainLeft = v.gainRight = 0;
         },
         128},
        {"a note start ramping up from silence",
         [](const Samples& s) {
             startVoice(9, s.looped.sample, framePosition(3), framePosition(0, 0x9000'0000), 255, 40);
         },
         blockFrames},
        {"the first voice ends, a later one runs past it",
         [](const Samples& s) {
             steadyVoice(1, s.shortOne.sample, framePosition(0), framePosition(1), 255, 255);
             steadyVoice(30, s.longOne.sample, framePosition(7, 0x1234'5678), framePosition(1, 0x4000'0000),
                         60, 200);
         },
         blockFrames},
        {"a later voice ends first",
         [](const Samples& s) {
             steadyVoice(3, s.looped.sample, framePosition(0), framePosition(2, 0x8000'0000), 120, 30);
             steadyVoice(40, s.shortOne.sample, framePosition(50), framePosition(0, 0x8000'0000), 255, 0);
         },
         blockFrames},
        {"two voices that end at different frames",
         [](const Samples& s) {
             steadyVoice(5, s.shortOne.sample, framePosition(60), framePosition(1), 255, 255);
             startVoice(6, s.shortOne.sample, framePosition(0), framePosition(0, 0x6000'0000), 100, 220);
         },
         (100 << 8) / 0x60 + 1},
    };
    return cases;
}

// Whatever a block held before: NaNs, -0.0, huge and ordinary values.
std::vector<float> usedBlock(size_t floats) {
    const float held[] = {std::numeric_limits<float>::quiet_NaN(), -0.0f, 3e38f, -1234.75f, 17.0f};
    std::vector<float> block(floats);
    for (size_t i = 0; i < floats; ++i)
        block[i] = held[i % 5];
    return block;
}

void expectWrittenAsAddedIntoACleared(const BlockCase& c) {
    SCOPED_TRACE(c.name);
    const Samples samples;
    resetVoices();
    c.voices(samples);
    Voice start[voiceCount];
    std::memcpy(start, testMixer.voices, sizeof start);
    constexpr size_t floats = 2 * blockFrames;
    constexpr size_t after = 8; // floats past the block, which stay as they were
    std::vector<float> want(floats + after, 0.0f);
    mixVoices(testMixer, want.data(), blockFrames);
    Voice added[voiceCount];
    std::memcpy(added, testMixer.voices, sizeof added);

    std::memcpy(testMixer.voices, start, sizeof start);
    std::vector<float> got = usedBlock(floats + after);
    const std::vector<float> before = got;
    writeVoices(testMixer, got.data(), blockFrames);
    EXPECT_EQ(std::memcmp(got.data(), want.data(), floats * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(got.data() + floats, before.data() + floats, after * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(added, testMixer.voices, sizeof added), 0);
    // The frames no voice reached, and only those, are +0.0 (the loud
    // frames make no zero product in linear; the other modes may read the
    // silence after a sample's end in its last frame).
    const std::vector<float> zeros(floats, 0.0f);
    const size_t silent = 2 * static_cast<size_t>(c.silentFrom);
    EXPECT_EQ(std::memcmp(got.data() + silent, zeros.data(), (floats - silent) * sizeof(float)), 0);
    if (c.silentFrom > 0 && testMixer.interpolation == Interpolation::linear) {
        EXPECT_NE(got[silent - 2], 0.0f);
    }
}

class MixerWrite : public ::testing::TestWithParam<std::string> {
  protected:
    void TearDown() override { forceMixerKernel(nullptr); }
};

TEST_P(MixerWrite, EveryFloatAsAddingIntoAClearedBlock) {
    if (!forceMixerKernel(GetParam().c_str())) GTEST_SKIP() << GetParam() << ": this CPU cannot run it";
    for (int32_t mode = 0; mode < interpolationCount; ++mode) {
        SCOPED_TRACE(interpolationName(static_cast<Interpolation>(mode)));
        testMixer.interpolation = static_cast<Interpolation>(mode);
        for (const BlockCase& c : blockCases())
            expectWrittenAsAddedIntoACleared(c);
    }
    testMixer.interpolation = Interpolation::linear;
}

INSTANTIATE_TEST_SUITE_P(Kernels, MixerWrite, ::testing::ValuesIn(builtInKernelNames()),
                         [](const auto& info) { return testNameOf(info.param); });

TEST(MixerWriteWithoutStoreForms, ClearsWhatItWouldStoreAndAdds) {
    MixKernel addOnly = portableKernel;
    addOnly.steadyStore = nullptr;
    addOnly.rampingStore = nullptr;
    useMixerKernel(&addOnly);
    for (const BlockCase& c : blockCases())
        expectWrittenAsAddedIntoACleared(c);
    useMixerKernel(nullptr);
}

} // namespace
