// The mixer's edge cases, each on a sample built the way the loader builds it.
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "mixer_fixture.h"
#include "player/mixer/mixer.h"

using namespace tundra;

namespace {

class Mixer : public ::testing::Test {
  protected:
    void SetUp() override { resetVoices(); }

    // Mixes into a cleared buffer of `frames` stereo frames.
    std::vector<float> mix(int32_t frames) {
        std::vector<float> out(2 * static_cast<size_t>(frames), 0.0f);
        mixVoices(testMixer, out.data(), frames);
        return out;
    }
};

// The float increment of a ramp over 128 frames for a gain difference d.
double rampIncrement(int32_t d) {
    return toFloat(static_cast<double>(d) * static_cast<double>(0.003921569f) * (1.0 / 128.0));
}

// The starting float gain of a segment for an 8.8 applied gain.
double gainOf8_8(int32_t current) {
    return toFloat(static_cast<double>(current) / 256.0 * static_cast<double>(0.003921569f));
}

// Linear interpolation as the mixer does it, read from a sample's data.
double valueAt(const Sample& s, int64_t p) {
    const int16_t* frame = s.data + (p >> 32);
    const double t = static_cast<double>(static_cast<uint32_t>(p) >> 1) * std::ldexp(1.0, -31);
    return frame[0] + t * (frame[1] - frame[0]);
}

TEST_F(Mixer, NonPositiveFrameCountsChangeNothing) {
    const TestSample s = TestSample::unlooped(rampFrames(100, 7));
    startVoice(0, s.sample, framePosition(10), framePosition(1), 200, 100);
    steadyVoice(5, s.sample, framePosition(90), framePosition(3), 50, 60);
    for (const int32_t frames : {0, -1, -1000, INT32_MIN}) {
        SCOPED_TRACE(frames);
        Voice before[voiceCount];
        std::memcpy(before, testMixer.voices, sizeof before);
        std::vector<float> out(16, 3.5f);
        mixVoices(testMixer, out.data(), frames);
        EXPECT_EQ(out, std::vector<float>(16, 3.5f));
        EXPECT_EQ(std::memcmp(before, testMixer.voices, sizeof before), 0);
    }
}

TEST_F(Mixer, StepOneReproducesFramesScaledByGain) {
    const std::vector<int16_t> frames = {1000, -32768, 32767, 1, -1, 0, 12345, -777};
    const TestSample s = TestSample::unlooped(frames);
    for (const int32_t gain : {255, 200, 128, 1, 0}) {
        SCOPED_TRACE(gain);
        resetVoices();
        steadyVoice(7, s.sample, framePosition(0), framePosition(1), gain, 255 - gain);
        const std::vector<float> out = mix(static_cast<int32_t>(frames.size()));
        for (size_t k = 0; k < frames.size(); ++k) {
            EXPECT_EQ(out[2 * k], contribution(frames[k], steadyGain(gain))) << k;
            EXPECT_EQ(out[2 * k + 1], contribution(frames[k], steadyGain(255 - gain))) << k;
        }
        if (gain == 255) {
            EXPECT_EQ(out[0], 1000.0f);
        }
    }
}

TEST_F(Mixer, NoteStartRampsFromSilenceFrameByFrame) {
    const TestSample s(std::vector<int16_t>(1024, 16384), 2, 0, 1024);
    Voice& v = startVoice(0, s.sample, framePosition(0), framePosition(1), 200, 100);
    const std::vector<float> out = mix(300);
    const double incLeft = rampIncrement(200), incRight = rampIncrement(100);
    for (int k = 0; k < 128; ++k) {
        EXPECT_EQ(out[2 * k], contribution(16384, k * incLeft)) << k;
        EXPECT_EQ(out[2 * k + 1], contribution(16384, k * incRight)) << k;
        EXPECT_NEAR(k * incLeft, k / 128.0 * 200 / 255, 1e-6);
    }
    for (int k = 128; k < 300; ++k) {
        EXPECT_EQ(out[2 * k], contribution(16384, steadyGain(200))) << k;
        EXPECT_EQ(out[2 * k + 1], contribution(16384, steadyGain(100))) << k;
    }
    EXPECT_EQ(v.currentGainLeft, 200 * 256);
    EXPECT_EQ(v.currentGainRight, 100 * 256);
    EXPECT_EQ(v.rampRemaining, 0);
    EXPECT_EQ(v.rampIncLeft, 0.0f);
    EXPECT_EQ(v.rampIncRight, 0.0f);
    EXPECT_EQ(v.rampTargetLeft, 200);
    EXPECT_EQ(v.rampTargetRight, 100);
}

TEST_F(Mixer, RampSpanningTwoCallsContinuesFromTheRoundedGain) {
    const TestSample s(std::vector<int16_t>(1024, -20000), 2, 0, 1024);
    Voice& v = startVoice(3, s.sample, framePosition(0), framePosition(1), 255, 77);
    const double incLeft = rampIncrement(255), incRight = rampIncrement(77);
    mix(50);
    ASSERT_EQ(v.rampRemaining, 78);
    EXPECT_EQ(v.rampIncLeft, static_cast<float>(incLeft));
    EXPECT_EQ(v.rampIncRight, static_cast<float>(incRight));
    const int32_t left = static_cast<int32_t>(std::nearbyint(50 * incLeft * 255 * 256));
    const int32_t right = static_cast<int32_t>(std::nearbyint(50 * incRight * 255 * 256));
    EXPECT_EQ(v.currentGainLeft, left);
    EXPECT_EQ(v.currentGainRight, right);

    const std::vector<float> out = mix(100);
    for (int k = 0; k < 78; ++k) {
        EXPECT_EQ(out[2 * k], contribution(-20000, gainOf8_8(left) + k * incLeft)) << k;
        EXPECT_EQ(out[2 * k + 1], contribution(-20000, gainOf8_8(right) + k * incRight)) << k;
    }
    for (int k = 78; k < 100; ++k) {
        EXPECT_EQ(out[2 * k], contribution(-20000, steadyGain(255))) << k;
        EXPECT_EQ(out[2 * k + 1], contribution(-20000, steadyGain(77))) << k;
    }
    EXPECT_EQ(v.rampRemaining, 0);
}

TEST_F(Mixer, NewTargetsDuringARampStartAFullRampFromTheCurrentGains) {
    const TestSample s(std::vector<int16_t>(1024, 30000), 2, 0, 1024);
    Voice& v = startVoice(0, s.sample, framePosition(0), framePosition(1), 200, 200);
    mix(64);
    const int32_t current = v.currentGainLeft;
    v.gainLeft = 20;
    const std::vector<float> out = mix(200);
    const double incLeft = rampIncrement(20 - (current >> 8));
    EXPECT_LT(incLeft, 0.0);
    for (int k = 0; k < 128; ++k) {
        EXPECT_EQ(out[2 * k], contribution(30000, gainOf8_8(current) + k * incLeft)) << k;
        // The right side's target is unchanged, yet it is set up afresh too.
        EXPECT_EQ(out[2 * k + 1],
                  contribution(30000, gainOf8_8(current) + k * rampIncrement(200 - (current >> 8))))
            << k;
    }
    EXPECT_EQ(out[2 * 128], contribution(30000, steadyGain(20)));
    EXPECT_EQ(v.currentGainLeft, 20 * 256);
    EXPECT_EQ(v.currentGainRight, 200 * 256);
}

// The kernels compute a ramp's gain at frame k as gain + k x inc and the
// portable loops as a running sum; the two agree only because no sum rounds.
// Checked for the ramp lengths of the lowest, common and highest rates, from
// 8.8 gains across the range to every target.
TEST(MixerRamp, GainsAtEveryFrameAreExactSums) {
    std::vector<int32_t> starts = {0, 1, 255, 256, 257, 32768, 65279, 65280};
    for (int32_t c = 97; c < 65280; c += 1543)
        starts.push_back(c);
    for (const int32_t rate : {8000, 11025, 22050, 44100, 48000, 96000, 192000}) {
        const int32_t length = rate * 128 / 44100;
        const float lengthInv = 1.0f / static_cast<float>(length);
        for (const int32_t current : starts) {
            const double start = gainOf8_8(current);
            for (int32_t target = 0; target <= 255; ++target) {
                const int32_t d = target - (current >> 8);
                const double inc =
                    toFloat(static_cast<double>(d) * static_cast<double>(0.003921569f) * double{lengthInv});
                double sum = start;
                for (int32_t k = 1; k <= length; ++k) {
                    sum += inc;
                    if (sum != start + k * inc) {
                        FAIL() << "rate " << rate << ", gain " << current << " to " << target << ", frame "
                               << k;
                    }
                }
            }
        }
    }
}

TEST_F(Mixer, TargetsEqualToTheCurrentGainsRunOutTheOldRampWithoutChange) {
    const TestSample s(std::vector<int16_t>(1024, 30000), 2, 0, 1024);
    Voice& v = startVoice(0, s.sample, framePosition(0), framePosition(1), 200, 90);
    mix(50);
    const int32_t left = v.currentGainLeft, right = v.currentGainRight;
    ASSERT_NE(left % 256, 0);
    v.gainLeft = left >> 8;
    v.gainRight = right >> 8;
    const std::vector<float> out = mix(100);
    for (int k = 0; k < 78; ++k) {
        EXPECT_EQ(out[2 * k], contribution(30000, gainOf8_8(left))) << k;
        EXPECT_EQ(out[2 * k + 1], contribution(30000, gainOf8_8(right))) << k;
    }
    for (int k = 78; k < 100; ++k)
        EXPECT_EQ(out[2 * k], contribution(30000, steadyGain(left >> 8))) << k;
    EXPECT_EQ(v.rampRemaining, 0);
    EXPECT_EQ(v.currentGainLeft, (left >> 8) * 256);
    EXPECT_EQ(v.currentGainRight, (right >> 8) * 256);
}

TEST_F(Mixer, GhostFadesToExactlyZeroAndKeepsSounding) {
    const TestSample s(std::vector<int16_t>(1024, 32767), 2, 0, 1024);
    Voice& v = steadyVoice(40, s.sample, framePosition(0), framePosition(1), 200, 100);
    v.gainLeft = 0;
    v.gainRight = 0;
    const std::vector<float> out = mix(300);
    EXPECT_EQ(out[0], contribution(32767, steadyGain(200)));
    for (int k = 1; k < 128; ++k)
        EXPECT_LT(out[2 * k], out[2 * k - 2]) << k;
    for (int k = 128; k < 300; ++k) {
        EXPECT_EQ(out[2 * k], 0.0f) << k;
        EXPECT_EQ(out[2 * k + 1], 0.0f) << k;
    }
    EXPECT_EQ(v.currentGainLeft, 0);
    EXPECT_EQ(v.currentGainRight, 0);
    EXPECT_EQ(v.sample, &s.sample);
}

// The old note of a channel, fading out, mixes as any voice ramping to
// silence; once silent it ends, in the first call that finds it so, where
// another voice with no gain would run on.
TEST_F(Mixer, FadingOutVoiceEndsOnceSilentAndAddsWhatAnyVoiceWould) {
    const TestSample s(std::vector<int16_t>(1024, 32767), 2, 0, 1024);
    std::vector<std::vector<float>> heard[2];
    for (const bool fadingOut : {false, true}) {
        resetVoices();
        Voice& v = steadyVoice(40, s.sample, framePosition(0), framePosition(1), 200, 100);
        v.gainLeft = 0;
        v.gainRight = 0;
        v.fadingOut = fadingOut;
        // The ramp of 128 frames ends within the second call.
        for (int call = 0; call < 2; ++call) {
            heard[fadingOut].push_back(mix(100));
            EXPECT_EQ(v.sample, &s.sample) << "fading out " << fadingOut << ", call " << call;
        }
        heard[fadingOut].push_back(mix(100));
        EXPECT_EQ(v.sample, fadingOut ? nullptr : &s.sample);
        EXPECT_EQ(fixedOf(v.position), fadingOut ? 0 : int64_t{300} << 32);
    }
    EXPECT_EQ(heard[false], heard[true]);
}

TEST_F(Mixer, IdleVoiceAddsNothing) {
    const TestSample s = TestSample::unlooped(rampFrames(100, 9));
    Voice& v = steadyVoice(9, s.sample, framePosition(5), framePosition(1), 255, 255);
    v.sample = nullptr;
    const Voice before = v;
    std::vector<float> out(200, -1.25f);
    mixVoices(testMixer, out.data(), 100);
    EXPECT_EQ(out, std::vector<float>(200, -1.25f));
    EXPECT_EQ(std::memcmp(&before, &v, sizeof v), 0);
}

TEST_F(Mixer, EmptySampleStopsAtOnce) {
    Voice& v = startVoice(12, emptySample, framePosition(0), framePosition(2, 0x1234), 255, 255);
    std::vector<float> out(200, 0.5f);
    mixVoices(testMixer, out.data(), 100);
    EXPECT_EQ(out, std::vector<float>(200, 0.5f));
    EXPECT_EQ(v.sample, nullptr);
    EXPECT_EQ(fixedOf(v.position), 0);
}

TEST_F(Mixer, UnloopedSampleEndsAfterItsLastFrame) {
    std::vector<int16_t> frames(1000);
    for (int i = 0; i < 1000; ++i)
        frames[static_cast<size_t>(i)] = static_cast<int16_t>(100 + i);
    const TestSample s = TestSample::unlooped(frames);
    Voice& v = steadyVoice(0, s.sample, framePosition(0), framePosition(2, 0x80000000u), 255, 255);
    const std::vector<float> out = mix(500);
    EXPECT_EQ(out[0], 100.0f);
    EXPECT_EQ(out[2 * 1], 102.5f);
    EXPECT_EQ(out[2 * 399], 1097.5f); // frame 997.5
    for (int k = 400; k < 500; ++k) {
        EXPECT_EQ(out[2 * k], 0.0f) << k;
        EXPECT_EQ(out[2 * k + 1], 0.0f) << k;
    }
    EXPECT_EQ(v.sample, nullptr);
    EXPECT_EQ(fixedOf(v.position), 0);
}

TEST_F(Mixer, ForwardLoopWrapsAndInterpolatesTowardTheGuardFrame) {
    const TestSample s(rampFrames(300), 2, 100, 200);
    ASSERT_EQ(s.sample.data[300], 100);
    Voice& v = steadyVoice(0, s.sample, framePosition(290), framePosition(1), 255, 255);
    const std::vector<float> out = mix(30);
    for (int k = 0; k < 30; ++k)
        EXPECT_EQ(out[2 * k], static_cast<float>(k < 10 ? 290 + k : 90 + k)) << k;
    EXPECT_EQ(fixedOf(v.position), fixedOf(framePosition(120)));

    resetVoices();
    steadyVoice(0, s.sample, framePosition(299), framePosition(0, 0x80000000u), 255, 255);
    const std::vector<float> half = mix(4);
    EXPECT_EQ(half[0], 299.0f);
    EXPECT_EQ(half[2], 199.5f); // halfway between frame 299 and the copy of frame 100
    EXPECT_EQ(half[4], 100.0f);
    EXPECT_EQ(half[6], 100.5f);
}

struct PingPongCase {
    const char* name;
    uint32_t loopStart, loopLength;
    FramePosition position;
    int32_t direction;
    FramePosition step;
    int32_t frames;
    FramePosition expected;
    int32_t expectedDirection;
};

void PrintTo(const PingPongCase& c, std::ostream* os) {
    *os << c.name;
}

class PingPong : public Mixer, public ::testing::WithParamInterface<PingPongCase> {};

TEST_P(PingPong, TurnsWithTheMirroredPosition) {
    const PingPongCase& c = GetParam();
    const TestSample s(rampFrames(static_cast<int>(c.loopStart + c.loopLength), 10), 4, c.loopStart,
                       c.loopLength);
    Voice& v = steadyVoice(0, s.sample, c.position, c.step, 255, 255);
    v.direction = c.direction;
    mix(c.frames);
    EXPECT_EQ(v.position.integer, c.expected.integer);
    EXPECT_EQ(v.position.fraction, c.expected.fraction);
    EXPECT_EQ(v.direction, c.expectedDirection);
    EXPECT_EQ(v.sample, &s.sample);
}

INSTANTIATE_TEST_SUITE_P(
    Mixer, PingPong,
    ::testing::Values(
        // 299.75 + 0.5 = 300.25, mirrored about 300 to 299.75 less 2^-32.
        PingPongCase{"LoopEnd", 100, 200, {0xC0000000u, 299}, 1, {0x80000000u, 0}, 1, {0xBFFFFFFFu, 299}, 2},
        // 100.25 - 0.5 = 99.75, mirrored about 100 to 100.25 less 2^-32.
        PingPongCase{
            "LoopStart", 100, 200, {0x40000000u, 100}, 2, {0x80000000u, 0}, 1, {0x3FFFFFFFu, 100}, 1},
        // A step of 9 over a loop of 4: 12 + 9 = 21, about 14 to 7 less 2^-32, about 10 to 13.
        PingPongCase{"LongStepForward", 10, 4, {0, 12}, 1, {0, 9}, 1, {0, 13}, 1},
        // 11 - 9 = 2, about 10 to 18 less 2^-32, about 14 to 10: exactly on
        // the loop start while moving backward, so it turns once more at once.
        PingPongCase{"LongStepBackward", 10, 4, {0, 11}, 2, {0, 9}, 1, {0xFFFFFFFFu, 9}, 1},
        // Exactly onto a loop start of 0: the mirror lands 2^-32 below frame 0
        // and is set to frame 0.
        PingPongCase{"ClampAtZero", 0, 8, {0, 1}, 2, {0x80000000u, 0}, 2, {0, 0}, 1},
        // Less than 2^-24 frames short of the loop end: the turn comes before
        // any frame is mixed, to the loop end plus 99 x 2^-32.
        PingPongCase{"FewUnitsShortOfEnd", 100, 200, {0xFFFFFF9Cu, 299}, 1, {0, 1}, 2, {98, 298}, 2},
        // Back and forth across a loop of one frame.
        PingPongCase{"OneFrameLoop", 5, 1, {0, 5}, 1, {0x40000000u, 0}, 9, {0x40000000u, 5}, 1}),
    [](const ::testing::TestParamInfo<PingPongCase>& info) { return std::string(info.param.name); });

TEST_F(Mixer, PlaysForwardAgainFromFrameZeroAfterTheClamp) {
    const TestSample s({400, 800, 1200, 1600}, 4, 0, 4);
    Voice& v = steadyVoice(0, s.sample, framePosition(1), framePosition(0, 0x80000000u), 255, 255);
    v.direction = 2;
    const std::vector<float> out = mix(5);
    const std::vector<float> left = {out[0], out[2], out[4], out[6], out[8]};
    EXPECT_EQ(left, (std::vector<float>{800, 600, 400, 600, 800}));
}

TEST_F(Mixer, BackwardReadJustBelowALoopStartOfZeroFindsTheZeroRoom) {
    // A step just over 1.0 that its 24-bit form rounds down: the count of
    // frames to the loop start comes out one too many, and the last frame of
    // the segment lies 255 x 2^-32 below frame 0.
    const TestSample s(std::vector<int16_t>(8, 1000), 4, 0, 8);
    Voice& v = steadyVoice(0, s.sample, framePosition(2, 256), framePosition(1, 255), 255, 255);
    v.direction = 2;
    const std::vector<float> out = mix(3);
    EXPECT_EQ(out[0], 1000.0f);
    EXPECT_EQ(out[2], 1000.0f);
    const double t = static_cast<double>(0xFFFFFF01u >> 1) * std::ldexp(1.0, -31);
    EXPECT_EQ(out[4], contribution(t * 1000.0, 1.0));
    EXPECT_LT(out[4], 1000.0f);
    EXPECT_EQ(v.direction, 1);
}

TEST_F(Mixer, PositionPastTheEndStopsAtOnce) {
    const TestSample s = TestSample::unlooped(rampFrames(100, 3));
    Voice& v = steadyVoice(0, s.sample, framePosition(100, 0x80000000u), framePosition(1), 255, 255);
    const std::vector<float> out = mix(10);
    EXPECT_EQ(out, std::vector<float>(20, 0.0f));
    EXPECT_EQ(v.sample, nullptr);
}

TEST_F(Mixer, UnloopedSampleAFewUnitsShortOfItsEndStopsAtOnce) {
    const TestSample s = TestSample::unlooped(rampFrames(100, 3));
    Voice& v = steadyVoice(0, s.sample, framePosition(99, 0xFFFFFF9Cu), framePosition(1), 255, 255);
    const std::vector<float> out = mix(10);
    EXPECT_EQ(out, std::vector<float>(20, 0.0f));
    EXPECT_EQ(v.sample, nullptr);
}

TEST_F(Mixer, ForwardLoopFromAtOrPastItsEnd) {
    struct Case {
        int length;
        FramePosition position;
        std::vector<float> played;
        FramePosition after;
    };
    // Loop 10..30. At the loop end the wrap comes at once; past it (possible
    // only in a sample longer than its loop) the voice first plays on to the
    // end of the sample and then wraps by whole loop lengths.
    const Case cases[] = {
        {30, {0x40000000u, 30}, {10.25f, 11.25f, 12.25f}, {0x40000000u, 13}},
        {40, {0x40000000u, 30}, {10.25f, 11.25f, 12.25f}, {0x40000000u, 13}},
        {40, {0, 38}, {38, 39, 20}, {0, 21}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        resetVoices();
        const TestSample s(rampFrames(c.length), 2, 10, 20);
        Voice& v = steadyVoice(0, s.sample, c.position, framePosition(1), 255, 255);
        const std::vector<float> out = mix(3);
        EXPECT_EQ((std::vector<float>{out[0], out[2], out[4]}), c.played);
        EXPECT_EQ(fixedOf(v.position), fixedOf(c.after));
    }
}

TEST_F(Mixer, ForwardLoopAFewUnitsShortOfItsEndStillMoves) {
    // Less than 2^-24 frames before the loop end: the 24-bit distance is 0.
    const TestSample s(rampFrames(30), 2, 10, 20);
    Voice& v = steadyVoice(0, s.sample, framePosition(29, 0xFFFFFF9Cu), framePosition(1), 255, 255);
    const std::vector<float> out = mix(3);
    EXPECT_EQ(out[0], contribution(valueAt(s.sample, fixedOf(framePosition(29, 0xFFFFFF9Cu))), 1.0));
    EXPECT_EQ(out[2], contribution(valueAt(s.sample, fixedOf(framePosition(10, 0xFFFFFF9Cu))), 1.0));
    EXPECT_EQ(fixedOf(v.position), fixedOf(framePosition(12, 0xFFFFFF9Cu)));
}

TEST_F(Mixer, ZeroStepCountsWithTheSubstituteFraction) {
    // One frame before the end, at a step of 0: ceil(2^24 / 0x17C6F) = 173
    // frames of the same value, then the boundary ends the sample.
    const TestSample s = TestSample::unlooped({0, 0, 0, 5000});
    Voice& v = steadyVoice(0, s.sample, framePosition(3), framePosition(0), 255, 255);
    const std::vector<float> out = mix(300);
    for (int k = 0; k < 173; ++k)
        EXPECT_EQ(out[2 * k], 5000.0f) << k;
    for (int k = 173; k < 300; ++k)
        EXPECT_EQ(out[2 * k], 0.0f) << k;
    EXPECT_EQ(v.sample, nullptr);
}

#ifndef NDEBUG
// Voice states the player never produces: debug builds stop before reading
// outside the sample rather than mix whatever lies there.
TEST(MixerDeathTest, StopsBeforeAReadOutsideTheSample) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    resetVoices();
    const TestSample s = TestSample::unlooped(rampFrames(100));
    steadyVoice(0, s.sample, framePosition(-20), framePosition(1), 255, 255);
    std::vector<float> out(20);
    EXPECT_DEATH(mixVoices(testMixer, out.data(), 10), "segmentReadsInside");
}

TEST(MixerDeathTest, StopsOnAStepOf256FramesOrMore) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    resetVoices();
    const TestSample s = TestSample::unlooped(rampFrames(100));
    steadyVoice(0, s.sample, framePosition(0), framePosition(256), 255, 255);
    std::vector<float> out(20);
    EXPECT_DEATH(mixVoices(testMixer, out.data(), 10), "step");
}
#endif

} // namespace
