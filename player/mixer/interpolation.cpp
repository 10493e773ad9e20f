#include "player/mixer/interpolation.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "player/mixer/kernels.h"

namespace tundra {

namespace {

const char* const modeNames[interpolationCount] = {"linear", "nearest", "cubic", "sinc"};

// The steps each filter serves, a quarter of an octave apart, and its taps:
// 8 frames up to a step of 1, growing with the step so that the filter
// keeps its shape in output frames once its cut-off follows the step.
constexpr int32_t bandCount = 13;
constexpr double bandMaxStep[bandCount] = {1.0, 1.189207115002721, 1.414213562373095, 1.681792830507429,
                                           2.0, 2.378414230005442, 2.82842712474619,  3.363585661014858,
                                           4.0, 4.756828460010884, 5.656854249492381, 6.727171322029716,
                                           8.0};
// (rounded up to whole lanes of the loops).
constexpr int32_t bandTaps[bandCount] = {8, 16, 16, 16, 16, 24, 24, 32, 32, 40, 48, 56, 64};
constexpr int32_t totalTaps = 8 + 16 * 4 + 24 * 2 + 32 * 2 + 40 + 48 + 56 + 64;

// The pass band ends a little below the Nyquist frequency (of the sample,
// or of the output when the step is above 1), so that the short filter's
// transition lies mostly above it; the window's shape parameter trades the
// width of that transition against the height of the side lobes.
constexpr double cutOff = 0.91;
constexpr double kaiserBeta = 6.5;

constexpr double pi = 3.14159265358979323846;

// The tables' arithmetic is additions, multiplications, divisions and
// square roots only, each rounded as IEEE 754 requires, so every C library
// builds the same bits (a library's sin or exp may differ in its last bit).
// The series' factors, worked out once: 1 / ((2k)(2k + 1)) for the sine,
// 1 / k^2 for the Bessel function.
constexpr int sineTerms = 14, besselTerms = 26;
struct SeriesFactors {
    double sine[sineTerms];
    double bessel[besselTerms];
};

SeriesFactors seriesFactors() {
    SeriesFactors f{};
    for (int k = 1; k < sineTerms; ++k)
        f.sine[k] = 1.0 / static_cast<double>((2 * k) * (2 * k + 1));
    for (int k = 1; k < besselTerms; ++k)
        f.bessel[k] = 1.0 / static_cast<double>(k * k);
    return f;
}

// sin(pi x) by its Taylor series on [-1/2, 1/2], where 14 terms leave an
// error far below double's rounding.
double sinPi(const SeriesFactors& f, double x) {
    const double n = std::floor(x + 0.5);
    const double r = (x - n) * pi;
    const double r2 = r * r;
    double term = r, sum = r;
    for (int k = 1; k < sineTerms; ++k) {
        term = -term * r2 * f.sine[k];
        sum += term;
    }
    return (static_cast<int64_t>(n) & 1) != 0 ? -sum : sum;
}

// The modified Bessel function I0 by its power series; for arguments up to
// the window's 6.5, the terms from the 26th on lie below 10^-22 of the sum.
double besselI0(const SeriesFactors& f, double x) {
    const double q = x * x * 0.25;
    double term = 1.0, sum = 1.0;
    for (int k = 1; k < besselTerms; ++k) {
        term = term * q * f.bessel[k];
        sum += term;
    }
    return sum;
}

// Filter coefficient at distance x frames from the position, half-width h,
// before the window's scale 1 / I0(beta).
double windowedSinc(const SeriesFactors& f, double x, double h, double fc) {
    if (x <= -h || x >= h) return 0.0;
    const double y = x * fc;
    const double sinc = y == 0.0 ? 1.0 : sinPi(f, y) / (pi * y);
    const double t = x / h;
    return sinc * besselI0(f, kaiserBeta * std::sqrt(1.0 - t * t));
}

struct SincTables {
    float coefficients[(sincPhases + 1) * totalTaps];
    const float* band[bandCount];
};

// Phase r and phase sincPhases - r are each other's mirror image (tap j of
// one is tap taps - 1 - j of the other): half the phases are worked out.
void buildBand(const SeriesFactors& f, float* rows, int32_t taps, double maxStep) {
    const double fc = cutOff / (maxStep > 1.0 ? maxStep : 1.0);
    const double h = static_cast<double>(taps / 2);
    double row[sincMaxTaps];
    for (int32_t r = 0; r <= sincPhases / 2; ++r) {
        const double u = static_cast<double>(r) / sincPhases;
        double sum = 0.0;
        for (int32_t j = 0; j < taps; ++j) {
            row[j] = windowedSinc(f, static_cast<double>(j - (taps / 2 - 1)) - u, h, fc);
            sum += row[j];
        }
        // Each phase passes a constant unchanged (so the window's scale
        // cancels).
        for (int32_t j = 0; j < taps; ++j) {
            const float c = static_cast<float>(row[j] / sum);
            rows[r * taps + j] = c;
            rows[(sincPhases - r) * taps + (taps - 1 - j)] = c;
        }
    }
}

const SincTables& sincTables() {
    static const SincTables* const tables = [] {
        static SincTables built;
        const SeriesFactors factors = seriesFactors();
        float* next = built.coefficients;
        for (int32_t b = 0; b < bandCount; ++b) {
            buildBand(factors, next, bandTaps[b], bandMaxStep[b]);
            built.band[b] = next;
            next += (sincPhases + 1) * bandTaps[b];
        }
        return &built;
    }();
    return *tables;
}

// The least k in [0, n] for which pred(k) holds, pred false up to some k
// and true from there.
template <typename Pred> int32_t firstWhere(int32_t n, Pred pred) {
    int32_t lo = 0, hi = n;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (pred(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

inline int64_t floorMod(int64_t a, int64_t m) {
    const int64_t r = a % m;
    return r < 0 ? r + m : r;
}

// The part of `job` from frame k0 to k1, its gains where the ramp has them.
Segment partOf(const Segment& job, int32_t k0, int32_t k1, bool ramping) {
    Segment part = job;
    part.out = job.out + 2 * static_cast<ptrdiff_t>(k0);
    part.frames = k1 - k0;
    part.first = job.first + static_cast<int64_t>(k0) * job.stride;
    if (ramping) {
        // Exact: see rampGainAfter in mixer.cpp.
        part.gainLeft = job.gainLeft + static_cast<double>(k0) * job.incLeft;
        part.gainRight = job.gainRight + static_cast<double>(k0) * job.incRight;
    }
    return part;
}

// Frames k0..k1 of `job` from windows of edge frames, each window as long
// as the frames a stretch of the part reads.
void mixFromWindows(void (*loop)(const Segment&), const Segment& job, const SampleEdges& edges, Reach reach,
                    bool ramping, int32_t k0, int32_t k1) {
    constexpr int64_t windowFrames = 512;
    int16_t window[windowFrames];
    const int64_t magnitude = job.stride < 0 ? -job.stride : job.stride;
    // Steps below 256 frames: at least one frame fits in every window.
    const int64_t spanFrames = windowFrames - reach.before - reach.after - 2;
    const int64_t perWindow = magnitude == 0 ? k1 - k0 : ((spanFrames << 32) / magnitude) + 1;
    while (k0 < k1) {
        const int32_t k = static_cast<int32_t>(k1 - k0 < perWindow ? k1 : k0 + perWindow);
        Segment part = partOf(job, k0, k, ramping);
        const int64_t a = part.first >> 32;
        const int64_t b = (part.first + static_cast<int64_t>(part.frames - 1) * part.stride) >> 32;
        const int64_t base = (a < b ? a : b) - reach.before;
        const int64_t count = (a < b ? b - a : a - b) + reach.before + reach.after + 1;
        for (int64_t i = 0; i < count; ++i)
            window[i] = edgeFrame(edges, base + i);
        part.data = window;
        part.first -= base * (int64_t{1} << 32);
        part.highest = count - 1;
        loop(part);
        k0 = k;
    }
}

} // namespace

const char* interpolationName(Interpolation mode) {
    const int32_t i = static_cast<int32_t>(mode);
    return i >= 0 && i < interpolationCount ? modeNames[i] : "linear";
}

bool interpolationNamed(const char* name, Interpolation* mode) {
    if (name == nullptr) return false;
    for (int32_t i = 0; i < interpolationCount; ++i) {
        if (std::strcmp(name, modeNames[i]) == 0) {
            *mode = static_cast<Interpolation>(i);
            return true;
        }
    }
    return false;
}

SincFilter sincFilterFor(int64_t step) {
    const SincTables& tables = sincTables();
    const double frames = static_cast<double>(step) * 0x1p-32;
    int32_t b = 0;
    while (b < bandCount - 1 && frames > bandMaxStep[b])
        ++b;
    return SincFilter{tables.band[b], bandTaps[b]};
}

Reach reachOf(Interpolation mode, const SincFilter& filter) {
    switch (mode) {
    case Interpolation::cubic: return Reach{1, 2};
    case Interpolation::sinc: return Reach{filter.taps / 2 - 1, filter.taps / 2};
    case Interpolation::linear: return Reach{0, 1};
    default: return Reach{0, 0};
    }
}

SampleEdges sampleEdges(const Sample& sample, uint8_t loopMode, bool wrapped, bool pastLoop) {
    SampleEdges edges;
    edges.data = sample.data;
    edges.length = sample.length;
    edges.loopStart = sample.loopStart;
    edges.loopEnd = static_cast<int64_t>(sample.loopStart) + sample.loopLength;
    edges.looping = (loopMode == loopForward || loopMode == loopPingPong) && !pastLoop;
    edges.wrapped = edges.looping && wrapped;
    edges.pingPong = loopMode == loopPingPong;
    // The loader's zero room on both sides, and the guard frame after the
    // loop end, which is already the loop's next frame.
    constexpr int64_t room = sampleRoomFrames;
    edges.low = edges.wrapped ? edges.loopStart : -room;
    edges.high = edges.looping ? edges.loopEnd : edges.length + room - 1;
    if (edges.data == nullptr) edges.low = 1, edges.high = 0;
    return edges;
}

int16_t edgeFrame(const SampleEdges& e, int64_t i) {
    if (e.looping && (i >= e.loopEnd || (e.wrapped && i < e.loopStart))) {
        const int64_t loop = e.loopEnd - e.loopStart;
        if (e.pingPong) {
            // The loop played forward then backward, over and over: the
            // voice turns about the loop's end frame (the guard frame) and
            // its start frame, as its position is mirrored about them.
            const int64_t j = floorMod(i - e.loopStart, 2 * loop);
            i = e.loopStart + (j <= loop ? j : 2 * loop - j);
        } else {
            i = e.loopStart + floorMod(i - e.loopStart, loop);
        }
    }
    if (e.data == nullptr || i < 0 || i >= e.length) return 0;
    return e.data[i];
}

void mixAcrossEdges(void (*loop)(const Segment&), const Segment& job, const SampleEdges& edges, Reach reach,
                    bool ramping) {
    const int32_t n = job.frames;
    const int64_t lowest = edges.low + reach.before, highest = edges.high - reach.after;
    auto frame = [&](int32_t k) { return (job.first + static_cast<int64_t>(k) * job.stride) >> 32; };
    // The frames read straight from the sample form one run k0..k1: the
    // position moves one way through the segment.
    int32_t k0, k1;
    if (job.stride >= 0) {
        k0 = firstWhere(n, [&](int32_t k) { return frame(k) >= lowest; });
        k1 = firstWhere(n, [&](int32_t k) { return frame(k) > highest; });
    } else {
        k0 = firstWhere(n, [&](int32_t k) { return frame(k) <= highest; });
        k1 = firstWhere(n, [&](int32_t k) { return frame(k) < lowest; });
    }
    if (k1 < k0) k1 = k0;
    if (k0 > 0) mixFromWindows(loop, job, edges, reach, ramping, 0, k0);
    if (k1 > k0) loop(partOf(job, k0, k1, ramping));
    if (n > k1) mixFromWindows(loop, job, edges, reach, ramping, k1, n);
}

} // namespace tundra
