// Mixed voice-frames per second for 1, 8, 32 and 64 sounding voices, one
// 884-frame block (20 ms at 44,100 Hz) per iteration, written whole as the
// output core writes it (the first voice stores); every kernel this CPU runs.
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "player/loader/song.h"
#include "player/mixer/kernels.h"
#include "player/mixer/mixer.h"

using namespace tundra;

namespace {

Mixer mixer;

constexpr int32_t blockFrames = 884;

// A sample as the loader leaves it: 8 frames of zero room on both sides and
// the guard frame at the loop end.
struct BenchSample {
    std::vector<int16_t> storage;
    Sample sample{};

    BenchSample(uint32_t length, uint8_t loopMode, uint32_t loopStart, uint32_t loopLength)
        : storage(length + 16) {
        sample.data = storage.data() + 8;
        for (uint32_t i = 0; i < length; ++i)
            sample.data[i] =
                static_cast<int16_t>((static_cast<int32_t>(i * 2654435761u >> 16) & 0x7FFF) - 16384);
        sample.length = length;
        sample.loopMode = loopMode;
        sample.loopStart = loopMode == 1 ? 0 : loopStart;
        sample.loopLength = loopMode == 1 ? length : loopLength;
        const uint32_t loopEnd = sample.loopStart + sample.loopLength;
        if (loopMode == 2) sample.data[loopEnd] = sample.data[loopStart];
        if (loopMode == 4) sample.data[loopEnd] = sample.data[loopEnd - 1];
        sample.bits = 16;
    }
};

// Steps from a fifth of a frame to about 3.4 frames per output frame.
FramePosition stepFor(int i) {
    const uint64_t fixed = (uint64_t{1} << 32) / 5 + static_cast<uint64_t>(i) * 0x0DB6DB6Du;
    return FramePosition{static_cast<uint32_t>(fixed), static_cast<int32_t>(fixed >> 32)};
}

// Steps of one class, [low, high) frames per output frame, spread over the voices.
struct StepClass {
    const char* name;
    double low, high;
};
const StepClass stepClasses[] = {
    {"Below1", 0.1, 1.0}, {"Below2", 1.0, 2.0}, {"Below4", 2.0, 4.0}, {"Below16", 4.0, 16.0}};

FramePosition stepIn(const StepClass& c, int i, int count) {
    const double frames = c.low + (c.high - c.low) * (i + 0.5) / count;
    const auto fixed = static_cast<uint64_t>(frames * 4294967296.0);
    return FramePosition{static_cast<uint32_t>(fixed), static_cast<int32_t>(fixed >> 32)};
}

enum class Gains { steady, ramping, mixed, silent };

void setUpVoices(int count, const Sample& forward, const Sample& pingPong, Gains gains,
                 const StepClass* steps = nullptr) {
    std::memset(mixer.voices, 0, sizeof mixer.voices);
    mixer.rampLength = 128;
    mixer.rampLengthInv = 1.0f / 128.0f;
    for (int i = 0; i < voiceCount; ++i) {
        Voice& v = mixer.voices[i];
        v.index = i;
        v.step = FramePosition{0, 1};
        if (i >= count) continue;
        v.sample = i % 2 == 0 ? &forward : &pingPong;
        v.position = FramePosition{0, 37 * i};
        v.step = steps != nullptr ? stepIn(*steps, i, count) : stepFor(i);
        v.direction = 1;
        v.gainLeft = v.rampTargetLeft = gains == Gains::silent ? 0 : 40 + 3 * i;
        v.gainRight = v.rampTargetRight = gains == Gains::silent ? 0 : 200 - 2 * i;
        v.currentGainLeft = v.gainLeft * 256;
        v.currentGainRight = v.gainRight * 256;
    }
}

// Gives every voice whose turn it is new target gains, so that it ramps
// through the whole of the next block (rampLength 128 < 884, so a ramping
// voice mixes 128 ramp frames and 756 steady ones).
void retarget(int count, Gains gains, int64_t block) {
    for (int i = 0; i < count; ++i) {
        if (gains == Gains::steady || gains == Gains::silent ||
            (gains == Gains::mixed && (i + block) % 4 != 0))
            continue;
        Voice& v = mixer.voices[i];
        v.gainLeft = v.gainLeft == 40 ? 220 : 40;
        v.gainRight = v.gainRight == 30 ? 180 : 30;
    }
}

// How a block is mixed: written whole, or cleared and added to (as before
// the store forms were used, for the ratio of the two).
enum class Fill { written, cleared };

void mixBlocks(benchmark::State& state, const MixKernel* kernel, Gains gains, const StepClass* steps,
               Fill fill) {
    forceMixerKernel(kernel->name);
    const int count = static_cast<int>(state.range(0));
    // Long enough that 884 frames at 16 frames a step fit in the loops.
    const BenchSample forward(40000, 2, 3000, 37000);
    const BenchSample pingPong(29000, 4, 1000, 28000);
    setUpVoices(count, forward.sample, pingPong.sample, gains, steps);
    std::vector<float> out(2 * blockFrames);
    int64_t block = 0;
    for (auto _ : state) {
        retarget(count, gains, block++);
        if (fill == Fill::cleared) {
            std::memset(out.data(), 0, out.size() * sizeof(float));
            mixVoices(mixer, out.data(), blockFrames);
        } else {
            writeVoices(mixer, out.data(), blockFrames);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["voice_frames/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * count * blockFrames, benchmark::Counter::kIsRate);
    forceMixerKernel(nullptr);
}

} // namespace

// BM_Mix<gains>/<kernel>/<voices>:
// - Voices: forward and ping-pong loops, steps below and above 1.0, a quarter
//   of the voices starting a ramp in each block: the usual mix of a song.
// - Steady: every voice at constant gains: the plain per-frame loop only.
// - Ramping: every voice starting a new ramp in every block.
// - Silent: every voice at gain 0, moving without being heard.
// - Cleared: as Voices, the block cleared and every voice added.
// BM_MixSteps<class>/<kernel>/32: 32 voices at constant gains, their steps
// all in one class (Below1: 0.1 to 1 frame, Below2, Below4, Below16), to
// see where a kernel's way of fetching frames wins or loses.
int main(int argc, char** argv) {
    const std::pair<const char*, Gains> kinds[] = {{"Voices", Gains::mixed},
                                                   {"Steady", Gains::steady},
                                                   {"Ramping", Gains::ramping},
                                                   {"Silent", Gains::silent}};
    for (int i = 0; i < mixerKernelCount(); ++i) {
        const MixKernel* kernel = &mixerKernel(i);
        if (!kernel->runsHere()) continue;
        for (const auto& [name, gains] : kinds) {
            const std::string title = std::string("BM_Mix") + name + "/" + kernel->name;
            benchmark::RegisterBenchmark(title.c_str(), mixBlocks, kernel, gains, nullptr, Fill::written)
                ->Arg(1)
                ->Arg(8)
                ->Arg(32)
                ->Arg(64);
        }
        const std::string cleared = std::string("BM_MixCleared/") + kernel->name;
        benchmark::RegisterBenchmark(cleared.c_str(), mixBlocks, kernel, Gains::mixed, nullptr, Fill::cleared)
            ->Arg(1)
            ->Arg(8)
            ->Arg(32)
            ->Arg(64);
        for (const StepClass& steps : stepClasses) {
            const std::string title = std::string("BM_MixSteps") + steps.name + "/" + kernel->name;
            benchmark::RegisterBenchmark(title.c_str(), mixBlocks, kernel, Gains::steady, &steps,
                                         Fill::written)
                ->Arg(32);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
