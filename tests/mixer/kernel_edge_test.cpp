// The kernels' wide loads and stores stay inside the sample's storage (its
// frames and the 8 frames of room on both sides) and inside the output. The
// sanitizer cannot see a read that stays inside an allocation, so here the
// storage and the output touch a page that may not be read at all: any load
// past them ends the test with a fault. Each kernel must also add the same
// floats as the portable loops there. Last, each kernel's clip to 16 bits.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mixer_fixture.h"
#include "player/mixer/kernels.h"
#include "player/mixer/mixer.h"

using namespace tundra;

#if defined(__unix__)
#include <sys/mman.h>
#include <unistd.h>

namespace {

// `bytes` of memory with a page that may not be touched right before and
// right after the pages they lie in; they begin at the first readable byte,
// or end at the last.
class GuardedBytes {
  public:
    GuardedBytes(size_t bytes, bool atBack) {
        page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        inner = (bytes + page - 1) / page * page;
        void* mapped =
            mmap(nullptr, inner + 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) throw std::bad_alloc();
        base = static_cast<char*>(mapped);
        mprotect(base, page, PROT_NONE);
        mprotect(base + page + inner, page, PROT_NONE);
        start = atBack ? base + page + inner - bytes : base + page;
    }
    ~GuardedBytes() { munmap(base, inner + 2 * page); }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    char* start;

  private:
    char* base;
    size_t page, inner;
};

struct GuardedSample {
    GuardedBytes memory;
    Sample sample;

    GuardedSample(const std::vector<int16_t>& frames, uint8_t loopMode, bool atBack)
        : memory((frames.size() + 16) * sizeof(int16_t), atBack) {
        const auto length = static_cast<uint32_t>(frames.size());
        sample = layOutSample(reinterpret_cast<int16_t*>(memory.start), frames, loopMode, 0, length);
    }
};

struct Case {
    uint32_t length;
    uint8_t loopMode;
    double step; // frames per output frame
};

// Steps for each way the kernels fetch: below 2 frames, below 4, beyond.
const double steps[] = {0.0, 0.01, 0.25, 1.0, 1.99, 2.0, 3.2, 3.99, 4.0, 7.3, 100.0, 255.9};
const uint32_t lengths[] = {1, 2, 3, 5, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 1000};
const uint8_t loopModes[] = {loopNone, loopForward, loopPingPong};

FramePosition stepOf(double frames) {
    const auto fixed = static_cast<uint64_t>(frames * 4294967296.0);
    return FramePosition{static_cast<uint32_t>(fixed), static_cast<int32_t>(fixed >> 32)};
}

// Mixes one voice over `frames` into output that ends at a page edge, and
// returns the floats and the voice afterwards.
std::vector<float> mixAtEdges(const char* kernel, const GuardedSample& s, const Case& c, bool ramping,
                              int32_t frames, Voice* after) {
    EXPECT_TRUE(forceMixerKernel(kernel));
    resetVoices();
    const int32_t gainLeft = 255, gainRight = 97;
    if (ramping)
        startVoice(5, s.sample, framePosition(0), stepOf(c.step), gainLeft, gainRight);
    else
        steadyVoice(5, s.sample, framePosition(0), stepOf(c.step), gainLeft, gainRight);
    GuardedBytes out(2 * static_cast<size_t>(frames) * sizeof(float), true);
    auto* mix = reinterpret_cast<float*>(out.start);
    std::fill(mix, mix + 2 * frames, 0.25f);
    // In several calls, so that blocks end anywhere in a segment.
    for (int32_t done = 0; done < frames;) {
        const int32_t n = std::min(frames - done, 1 + (done * 7 + 13) % 37);
        mixVoices(testMixer, mix + 2 * done, n);
        done += n;
    }
    *after = testMixer.voices[5];
    forceMixerKernel(nullptr);
    return std::vector<float>(mix, mix + 2 * frames);
}

class KernelEdges : public ::testing::TestWithParam<std::string> {
  protected:
    void TearDown() override { forceMixerKernel(nullptr); }
};

TEST_P(KernelEdges, LoadsAndStoresStayInsideTheRoomAndTheOutput) {
    const char* kernel = GetParam().c_str();
    if (findMixerKernel(kernel) == nullptr) GTEST_SKIP() << kernel << ": this CPU cannot run it";
    for (const bool atBack : {true, false}) {
        for (const uint32_t length : lengths) {
            std::vector<int16_t> frames(length);
            for (uint32_t i = 0; i < length; ++i)
                frames[i] = static_cast<int16_t>((i * 7919u) % 60000u - 30000);
            for (const uint8_t loopMode : loopModes) {
                const GuardedSample sample(frames, loopMode, atBack);
                for (const double step : steps) {
                    for (const bool ramping : {false, true}) {
                        const Case c{length, loopMode, step};
                        SCOPED_TRACE(::testing::Message()
                                     << "storage at the " << (atBack ? "back" : "front") << ", length "
                                     << length << ", loop mode " << int{loopMode} << ", step " << step
                                     << (ramping ? ", ramping" : ", steady"));
                        const int32_t mixed = 300;
                        Voice got{}, want{};
                        const std::vector<float> out = mixAtEdges(kernel, sample, c, ramping, mixed, &got);
                        const std::vector<float> plain =
                            mixAtEdges("portable", sample, c, ramping, mixed, &want);
                        ASSERT_EQ(std::memcmp(out.data(), plain.data(), out.size() * sizeof(float)), 0);
                        ASSERT_EQ(got.sample, want.sample);
                        ASSERT_EQ(fixedOf(got.position), fixedOf(want.position));
                        ASSERT_EQ(got.direction, want.direction);
                        ASSERT_EQ(got.currentGainLeft, want.currentGainLeft);
                        ASSERT_EQ(got.currentGainRight, want.currentGainRight);
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelEdges, ::testing::ValuesIn(builtInKernelNames()),
                         [](const auto& info) { return testNameOf(info.param); });

} // namespace

#endif

namespace {

class KernelClip : public ::testing::TestWithParam<std::string> {};

// Each kernel's clip against the one-sample rounding it stands for, on
// every kind of float (ties, the ends of the range and past them, infinities,
// NaNs, zeros of both signs, the tiniest), each at every place of a run so
// that the wide path and the tail both see it.
TEST_P(KernelClip, GivesWhatRoundingOneSampleGives) {
    const MixKernel* kernel = findMixerKernel(GetParam().c_str());
    if (kernel == nullptr) GTEST_SKIP() << GetParam() << ": this CPU cannot run it";
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float values[] = {0.5f,
                            1.5f,
                            2.5f,
                            -0.5f,
                            -1.5f,
                            -2.5f,
                            0.49999997f,
                            32766.5f,
                            32767.0f,
                            32767.49f,
                            32767.5f,
                            32768.0f,
                            1e9f,
                            inf,
                            -32767.5f,
                            -32768.0f,
                            -32768.5f,
                            -32769.0f,
                            -2.2e9f,
                            -inf,
                            0.0f,
                            -0.0f,
                            1e-45f,
                            -1e-45f,
                            std::numeric_limits<float>::quiet_NaN(),
                            -std::numeric_limits<float>::quiet_NaN(),
                            12345.678f,
                            -9876.5f};
    constexpr int count = sizeof values / sizeof values[0];
    for (int shift = 0; shift < count; ++shift) {
        for (const int32_t samples : {1, 15, 16, 17, 40, 77}) {
            std::vector<float> in(static_cast<size_t>(samples));
            for (int32_t i = 0; i < samples; ++i)
                in[static_cast<size_t>(i)] = values[(i + shift) % count];
            std::vector<int16_t> out(in.size() + 4, 1234);
            kernel->clip(out.data(), in.data(), samples);
            for (int32_t i = 0; i < samples; ++i)
                ASSERT_EQ(out[static_cast<size_t>(i)], toPcm16(in[static_cast<size_t>(i)]))
                    << in[static_cast<size_t>(i)] << " at " << i << " of " << samples;
            for (size_t i = in.size(); i < out.size(); ++i)
                ASSERT_EQ(out[i], 1234) << "written past the samples";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelClip, ::testing::ValuesIn(builtInKernelNames()),
                         [](const auto& info) { return testNameOf(info.param); });

} // namespace
