// The per-frame loops of the interpolations other than linear, written
// once over a mode's value at a position: the portable values here (the
// measure of every faster form), the vector ones in the kernels' files.
// Each value is computed in one fixed order, so it is the same on every
// compiler and C library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/mixer/interpolation.h"
#include "player/mixer/kernels.h"

namespace tundra::modes {

// The fraction's upper 31 bits as t in [0, 1), as linear reads it.
[[gnu::always_inline]] inline double fractionOf(int64_t p) {
    return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(p) >> 1)) * 0x1p-31;
}

// The frame nearest the position (the later one at exactly half way):
// the same frames linear reads, and symmetric, so that a ping-pong loop
// holds the same frames going back as coming.
struct Nearest {
    static double value(const Segment& s, int64_t p) {
        return static_cast<double>(s.data[(p >> 32) + (static_cast<uint32_t>(p) >> 31)]);
    }
};

// Catmull-Rom through the frames before, at, and the two after the position.
struct Cubic {
    static double value(const Segment& s, int64_t p) {
        const int16_t* f = s.data + (p >> 32);
        const double a = f[-1], b = f[0], c = f[1], d = f[2];
        const double t = fractionOf(p);
        const double c3 = 3.0 * (b - c) + d - a;
        const double c2 = 2.0 * a - 5.0 * b + 4.0 * c - d;
        return b + 0.5 * t * ((c - a) + t * (c2 + t * c3));
    }
};

// What a sinc value reads at position p: the filter's first frame, the
// filter rows of the phase below the position and of the one above, and
// how far between them it lies (exact in a float: 23 bits).
struct SincReads {
    const int16_t* frames;
    const float* below;
    const float* above;
    float between; // 0 <= between < 1
};

[[gnu::always_inline]] inline SincReads sincReads(const Segment& s, int64_t p) {
    const uint32_t t31 = static_cast<uint32_t>(p) >> 1;
    const float* below = s.filter + static_cast<ptrdiff_t>(t31 >> 23) * s.taps;
    return SincReads{s.data + (p >> 32) - (s.taps / 2 - 1), below, below + s.taps,
                     static_cast<float>(static_cast<int32_t>(t31 & 0x7FFFFF)) * 0x1p-23f};
}

// The two rows interpolated by the rest of the fraction, in floats (their
// rounding is far below the 16-bit output's). The sum runs in eight lanes,
// tap j in lane j mod 8, each lane adding its taps in order; the lanes then
// fold in halves (lane l plus lane l + 4, then l + 2, then l + 1), the order
// in which vector registers reduce, so that a wider kernel can give the
// same bits.
struct Sinc {
    static double value(const Segment& s, int64_t p) {
        constexpr int32_t lanes = sincLanes;
        const SincReads r = sincReads(s, p);
        const int16_t* f = r.frames;
        const float *r0 = r.below, *r1 = r.above, u = r.between;
        float sum[lanes];
        for (int32_t l = 0; l < lanes; ++l)
            sum[l] = static_cast<float>(f[l]) * (r0[l] + u * (r1[l] - r0[l]));
        for (int32_t j = lanes; j < s.taps; j += lanes)
            for (int32_t l = 0; l < lanes; ++l)
                sum[l] += static_cast<float>(f[j + l]) * (r0[j + l] + u * (r1[j + l] - r0[j + l]));
        for (int32_t half = lanes / 2; half > 0; half /= 2)
            for (int32_t l = 0; l < half; ++l)
                sum[l] += sum[l + half];
        return static_cast<double>(sum[0]);
    }
};

template <typename Mode, bool Store> void mixSteady(const Segment& s) {
    int64_t p = s.first;
    for (int32_t k = 0; k < s.frames; ++k) {
        const double v = Mode::value(s, p);
        if (Store)
            storeFrame(s.out + 2 * k, v, s.gainLeft, s.gainRight);
        else
            addFrame(s.out + 2 * k, v, s.gainLeft, s.gainRight);
        p += s.stride;
    }
}

// The gains as running sums: the same numbers as gain + k x inc (mixer.cpp).
template <typename Mode, bool Store> void mixRamping(const Segment& s) {
    int64_t p = s.first;
    double gainLeft = s.gainLeft, gainRight = s.gainRight;
    for (int32_t k = 0; k < s.frames; ++k) {
        const double v = Mode::value(s, p);
        if (Store)
            storeFrame(s.out + 2 * k, v, gainLeft, gainRight);
        else
            addFrame(s.out + 2 * k, v, gainLeft, gainRight);
        p += s.stride;
        gainLeft += s.incLeft;
        gainRight += s.incRight;
    }
}

template <typename Mode> constexpr ModeLoops loopsOf() {
    return ModeLoops{mixSteady<Mode, false>, mixRamping<Mode, false>, mixSteady<Mode, true>,
                     mixRamping<Mode, true>};
}

} // namespace tundra::modes
