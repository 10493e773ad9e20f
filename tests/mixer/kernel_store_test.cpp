// The kernels' store forms, which the first voice of a block uses so that
// the block needs no clearing: each writes exactly what the portable loops
// add into a cleared output, a zero product included (+0.0, never -0.0),
// whatever the output held, and nothing outside its frames.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mixer_fixture.h"
#include "player/mixer/kernels.h"

using namespace tundra;

namespace {

// A segment as the mixer hands one over, at a random place of a random
// sample, with gains and increments the mixer can make.
struct RandomSegments {
    explicit RandomSegments(uint32_t seed) : rng(seed), sample(frames(), 1, 0, 0) {}

    Segment next(bool ramping) {
        Segment s{};
        s.data = sample.sample.data;
        s.highest = sample.sample.length + sampleRoomFrames - 1;
        // Short segments, steps of 0, steps of up to 255 frames (over at
        // most 200 frames, to stay inside the sample) and the usual ones.
        const int kind = pick(0, 9);
        s.frames = kind == 0 ? pick(1, 20) : pick(1, ramping ? 128 : kind == 2 ? 200 : 1000);
        const double step = kind == 1   ? 0.0
                            : kind == 2 ? std::uniform_real_distribution<double>(4.0, 255.0)(rng)
                                        : std::uniform_real_distribution<double>(0.0, 4.0)(rng);
        const int64_t stride = static_cast<int64_t>(step * 0x1p32) & ~int64_t{1};
        const int64_t reach = (s.frames - 1) * stride + (int64_t{2} << 32);
        const int64_t room = (int64_t{sample.sample.length} << 32) - reach;
        const int64_t start = std::uniform_int_distribution<int64_t>(0, room)(rng) & ~int64_t{1};
        const bool backward = pick(0, 1) == 1;
        s.first = backward ? start + reach - (int64_t{2} << 32) : start;
        s.stride = backward ? -stride : stride;
        s.gainLeft = gain();
        s.gainRight = gain();
        if (ramping) {
            s.incLeft = increment();
            s.incRight = increment();
        }
        return s;
    }

  private:
    std::mt19937 rng;
    TestSample sample;

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    // Full-scale and silent stretches among the noise: the products of the
    // extremes and the zero products a gain of 0 makes of negative values.
    static std::vector<int16_t> frames() {
        std::vector<int16_t> f(60000);
        uint32_t noise = 7;
        for (size_t i = 0; i < f.size(); ++i) {
            noise = noise * 1664525u + 1013904223u;
            const uint32_t stretch = (i / 500) % 4;
            f[i] = stretch == 0   ? static_cast<int16_t>(noise >> 16)
                   : stretch == 1 ? static_cast<int16_t>(noise & 0x10000 ? 32767 : -32768)
                   : stretch == 2 ? int16_t{0}
                                  : static_cast<int16_t>(-static_cast<int32_t>(noise >> 17));
        }
        return f;
    }

    // An applied 8.8 gain as the mixer's float gain, 0 a quarter of the time.
    double gain() {
        const int32_t current = pick(0, 3) == 0 ? 0 : pick(0, 65280);
        return toFloat(static_cast<double>(current) * (1.0 / 256.0) * static_cast<double>(0.003921569f));
    }

    double increment() {
        const int32_t d = pick(-255, 255);
        return toFloat(static_cast<double>(d) * static_cast<double>(0.003921569f) * (1.0 / 128.0));
    }
};

class KernelStore : public ::testing::TestWithParam<std::string> {};

TEST_P(KernelStore, WritesWhatAddingIntoAClearedOutputGives) {
    const MixKernel* kernel = findMixerKernel(GetParam().c_str());
    if (kernel == nullptr) GTEST_SKIP() << GetParam() << ": this CPU cannot run it";
    if (kernel->steadyStore == nullptr || kernel->rampingStore == nullptr)
        GTEST_SKIP() << GetParam() << " has no store forms: the mixer clears and adds";
    RandomSegments segments(11);
    constexpr int32_t margin = 8; // floats after the segment that must stay as they were
    const float garbage[] = {std::numeric_limits<float>::quiet_NaN(), -0.0f, 1e30f, -12345.5f};
    for (int trial = 0; trial < 3000; ++trial) {
        const bool ramping = trial % 2 == 1;
        Segment s = segments.next(ramping);
        const size_t floats = 2 * static_cast<size_t>(s.frames);
        std::vector<float> want(floats + margin, 0.0f);
        s.out = want.data();
        (ramping ? portableKernel.ramping : portableKernel.steady)(s);
        std::vector<float> got(floats + margin);
        for (size_t i = 0; i < got.size(); ++i)
            got[i] = garbage[(i + static_cast<size_t>(trial)) % 4];
        const std::vector<float> before = got;
        s.out = got.data();
        (ramping ? kernel->rampingStore : kernel->steadyStore)(s);
        ASSERT_EQ(std::memcmp(got.data(), want.data(), floats * sizeof(float)), 0)
            << "trial " << trial << (ramping ? ", ramping" : ", steady") << ", " << s.frames
            << " frames, stride " << s.stride;
        ASSERT_EQ(std::memcmp(got.data() + floats, before.data() + floats, margin * sizeof(float)), 0)
            << "trial " << trial << ": written past the segment";
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelStore, ::testing::ValuesIn(builtInKernelNames()),
                         [](const auto& info) { return testNameOf(info.param); });

} // namespace
