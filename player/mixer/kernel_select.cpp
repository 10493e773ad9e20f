// Which kernel mixes: chosen once, at the first mix, from what the CPU runs.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "player/loader/song.h"
#include "player/mixer/kernels.h"

namespace tundra {

namespace {

// One kernel a line, narrowest first, each variant after the kernel it is
// a variant of (clang-format would pack them).
// clang-format off
const MixKernel* const builtIn[] = {
    &portableKernel,
#if defined(TUNDRA_MIXER_X86)
    &sse2Kernel,
#endif
#if defined(TUNDRA_MIXER_WIDE)
    &avx2Kernel,
    &avx2PairsKernel,
    &avx512Kernel,
#endif
#if defined(TUNDRA_MIXER_WASM_SIMD)
    &simd128Kernel,
#endif
};
// clang-format on
constexpr int builtInCount = static_cast<int>(sizeof builtIn / sizeof builtIn[0]);

std::atomic<const MixKernel*> forced{nullptr};

// The widest kernel this CPU runs, variants aside.
const MixKernel* widest() {
    for (int i = builtInCount - 1; i > 0; --i)
        if (builtIn[i]->variantOf == nullptr && builtIn[i]->runsHere()) return builtIn[i];
    return builtIn[0];
}

// The race's sample: frames of noise with the loader's zero room around
// them, enough for the longest segment below.
constexpr int32_t raceFrames = 2048;
constexpr int32_t raceSampleFrames = 3 * raceFrames + 16;
constexpr int32_t raceRoom = static_cast<int32_t>(sampleRoomFrames);
int16_t raceStorage[raceSampleFrames + 2 * raceRoom];
float raceOut[2 * raceFrames];

// Microseconds `kernel` takes to mix four segments of steady frames at
// steps from a fifth of a frame to three frames, as songs mostly play.
double raceTime(const MixKernel& kernel) {
    constexpr double steps[] = {0.21, 0.67, 1.13, 2.9};
    Segment s{};
    s.data = raceStorage + raceRoom;
    s.highest = raceSampleFrames + raceRoom - 1;
    s.frames = raceFrames;
    s.gainLeft = 0.75;
    s.gainRight = 0.5;
    const auto start = std::chrono::steady_clock::now();
    for (const double step : steps) {
        s.out = raceOut;
        s.first = int64_t{3} << 32 | 0x9E3779B8;
        s.stride = static_cast<int64_t>(step * 0x1p32) & ~int64_t{1};
        kernel.steady(s);
    }
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// The kernel and its variants race once, on the mixer's own work, and the
// fastest mixes: the least time of five rounds in turn, after one that warms
// the caches. A table of CPU families and models would be guesswork for every
// CPU it was not measured on; the race measures the CPU it runs on, in about
// a tenth of a millisecond. Every variant gives the same output, so a close
// race that goes the other way costs only the small difference.
const MixKernel* fastestOf(const MixKernel* kernel) {
    const MixKernel* entrants[builtInCount];
    int count = 0;
    for (const MixKernel* candidate : builtIn)
        if ((candidate == kernel ||
             (candidate->variantOf != nullptr && std::strcmp(candidate->variantOf, kernel->name) == 0)) &&
            candidate->runsHere())
            entrants[count++] = candidate;
    if (count == 1) return kernel;
    uint32_t noise = 1;
    for (int16_t& frame : raceStorage) {
        noise = noise * 1664525u + 1013904223u;
        frame = static_cast<int16_t>(noise >> 16);
    }
    for (int32_t i = 0; i < raceRoom; ++i)
        raceStorage[i] = raceStorage[raceRoom + raceSampleFrames + i] = 0;
    double best[builtInCount] = {};
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < count; ++i) {
            const double time = raceTime(*entrants[i]);
            if (round == 1 || time < best[i]) best[i] = time;
        }
    }
    int fastest = 0;
    for (int i = 1; i < count; ++i)
        if (best[i] < best[fastest]) fastest = i;
    return entrants[fastest];
}

// The environment may name a kernel, for measuring and testing one; a name
// that is unknown or that this CPU cannot run is said once and passed over.
const MixKernel* chooseAtStartUp() {
    const char* name = std::getenv("TUNDRA_MIXER_KERNEL");
    if (name == nullptr || name[0] == '\0') return &startUpMixerKernel();
    if (const MixKernel* named = findMixerKernel(name)) return named;
    const MixKernel* chosen = &startUpMixerKernel();
    std::fprintf(stderr, "tundra: TUNDRA_MIXER_KERNEL=%s is no kernel this CPU runs; mixing with %s\n", name,
                 chosen->name);
    return chosen;
}

} // namespace

const MixKernel& activeMixerKernel() {
    static const MixKernel* const chosen = chooseAtStartUp();
    const MixKernel* kernel = forced.load(std::memory_order_relaxed);
    return kernel != nullptr ? *kernel : *chosen;
}

const MixKernel& startUpMixerKernel() {
    static const MixKernel* const chosen = fastestOf(widest());
    return *chosen;
}

const MixKernel* findMixerKernel(const char* name) {
    if (name == nullptr) return nullptr;
    for (const MixKernel* kernel : builtIn)
        if (std::strcmp(kernel->name, name) == 0) return kernel->runsHere() ? kernel : nullptr;
    return nullptr;
}

int mixerKernelCount() {
    return builtInCount;
}

const MixKernel& mixerKernel(int index) {
    return *builtIn[index];
}

bool forceMixerKernel(const char* name) {
    if (name == nullptr) {
        forced.store(nullptr, std::memory_order_relaxed);
        return true;
    }
    const MixKernel* kernel = findMixerKernel(name);
    if (kernel == nullptr) return false;
    forced.store(kernel, std::memory_order_relaxed);
    return true;
}

void useMixerKernel(const MixKernel* kernel) {
    forced.store(kernel, std::memory_order_relaxed);
}

} // namespace tundra
