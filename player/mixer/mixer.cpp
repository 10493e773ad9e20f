// The voice mixer. Each voice's span is cut into segments so that no loop or
// sample boundary and no ramp end falls inside one; the per-frame loops then
// run without a single test, and all bookkeeping happens between segments.
#include "player/mixer/mixer.h"

#include <cassert>
#include <cstddef>
#include <cstdint>

// TUNDRA_MIXER_PLAIN selects the portable loops on SSE2 machines too, so
// that they can be tested there.
#if defined(__SSE2__) && !defined(TUNDRA_MIXER_PLAIN)
#define MIXER_SSE2 1
#include <emmintrin.h>
#endif

namespace tundra {

namespace {

// 1/255 as the single-precision constant that gains are scaled with.
constexpr float inv255 = 0.003921569f;

// A step of 0 is counted as this fraction (about 256 Hz at 44,100 Hz) so that
// the frame count stays finite; the voice itself does not move.
constexpr uint32_t zeroStepFraction = 0x17C6F8C;

// The zero room the loader keeps on both sides of the data.
[[maybe_unused]] constexpr int64_t roomFrames = sampleRoomFrames;

constexpr int64_t oneFrame = int64_t{1} << 32;

// Sentinel frame count: the boundary lies beyond this call.
constexpr int64_t noBoundary = INT64_MAX;


// Positions and steps as one 64-bit count of 2^-32 frames.
inline int64_t toFixed(FramePosition p) {
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(p.integer)) << 32) | p.fraction);
}

inline FramePosition fromFixed(int64_t p) {
    return FramePosition{static_cast<uint32_t>(p), static_cast<int32_t>(p >> 32)};
}

inline int64_t frameOf(int64_t p) {
    return p >> 32;
}

// The interpolated sample value at 32.32 position p. t keeps 31 bits of the
// fraction, so the whole expression is exact in double precision.
[[gnu::always_inline]] inline double sampleValue(const int16_t* data, int64_t p) {
    const int16_t* frame = data + (p >> 32);
    const double t = static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(p) >> 1)) * 0x1p-31;
    return static_cast<double>(frame[0]) + t * static_cast<double>(frame[1] - frame[0]);
}

#if defined(MIXER_SSE2)

// The left and right halves of a frame are the two lanes of one SSE2 double
// vector: the same IEEE products, sums and roundings as the scalar form, so
// the result is the same to the bit (no fused multiply-add: the whole project
// is built without contraction).

// Adds v x (gainLeft, gainRight) to one output frame, each sum rounded to float.
[[gnu::always_inline]] inline void addFrame(float* out, double v, __m128d gains) {
    const __m128d held =
        _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out))));
    const __m128d sum = _mm_add_pd(held, _mm_mul_pd(_mm_set1_pd(v), gains));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_castps_si128(_mm_cvtpd_ps(sum)));
}

// Adds n frames at constant gains. delta is the step, negated for backward
// travel; the lowest fraction bit is dropped before every advance. Two frames
// share one load and one store of the output.
inline int64_t mixSteady(float* out, int32_t n, const int16_t* data, int64_t p, int64_t delta,
                         double gainLeft, double gainRight) {
    const __m128d gains = _mm_set_pd(gainRight, gainLeft);
    int32_t k = 0;
    for (; k + 1 < n; k += 2) {
        const double v0 = sampleValue(data, p);
        p = (p & ~int64_t{1}) + delta;
        const double v1 = sampleValue(data, p);
        p = (p & ~int64_t{1}) + delta;
        float* frame = out + 2 * k;
        const __m128 held = _mm_loadu_ps(frame);
        const __m128d sum0 = _mm_add_pd(_mm_cvtps_pd(held), _mm_mul_pd(_mm_set1_pd(v0), gains));
        const __m128d sum1 =
            _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(held, held)), _mm_mul_pd(_mm_set1_pd(v1), gains));
        _mm_storeu_ps(frame, _mm_movelh_ps(_mm_cvtpd_ps(sum0), _mm_cvtpd_ps(sum1)));
    }
    if (k < n) {
        addFrame(out + 2 * k, sampleValue(data, p), gains);
        p = (p & ~int64_t{1}) + delta;
    }
    return p;
}

// As mixSteady, with the gains moving by their increments after every frame.
inline int64_t mixRamp(float* out, int32_t n, const int16_t* data, int64_t p, int64_t delta, double& gainLeft,
                       double& gainRight, double incLeft, double incRight) {
    __m128d gains = _mm_set_pd(gainRight, gainLeft);
    const __m128d increments = _mm_set_pd(incRight, incLeft);
    for (int32_t k = 0; k < n; ++k) {
        addFrame(out + 2 * k, sampleValue(data, p), gains);
        p = (p & ~int64_t{1}) + delta;
        gains = _mm_add_pd(gains, increments);
    }
    gainLeft = _mm_cvtsd_f64(gains);
    gainRight = _mm_cvtsd_f64(_mm_unpackhi_pd(gains, gains));
    return p;
}

#else

// Adds n frames at constant gains. delta is the step, negated for backward
// travel; the lowest fraction bit is dropped before every advance.
inline int64_t mixSteady(float* out, int32_t n, const int16_t* data, int64_t p, int64_t delta,
                         double gainLeft, double gainRight) {
    for (int32_t k = 0; k < n; ++k) {
        const double v = sampleValue(data, p);
        out[2 * k] = static_cast<float>(static_cast<double>(out[2 * k]) + v * gainLeft);
        out[2 * k + 1] = static_cast<float>(static_cast<double>(out[2 * k + 1]) + v * gainRight);
        p = (p & ~int64_t{1}) + delta;
    }
    return p;
}

// As mixSteady, with the gains moving by their increments after every frame.
inline int64_t mixRamp(float* out, int32_t n, const int16_t* data, int64_t p, int64_t delta, double& gainLeft,
                       double& gainRight, double incLeft, double incRight) {
    double gl = gainLeft, gr = gainRight;
    for (int32_t k = 0; k < n; ++k) {
        const double v = sampleValue(data, p);
        out[2 * k] = static_cast<float>(static_cast<double>(out[2 * k]) + v * gl);
        out[2 * k + 1] = static_cast<float>(static_cast<double>(out[2 * k + 1]) + v * gr);
        p = (p & ~int64_t{1}) + delta;
        gl += incLeft;
        gr += incRight;
    }
    gainLeft = gl;
    gainRight = gr;
    return p;
}

#endif

// Output frames until the voice reaches or passes its boundary, from the
// distance d (2^-32 frames) and the step with 24 fractional bits. Distances of
// 2^24 frames or more lie beyond any call.
inline int64_t framesToBoundary(int64_t d, uint32_t step24, uint8_t loopMode) {
    // Already at or past the boundary (the truncated count can leave the
    // voice a little beyond it): handle it at once rather than run on.
    if (d < 0) return 0;
    if (static_cast<uint32_t>(d >> 32) >= (1u << 24)) return noBoundary;
    const uint64_t d24 = static_cast<uint64_t>(d) >> 8;
    const int64_t n = static_cast<int64_t>((d24 + step24 - 1) / step24);
    // A forward loop less than 2^-24 frames short of its end would never get
    // there with n = 0: its wrap only acts once the end is reached.
    if (n == 0 && d > 0 && loopMode == loopForward) return 1;
    return n;
}

// Distance to the boundary in the direction of travel, in 2^-32 frames.
// Distances that do not fit are clamped well past the 2^24-frame horizon.
inline int64_t boundaryDistance(int64_t p, bool forward, int64_t loopStart, int64_t loopEnd, int64_t length) {
    constexpr int64_t far = int64_t{1} << 30;
    int64_t frames, fraction;
    if (forward) {
        const int64_t end = frameOf(p) > loopEnd ? length : loopEnd;
        frames = end - frameOf(p);
        fraction = -static_cast<int64_t>(static_cast<uint32_t>(p));
    } else {
        frames = frameOf(p) - loopStart;
        fraction = static_cast<uint32_t>(p);
    }
    if (frames > far) frames = far;
    if (frames < -far) frames = -far;
    return frames * oneFrame + fraction;
}

// Mirror about a loop edge, one 2^-32 step short of the exact image.
inline int64_t mirror(int64_t p, int64_t edge) {
    return static_cast<int64_t>((static_cast<uint64_t>(edge) << 33) - 1u - static_cast<uint64_t>(p));
}

// Mixer state of one voice for the length of a call.
struct VoiceRun {
    Voice* voice;
    const int16_t* data;
    int64_t length, loopStart, loopEnd, loopLength;
    uint8_t loopMode;
    int64_t position;
    int64_t step;
    uint32_t step24;
};

// Turns at the boundary. Returns false when the voice stops.
inline bool crossBoundary(VoiceRun& run) {
    Voice& voice = *run.voice;
    switch (run.loopMode) {
    case loopForward:
        if (frameOf(run.position) >= run.loopEnd) {
            const int64_t laps = (frameOf(run.position) - run.loopEnd) / run.loopLength + 1;
            run.position -= laps * run.loopLength * oneFrame;
        }
        // Only a voice written from outside can travel backward here; turning
        // it keeps it from sitting at the loop start forever.
        voice.direction = directionForward;
        return true;
    case loopPingPong: {
        // The mirrors alternate: a step longer than the loop can need several.
        bool backward = voice.direction != directionForward;
        if (backward) {
            run.position = mirror(run.position, run.loopStart);
            backward = false;
        } else {
            run.position = mirror(run.position, run.loopEnd);
            backward = true;
        }
        for (;;) {
            if (backward && frameOf(run.position) < run.loopStart) {
                run.position = mirror(run.position, run.loopStart);
                backward = false;
            } else if (!backward && frameOf(run.position) >= run.loopEnd) {
                run.position = mirror(run.position, run.loopEnd);
                backward = true;
            } else {
                break;
            }
        }
        voice.direction = backward ? directionBackward : directionForward;
        // Landing exactly on a loop start of 0 mirrors to 2^-32 below frame 0,
        // and frame -1 is no part of the sample.
        if (run.position < 0) run.position = 0;
        return true;
    }
    default:
        voice.sample = nullptr;
        voice.position = FramePosition{0, 0};
        return false;
    }
}

// Rounds to single precision in a way no optimiser may drop. g++ 12 at -O2
// and above was seen to pair two such roundings into one vector operation and
// lose them, using the unrounded doubles; the barrier keeps the float real.
inline float roundToFloat(double x) {
    float rounded = static_cast<float>(x);
#if defined(__GNUC__)
    asm("" : "+m"(rounded));
#else
    volatile float held = rounded;
    rounded = held;
#endif
    return rounded;
}

// Sets up a new ramp unless the running one still heads for the current targets.
inline void checkRamp(Voice& voice, int32_t rampLength, float rampLengthInv) {
    if (voice.rampRemaining > 0 && voice.gainLeft == voice.rampTargetLeft &&
        voice.gainRight == voice.rampTargetRight)
        return;
    voice.rampTargetLeft = voice.gainLeft;
    voice.rampTargetRight = voice.gainRight;
    const int32_t dLeft = voice.gainLeft - (voice.currentGainLeft >> 8);
    const int32_t dRight = voice.gainRight - (voice.currentGainRight >> 8);
    const double scale = static_cast<double>(inv255);
    const double lengthInv = static_cast<double>(rampLengthInv);
    voice.rampIncLeft = dLeft != 0 ? roundToFloat(static_cast<double>(dLeft) * scale * lengthInv) : 0.0f;
    voice.rampIncRight = dRight != 0 ? roundToFloat(static_cast<double>(dRight) * scale * lengthInv) : 0.0f;
    // With both differences 0 a running ramp keeps its remaining frames; they
    // run with zero increments and end on the exact targets.
    if (dLeft != 0 || dRight != 0) voice.rampRemaining = rampLength;
}

// An 8.8 applied gain as the float gain of the mix, 1.0 = gain 255.
inline double startGain(int32_t currentGain) {
    return roundToFloat(static_cast<double>(currentGain) * (1.0 / 256.0) * static_cast<double>(inv255));
}

// Round to nearest, ties to even, without a library call: adding 1.5 x 2^52
// leaves no fraction bits, so the addition itself rounds.
inline int32_t roundToEven(double x) {
    constexpr double shifter = 0x1.8p52;
    return static_cast<int32_t>((x + shifter) - shifter);
}

// Needs 128-bit integers, which 32-bit targets and MSVC lack; there the
// check is left out (it runs in debug builds only).
#if defined(__SIZEOF_INT128__)
// Whether the n frames of a segment from position p0 read only the data and
// its room. Checked before the frames are read; the advance drops at most one
// unit before adding the step, so the reach of n - 1 steps is bounded by
// (n - 1) x step forward and (n - 1) x (step + 1) backward.
[[maybe_unused]] inline bool segmentReadsInside(const VoiceRun& run, int64_t p0, int32_t n) {
    if (n == 0) return true;
    if (run.data == nullptr) return false;
    const __int128 reach = static_cast<__int128>(n - 1) * run.step;
    __int128 first, last; // lowest and highest frame read
    if (run.voice->direction == directionForward) {
        first = p0 >> 32;
        last = ((p0 + reach) >> 32) + 1;
    } else {
        first = (p0 - reach - (n - 1)) >> 32;
        last = (p0 >> 32) + 1;
    }
    return first >= -roomFrames && last < run.length + roomFrames;
}
#endif

void mixVoice(const Mixer& mixer, Voice& voice, float* out, int32_t frames) {
    const Sample& sample = *voice.sample;
    VoiceRun run;
    run.voice = &voice;
    run.data = sample.data;
    run.length = sample.length;
    run.loopStart = sample.loopStart;
    run.loopLength = sample.loopLength;
    run.loopEnd = run.loopStart + run.loopLength;
    // A loop without frames could only spin; the loader never makes one.
    run.loopMode = run.loopLength > 0 ? sample.loopMode : loopNone;
    run.position = toFixed(voice.position);
    run.step = toFixed(voice.step);
    // The step may not exceed 8 integer bits: the voice update keeps it below 256.
    assert(voice.step.integer >= 0 && voice.step.integer < 256);
    run.step24 = (static_cast<uint32_t>(voice.step.integer) << 24) | (voice.step.fraction >> 8);
    if (run.step == 0) run.step24 = zeroStepFraction >> 8;
    // Steps below 2^-24 frames cannot come from the voice update either; count
    // them like a step of 0 rather than divide by zero.
    if (run.step24 == 0) run.step24 = zeroStepFraction >> 8;

    int32_t left = frames;
    for (;;) {
        const bool forward = voice.direction == directionForward;
        const int64_t d = boundaryDistance(run.position, forward, run.loopStart, run.loopEnd, run.length);
        const int64_t n = framesToBoundary(d, run.step24, run.loopMode);
        int32_t segment = left;
        bool boundaryDue = false;
        if (n <= left) {
            segment = static_cast<int32_t>(n);
            boundaryDue = true;
        }

        checkRamp(voice, mixer.rampLength, mixer.rampLengthInv);
        const bool ramping = voice.rampRemaining > 0;
        bool cutByRamp = false;
        if (ramping && voice.rampRemaining < segment) {
            segment = voice.rampRemaining;
            boundaryDue = false;
            cutByRamp = true;
        }

        double gainLeft = startGain(voice.currentGainLeft);
        double gainRight = startGain(voice.currentGainRight);
        const int64_t delta = forward ? run.step : -run.step;
        const int64_t p0 = run.position;
#if defined(__SIZEOF_INT128__)
        assert(segmentReadsInside(run, p0, segment));
#endif
        if (ramping) {
            run.position = mixRamp(out, segment, run.data, p0, delta, gainLeft, gainRight, voice.rampIncLeft,
                                   voice.rampIncRight);
            voice.currentGainLeft = roundToEven(gainLeft * 255.0 * 256.0);
            voice.currentGainRight = roundToEven(gainRight * 255.0 * 256.0);
            voice.rampRemaining -= segment;
            if (voice.rampRemaining == 0) {
                voice.rampIncLeft = 0.0f;
                voice.rampIncRight = 0.0f;
                voice.currentGainLeft = voice.gainLeft * 256;
                voice.currentGainRight = voice.gainRight * 256;
            }
        } else {
            run.position = mixSteady(out, segment, run.data, p0, delta, gainLeft, gainRight);
        }
        out += 2 * static_cast<ptrdiff_t>(segment);
        left -= segment;

        if (cutByRamp) continue;
        if (!boundaryDue) break;
        if (!crossBoundary(run)) return;
    }
    voice.position = fromFixed(run.position);
}

} // namespace

void restartVoiceRamp(Voice& voice) {
    voice.currentGainLeft = 0;
    voice.currentGainRight = 0;
    voice.rampRemaining = 0;
}

void mixVoices(Mixer& mixer, float* out, int32_t frames) {
    if (frames <= 0) return;
    for (Voice& voice : mixer.voices)
        if (voice.sample != nullptr) mixVoice(mixer, voice, out, frames);
}

} // namespace tundra
