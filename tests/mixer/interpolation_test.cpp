// The interpolations other than linear: what each reads between frames, the
// neighbours of loop edges and sample ends (a looped voice hears what a
// voice playing the loop written out at length hears), the sinc's cut-off
// following the step, every kernel alike, and the filter tables' bits.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mixer_fixture.h"
#include "player/mixer/interpolation.h"
#include "player/mixer/kernels.h"

using namespace tundra;

namespace {

// Noise, so that every frame read is told apart.
std::vector<int16_t> noiseFrames(int count, uint32_t seed) {
    std::vector<int16_t> frames(static_cast<size_t>(count));
    for (auto& frame : frames) {
        seed = seed * 1664525u + 1013904223u;
        frame = static_cast<int16_t>(static_cast<int32_t>(seed >> 16) - 32768);
    }
    return frames;
}

FramePosition stepOf(double frames) {
    // Whole multiples of 2^-16 frames, so that no step has its lowest bit set.
    const int64_t fixed = static_cast<int64_t>(frames * 65536.0) << 16;
    return framePosition(static_cast<int32_t>(fixed >> 32), static_cast<uint32_t>(fixed));
}

// One voice from `start` at steady gains (a ramp that a loop edge cuts is
// rounded there, as in every mode), mixed in calls of 97
// frames so that ramps, boundaries and calls fall in every order.
std::vector<float> render(const Sample& sample, Interpolation mode, int32_t start, double step, int frames) {
    resetVoices();
    testMixer.interpolation = mode;
    steadyVoice(0, sample, framePosition(start), stepOf(step), 230, 140);
    std::vector<float> out(2 * static_cast<size_t>(frames), 0.0f);
    for (int done = 0; done < frames; done += 97)
        mixVoices(testMixer, out.data() + 2 * done, std::min(97, frames - done));
    testMixer.interpolation = Interpolation::linear;
    return out;
}

// The loop written out: the frames before it, then the loop again and
// again as the voice plays it, as one sample without loop. Forward: lap
// after lap, the guard frame (a copy of the loop's first) where each ends.
// Ping-pong: forward then backward, mirrored about the loop's end frame
// (the guard, a copy of the last) and about its first frame, as the
// position is mirrored.
std::vector<int16_t> unrolled(const Sample& looped, int count) {
    const int start = static_cast<int>(looped.loopStart), loop = static_cast<int>(looped.loopLength);
    std::vector<int16_t> frames(looped.data, looped.data + start);
    while (static_cast<int>(frames.size()) < count) {
        for (int i = 0; i < loop; ++i)
            frames.push_back(looped.data[start + i]);
        if (looped.loopMode == loopPingPong) {
            frames.push_back(looped.data[start + loop]);
            for (int i = loop - 1; i > 0; --i)
                frames.push_back(looped.data[start + i]);
        }
    }
    frames.resize(static_cast<size_t>(count));
    return frames;
}

struct LoopCase {
    const char* name;
    uint8_t loopMode;
    uint32_t loopStart, loopLength, length;
    double step;
};

class InterpolationLoops : public ::testing::TestWithParam<std::tuple<Interpolation, LoopCase>> {};

// Exact for forward loops: a lap moves the position by whole frames, so the
// same fractions meet the same frames. A ping-pong turn mirrors the
// position one 2^-32 step short of the image, which moves a value by far
// less than 0.01.
TEST_P(InterpolationLoops, HearTheLoopWrittenOut) {
    const auto [mode, c] = GetParam();
    TestSample looped(noiseFrames(static_cast<int>(c.length), c.loopStart + c.loopLength), c.loopMode,
                      c.loopStart, c.loopLength);
    constexpr int frames = 3000;
    const int span = static_cast<int>(frames * c.step) + 200;
    TestSample plain = TestSample::unlooped(unrolled(looped.sample, span));
    const std::vector<float> heard = render(looped.sample, mode, 0, c.step, frames);
    const std::vector<float> expected = render(plain.sample, mode, 0, c.step, frames);
    const double tolerance = c.loopMode == loopPingPong ? 0.01 : 0.0;
    for (size_t i = 0; i < heard.size(); ++i)
        ASSERT_LE(std::fabs(heard[i] - expected[i]), tolerance) << "output float " << i;
}

const LoopCase loopCases[] = {
    {"forward", loopForward, 20, 37, 70, 0.37},
    {"forward_pitched_up", loopForward, 20, 37, 70, 2.6},
    {"forward_far_up", loopForward, 100, 300, 420, 7.3},
    {"forward_shorter_than_taps", loopForward, 5, 3, 12, 0.61},
    {"forward_from_0", loopForward, 0, 50, 50, 1.0},
    {"ping_pong", loopPingPong, 20, 37, 70, 0.37},
    {"ping_pong_pitched_up", loopPingPong, 20, 37, 70, 2.6},
    {"ping_pong_shorter_than_taps", loopPingPong, 5, 3, 12, 0.61},
    {"ping_pong_from_0", loopPingPong, 0, 40, 45, 1.3},
};

INSTANTIATE_TEST_SUITE_P(Modes, InterpolationLoops,
                         ::testing::Combine(::testing::Values(Interpolation::nearest, Interpolation::cubic,
                                                              Interpolation::sinc),
                                            ::testing::ValuesIn(loopCases)),
                         [](const auto& info) {
                             return std::string(interpolationName(std::get<0>(info.param))) + "_" +
                                    std::get<1>(info.param).name;
                         });

// A sample without loop is silence on both sides, however short it is and
// however many frames the filter spans: the same as the frames followed by
// zeros, until the voice stops; nothing after. (The storage is sized
// exactly, so the sanitizer build catches any read beyond it.)
TEST(Interpolation, SampleEndsAreSilence) {
    for (const Interpolation mode : {Interpolation::cubic, Interpolation::sinc}) {
        for (const int length : {1, 3, 40}) {
            for (const double step : {0.3, 1.0, 4.7, 12.5}) {
                const std::vector<int16_t> frames = noiseFrames(length, 7u + length);
                std::vector<int16_t> padded = frames;
                padded.resize(frames.size() + 400, 0);
                TestSample shortSample = TestSample::unlooped(frames);
                TestSample paddedSample = TestSample::unlooped(padded);
                // As the mixer counts: the distance and the step with 24
                // fractional bits.
                const FramePosition fixed = stepOf(step);
                const uint64_t step24 =
                    (uint64_t{static_cast<uint32_t>(fixed.integer)} << 24) | (fixed.fraction >> 8);
                const int sounding =
                    static_cast<int>(((uint64_t{static_cast<uint32_t>(length)} << 24) + step24 - 1) / step24);
                const std::vector<float> heard = render(shortSample.sample, mode, 0, step, sounding + 50);
                const std::vector<float> expected = render(paddedSample.sample, mode, 0, step, sounding + 50);
                for (int i = 0; i < 2 * (sounding + 50); ++i)
                    ASSERT_EQ(heard[i], i < 2 * sounding ? expected[i] : 0.0f)
                        << interpolationName(mode) << ", " << length << " frames, step " << step << ", float "
                        << i;
            }
        }
    }
}

// Frames read from a window of edge frames are the frames read straight
// from the sample, ramp and all: a segment split into windows and a direct
// part, forward and backward, mixes to the same bits as the whole segment
// at once. (Edges drawn in the middle of a plain sample, so that both ways
// read the same frames.)
TEST(Interpolation, WindowsAtTheEdgesMixAsTheSampleItself) {
    TestSample sample = TestSample::unlooped(noiseFrames(6000, 5));
    for (const Interpolation mode : {Interpolation::cubic, Interpolation::sinc}) {
        for (const double step : {0.21, 1.0, 3.3, 9.7}) {
            for (const bool backward : {false, true}) {
                for (const bool ramping : {false, true}) {
                    Segment job{};
                    job.data = sample.sample.data;
                    job.frames = 400;
                    const int64_t stride = static_cast<int64_t>(step * 0x1p32) & ~int64_t{1};
                    job.stride = backward ? -stride : stride;
                    job.first = ((int64_t{backward ? 5000 : 1000} << 32) + 0x6543210) & ~int64_t{1};
                    job.gainLeft = 0.75;
                    job.gainRight = 0.125;
                    job.incLeft = ramping ? -1.0 / 1024 : 0.0;
                    job.incRight = ramping ? 1.0 / 2048 : 0.0;
                    const SincFilter filter = sincFilterFor(stride);
                    job.filter = filter.rows;
                    job.taps = filter.taps;
                    const ModeLoops loops = loopsFor(portableKernel, mode);
                    auto loop = ramping ? loops.ramping : loops.steady;
                    std::vector<float> whole(800, 0.0f), split(800, 0.0f);
                    job.out = whole.data();
                    loop(job);
                    SampleEdges edges = sampleEdges(sample.sample, loopNone, false, false);
                    const int64_t a = job.first >> 32, b = (job.first + 399 * job.stride) >> 32;
                    edges.low = std::min(a, b) + (std::max(a, b) - std::min(a, b)) / 4;
                    edges.high = std::max(a, b) - (std::max(a, b) - std::min(a, b)) / 4;
                    job.out = split.data();
                    mixAcrossEdges(loop, job, edges, reachOf(mode, filter), ramping);
                    EXPECT_EQ(0, std::memcmp(whole.data(), split.data(), whole.size() * sizeof(float)))
                        << interpolationName(mode) << ", step " << step
                        << (backward ? ", backward" : ", forward") << (ramping ? ", ramping" : ", steady");
                }
            }
        }
    }
}

// Nearest holds each frame while the position lies within half a frame of it.
TEST(Interpolation, NearestHoldsEachFrame) {
    TestSample sample = TestSample::unlooped(noiseFrames(100, 3));
    resetVoices();
    testMixer.interpolation = Interpolation::nearest;
    steadyVoice(0, sample.sample, framePosition(10), stepOf(0.25), 255, 100);
    std::vector<float> out(2 * 200, 0.0f);
    mixVoices(testMixer, out.data(), 200);
    testMixer.interpolation = Interpolation::linear;
    for (int k = 0; k < 200; ++k) {
        const double value = sample.sample.data[10 + (k + 2) / 4];
        ASSERT_EQ(out[2 * k], contribution(value, steadyGain(255))) << k;
        ASSERT_EQ(out[2 * k + 1], contribution(value, steadyGain(100))) << k;
    }
}

// A spline through points on a line is the line: on frames that rise
// evenly the cubic reads exactly what linear reads.
TEST(Interpolation, CubicIsExactOnALine) {
    TestSample sample = TestSample::unlooped(rampFrames(2000, 7));
    const std::vector<float> cubic = render(sample.sample, Interpolation::cubic, 5, 0.73, 1000);
    const std::vector<float> linear = render(sample.sample, Interpolation::linear, 5, 0.73, 1000);
    EXPECT_EQ(0, std::memcmp(cubic.data(), linear.data(), cubic.size() * sizeof(float)));
}

// The root mean square of the left output from frame `from` on.
double loudness(const std::vector<float>& out, int from) {
    double sum = 0.0;
    int n = 0;
    for (size_t i = 2 * static_cast<size_t>(from); i < out.size(); i += 2, ++n)
        sum += static_cast<double>(out[i]) * out[i];
    return std::sqrt(sum / n);
}

// Pitched up by an octave, a tone at 0.7 of the sample's Nyquist frequency
// lies above the output's: linear folds it back (aliasing) nearly at full
// strength; the sinc, its cut-off following the step, takes it out. A tone
// well below the cut-off passes.
TEST(Interpolation, SincCutOffFollowsTheStep) {
    auto tone = [](double cyclesPerFrame) {
        std::vector<int16_t> frames(20000);
        for (size_t i = 0; i < frames.size(); ++i)
            frames[i] = static_cast<int16_t>(
                std::lround(10000.0 * std::sin(2.0 * 3.14159265358979323846 * cyclesPerFrame * i)));
        return frames;
    };
    TestSample high = TestSample::unlooped(tone(0.35));
    TestSample low = TestSample::unlooped(tone(0.08));
    const double full = 10000.0 * 230.0 / 255.0 / std::sqrt(2.0);
    EXPECT_GT(loudness(render(high.sample, Interpolation::linear, 0, 2.0, 5000), 500), 0.3 * full);
    EXPECT_LT(loudness(render(high.sample, Interpolation::sinc, 0, 2.0, 5000), 500), 0.01 * full);
    EXPECT_NEAR(loudness(render(low.sample, Interpolation::sinc, 0, 2.0, 5000), 500), full, 0.02 * full);
}

// Eight voices (loops of both kinds, steps in many of the sinc's bands,
// ramps) mixed with every kernel this CPU runs, in every mode: the bits of
// the portable loops. Store forms included: each as its add form into a
// cleared output.
TEST(Interpolation, EveryKernelMixesEachModeAlike) {
    TestSample forward(noiseFrames(5000, 11), loopForward, 1000, 3000);
    TestSample pingPong(noiseFrames(3000, 12), loopPingPong, 200, 2500);
    TestSample oneShot = TestSample::unlooped(noiseFrames(4000, 13));
    const Sample* samples[] = {&forward.sample, &pingPong.sample, &oneShot.sample};
    auto scene = [&](Interpolation mode) {
        resetVoices();
        testMixer.interpolation = mode;
        for (int v = 0; v < 8; ++v)
            startVoice(v * 5, *samples[v % 3], framePosition(v * 37), stepOf(0.3 + 1.1 * v), 40 + 25 * v,
                       200 - 20 * v);
        std::vector<float> out(2 * 4000, 0.0f);
        for (int done = 0; done < 4000; done += 884)
            mixVoices(testMixer, out.data() + 2 * done, std::min(884, 4000 - done));
        testMixer.interpolation = Interpolation::linear;
        return out;
    };
    for (int m = 0; m < interpolationCount; ++m) {
        const auto mode = static_cast<Interpolation>(m);
        ASSERT_TRUE(forceMixerKernel("portable"));
        const std::vector<float> reference = scene(mode);
        for (const std::string& name : builtInKernelNames()) {
            if (!forceMixerKernel(name.c_str())) continue;
            const std::vector<float> out = scene(mode);
            EXPECT_EQ(0, std::memcmp(out.data(), reference.data(), out.size() * sizeof(float)))
                << interpolationName(mode) << " on " << name;
        }
    }
    forceMixerKernel(nullptr);
}

// The store forms of every kernel's mode loops write what adding into a
// cleared output makes, whatever the output held.
TEST(Interpolation, StoreFormsWriteWhatAddingMakes) {
    TestSample sample = TestSample::unlooped(noiseFrames(3000, 21));
    for (int i = 0; i < mixerKernelCount(); ++i) {
        const MixKernel& kernel = mixerKernel(i);
        if (!kernel.runsHere()) continue;
        for (int m = 1; m < interpolationCount; ++m) {
            const ModeLoops loops = loopsFor(kernel, static_cast<Interpolation>(m));
            for (const bool ramping : {false, true}) {
                Segment s{};
                s.data = sample.sample.data;
                s.frames = 300;
                s.first = (int64_t{1000} << 32) + 0x12345678;
                s.stride = static_cast<int64_t>(1.37 * 0x1p32) & ~int64_t{1};
                s.gainLeft = 0.5;
                s.gainRight = 0.25;
                s.incLeft = ramping ? 1.0 / 512 : 0.0;
                s.incRight = ramping ? -1.0 / 1024 : 0.0;
                const SincFilter filter = sincFilterFor(s.stride);
                s.filter = filter.rows;
                s.taps = filter.taps;
                std::vector<float> added(600, 0.0f), stored(600, 12345.0f);
                s.out = added.data();
                (ramping ? loops.ramping : loops.steady)(s);
                s.out = stored.data();
                (ramping ? loops.rampingStore : loops.steadyStore)(s);
                EXPECT_EQ(0, std::memcmp(added.data(), stored.data(), added.size() * sizeof(float)))
                    << kernel.name << ", " << interpolationName(static_cast<Interpolation>(m))
                    << (ramping ? ", ramping" : ", steady");
            }
        }
    }
}

// The filters' bits, hashed (FNV-1a over every coefficient of every
// step's filter): built with IEEE-rounded arithmetic alone, they must be
// these on every compiler and C library, or the sound would differ. Also
// each phase passes a constant (its taps sum to 1) and overshoots the
// frames it reads by at most 1.6 (the sum of their magnitudes), the bound
// the fuzzers hold the mix to.
TEST(Interpolation, SincTablesAreTheRecordedBits) {
    uint64_t hash = 14695981039346656037u;
    int64_t previousRows = 0;
    for (double step = 0.5; step <= 9.0; step += 0.05) {
        const SincFilter filter = sincFilterFor(static_cast<int64_t>(step * 0x1p32));
        if (reinterpret_cast<int64_t>(filter.rows) == previousRows) continue;
        previousRows = reinterpret_cast<int64_t>(filter.rows);
        for (int32_t i = 0; i < (sincPhases + 1) * filter.taps; ++i) {
            uint32_t bits;
            std::memcpy(&bits, &filter.rows[i], sizeof bits);
            for (int b = 0; b < 4; ++b) {
                hash ^= (bits >> (8 * b)) & 0xFFu;
                hash *= 1099511628211u;
            }
        }
        for (int32_t r = 0; r <= sincPhases; ++r) {
            double sum = 0.0, magnitude = 0.0;
            for (int32_t j = 0; j < filter.taps; ++j) {
                sum += filter.rows[r * filter.taps + j];
                magnitude += std::fabs(filter.rows[r * filter.taps + j]);
            }
            ASSERT_NEAR(sum, 1.0, 1e-6) << "step " << step << ", phase " << r;
            ASSERT_LE(magnitude, 1.6) << "step " << step << ", phase " << r;
        }
    }
    EXPECT_EQ(hash, 0x793b6babe598a9a9u) << std::hex << hash;
}

TEST(Interpolation, NamesAndModes) {
    Interpolation mode = Interpolation::linear;
    for (int m = 0; m < interpolationCount; ++m) {
        ASSERT_TRUE(interpolationNamed(interpolationName(static_cast<Interpolation>(m)), &mode));
        EXPECT_EQ(static_cast<int>(mode), m);
    }
    EXPECT_FALSE(interpolationNamed("spline", &mode));
    EXPECT_FALSE(interpolationNamed("", &mode));
    EXPECT_FALSE(interpolationNamed(nullptr, &mode));
    EXPECT_EQ(static_cast<int>(mode), interpolationCount - 1);
}

} // namespace
