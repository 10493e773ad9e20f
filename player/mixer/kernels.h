// The mixer's inner loops, one set per instruction set, chosen once at
// start-up. Every set adds exactly the same floats: the per-frame value is an
// exact number, and each output float is rounded as in the plain loops.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "player/mixer/interpolation.h"

namespace tundra {

// The frames of one voice between two boundaries (loop or sample end, ramp
// end). Frame k reads at first + k x stride: the mixer's advance drops the
// lowest fraction bit before adding the step, and that bit never reaches the
// interpolation, so the frames of a segment are independent of each other.
struct Segment {
    float* out;          // 2 x frames floats, left then right, in 16-bit sample units
    int32_t frames;      // 1 or more
    const int16_t* data; // the sample's frame 0
    int64_t first;       // 32.32 position of frame 0, lowest bit clear
    int64_t stride;      // 32.32 signed distance between frames, lowest bit clear
    int64_t highest;     // the last frame a load may touch: the end of the zero room. Wide loads
                         // start at the lowest frame a block reads, so never below the room
    double gainLeft;     // float value at frame 0; 1.0 = gain 255
    double gainRight;
    double incLeft, incRight; // float values added per frame while ramping; 0 when steady
    const float* filter;      // sinc only: the rows of the filter for the voice's step (interpolation.h)
    int32_t taps;             // sinc only: the filter's taps, 8..64
};

struct MixKernel {
    const char* name;                                             // portable, sse2, avx2, avx2-pairs, avx512
    bool (*runsHere)();                                           // whether this CPU has the instructions
    void (*steady)(const Segment&);                               // constant gains
    void (*ramping)(const Segment&);                              // frame k at gain + k x inc
    void (*clip)(int16_t* dest, const float* src, int32_t count); // clipToPcm16 for count samples
    // The same frames written rather than added, whatever the output held:
    // each float as adding to a cleared output makes it, float(+0.0 + v x
    // gain). For the first voice of a block, so that the block needs no
    // clearing. Null where a kernel has none: clear, then add.
    void (*steadyStore)(const Segment&) = nullptr;
    void (*rampingStore)(const Segment&) = nullptr;
    // Another plan on the instructions of the kernel named here (null: none).
    // A variant runs where that kernel runs; which of them mixes is settled
    // at start-up (kernel_select.cpp).
    const char* variantOf = nullptr;
    // The loops of the other interpolations, by mode (linear's are the ones
    // above); null, or a null entry: the portable loops (kernel_modes.cpp).
    const ModeLoops* modes = nullptr;
};

// The loops `kernel` mixes with in `mode`.
ModeLoops loopsFor(const MixKernel& kernel, Interpolation mode);

// The frame arithmetic of the portable loops, also the other kernels' tails.
// The interpolated value s0 + t (s1 - s0), t the fraction's upper 31 bits, is
// exact in double (a 31-bit by 17-bit product), so how a kernel computes it
// does not matter; only the rounding of v x gain, of the sum with the held
// float and of that sum to float do, and those are the same everywhere.
[[gnu::always_inline]] inline double sampleValue(const int16_t* data, int64_t p) {
    const int16_t* frame = data + (p >> 32);
    const double t = static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(p) >> 1)) * 0x1p-31;
    return static_cast<double>(frame[0]) + t * static_cast<double>(frame[1] - frame[0]);
}

// The two sample frames (s0 low, s1 high) read at position p, as one 32-bit
// word: the two-pass kernels' load per frame.
[[gnu::always_inline]] inline int32_t pairAt(const int16_t* data, int64_t p) {
    int32_t pair;
    std::memcpy(&pair, data + (p >> 32), sizeof pair);
    return pair;
}

[[gnu::always_inline]] inline void addFrame(float* out, double v, double gainLeft, double gainRight) {
    out[0] = static_cast<float>(static_cast<double>(out[0]) + v * gainLeft);
    out[1] = static_cast<float>(static_cast<double>(out[1]) + v * gainRight);
}

// What a frame written into a cleared output holds (the store forms).
[[gnu::always_inline]] inline void storeFrame(float* out, double v, double gainLeft, double gainRight) {
    out[0] = static_cast<float>(0.0 + v * gainLeft);
    out[1] = static_cast<float>(0.0 + v * gainRight);
}

// Frames `from` to frames - 1 of a segment, one at a time; written rather
// than added when `store`.
[[gnu::always_inline]] inline void mixFramesPlain(const Segment& s, int32_t from, bool ramping,
                                                  bool store = false) {
    for (int32_t k = from; k < s.frames; ++k) {
        const double v = sampleValue(s.data, s.first + k * s.stride);
        const double step = ramping ? static_cast<double>(k) : 0.0;
        const double gainLeft = s.gainLeft + step * s.incLeft, gainRight = s.gainRight + step * s.incRight;
        if (store)
            storeFrame(s.out + 2 * k, v, gainLeft, gainRight);
        else
            addFrame(s.out + 2 * k, v, gainLeft, gainRight);
    }
}

// One mixed sample to 16 bits: nearest in the current rounding mode (ties to
// even by default), clamped to -32768..32767, NaN to 0.
inline int16_t toPcm16(float sample) {
    const float rounded = std::nearbyint(sample);
    if (rounded >= 32767.0f) return 32767;
    if (rounded <= -32768.0f) return -32768;
    if (rounded == rounded) return static_cast<int16_t>(rounded);
    return 0; // NaN: the mixer never makes one; keep the cast defined
}

extern const MixKernel portableKernel;
// x86-64 with GCC or clang: SSE2 is the baseline; the wider kernels are
// compiled function by function for their instruction sets and run only
// where the CPU reports them. Elsewhere, and with TUNDRA_MIXER_PORTABLE_ONLY
// (a test build of what other CPUs get), the portable loops alone.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(TUNDRA_MIXER_PORTABLE_ONLY)
#define TUNDRA_MIXER_X86 1
extern const MixKernel sse2Kernel;
// The interpolations the x86 kernels run with vectors (kernel_modes_x86.cpp).
extern const ModeLoops sse2ModeLoops[interpolationCount];
// On Windows only where the build makes every aligned vector move unaligned:
// GCC cannot realign the 16-byte-aligned stack there for spilled 32- and
// 64-byte vectors, and would store them with aligned moves.
#if !defined(_WIN32) || defined(TUNDRA_UNALIGNED_VECTOR_MOVES)
#define TUNDRA_MIXER_WIDE 1
extern const MixKernel avx2Kernel;
extern const MixKernel avx2PairsKernel;
extern const MixKernel avx512Kernel;
extern const ModeLoops avx2ModeLoops[interpolationCount];
// The AVX2 kernels' clipToPcm16, sixteen samples at a time.
void clipAvx2(int16_t* dest, const float* src, int32_t count);
#endif
#endif

// WebAssembly built with -msimd128: the 128-bit SIMD kernel too.
#if defined(__wasm_simd128__) && !defined(TUNDRA_MIXER_PORTABLE_ONLY)
#define TUNDRA_MIXER_WASM_SIMD 1
extern const MixKernel simd128Kernel;
#endif

// The kernel mixVoices uses: the one forced last, else the one named by the
// environment variable TUNDRA_MIXER_KERNEL at the first mix, else the
// start-up choice. Any thread.
const MixKernel& activeMixerKernel();

// The start-up choice, made once: the widest kernel this CPU runs, or the
// variant of it that a table of CPUs names for this one (kernel_select.cpp).
// Any thread.
const MixKernel& startUpMixerKernel();

// The CPU as CPUID names it ("AuthenticAMD", family 0x19, model 0x01); all
// zero where there is no CPUID.
struct CpuIdentity {
    char vendor[13];
    uint32_t family, model;
};
CpuIdentity thisCpu();

// The kernel called `name` if it is built in and this CPU runs it, else null.
const MixKernel* findMixerKernel(const char* name);

// Every kernel built into this library, the portable one first, widest last.
int mixerKernelCount();
const MixKernel& mixerKernel(int index);

// Makes mixVoices use the kernel called `name` (null: back to the start-up
// choice). False, and no change, when it is unknown or this CPU cannot run it.
// For tests and benchmarks; not while another thread mixes.
bool forceMixerKernel(const char* name);

// Makes mixVoices use `kernel`, which need not be built in: a benchmark's
// wrapper that counts what a kernel mixes (null: back to the start-up
// choice). Not while another thread mixes.
void useMixerKernel(const MixKernel* kernel);

} // namespace tundra
