// The voice mixer. Each voice's span is cut into segments so that no loop or
// sample boundary and no ramp end falls inside one; the per-frame loops of the
// chosen kernel (kernels.h) then run without a single test, and all
// bookkeeping happens here, between segments.
#include "player/mixer/mixer.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "player/mixer/kernels.h"
#include "player/mixer/mixer_controls.h"

namespace tundra {

namespace {

// 1/255 as the single-precision constant that gains are scaled with.
constexpr float inv255 = 0.003921569f;

// A step of 0 is counted as this fraction (about 256 Hz at 44,100 Hz) so that
// the frame count stays finite; the voice itself does not move.
constexpr uint32_t zeroStepFraction = 0x17C6F8C;

// The zero room the loader keeps on both sides of the data.
constexpr int64_t roomFrames = sampleRoomFrames;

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

// Output frames until the voice reaches or passes its boundary, from the
// distance d (2^-32 frames) and the step with 24 fractional bits; noBoundary
// when that is more than `left` frames away. Distances of 2^24 frames or more
// lie beyond any call.
inline int64_t framesToBoundary(int64_t d, uint32_t step24, uint8_t loopMode, int32_t left) {
    // Already at or past the boundary (the truncated count can leave the
    // voice a little beyond it): handle it at once rather than run on.
    if (d < 0) return 0;
    if (static_cast<uint32_t>(d >> 32) >= (1u << 24)) return noBoundary;
    const uint64_t d24 = static_cast<uint64_t>(d) >> 8;
    // The count below exceeds `left` exactly when d24 > step24 x left (both
    // below 2^63): most segments end with the call and need no division.
    if (d24 > static_cast<uint64_t>(step24) * static_cast<uint64_t>(left)) return noBoundary;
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
        voice.wrapped = true;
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
        voice.wrapped = true;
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
// Where floats live in SSE registers the barrier holds the float in one;
// elsewhere it takes a store and a load, whose forwarding delay was a tenth
// of the bookkeeping's time on x86-64.
inline float roundToFloat(double x) {
    float rounded = static_cast<float>(x);
#if defined(__GNUC__) && defined(__SSE2_MATH__)
    asm("" : "+x"(rounded));
#elif defined(__GNUC__)
    asm("" : "+m"(rounded));
#else
    volatile float held = rounded;
    rounded = held;
#endif
    return rounded;
}

// Sets up a new ramp unless the running one still heads for the current targets.
inline void checkRamp(Voice& voice, TargetGains target, int32_t rampLength, float rampLengthInv) {
    if (voice.rampRemaining > 0 && target.left == voice.rampTargetLeft &&
        target.right == voice.rampTargetRight)
        return;
    voice.rampTargetLeft = target.left;
    voice.rampTargetRight = target.right;
    const int32_t dLeft = target.left - (voice.currentGainLeft >> 8);
    const int32_t dRight = target.right - (voice.currentGainRight >> 8);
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

// Where a voice is after n >= 1 frames from p: every advance drops the lowest
// bit of the position and adds delta, so all but the last keep it clear.
inline int64_t positionAfter(int64_t p, int64_t delta, int32_t n) {
    return (p & ~int64_t{1}) + n * (delta & ~int64_t{1}) + (delta & 1);
}

// A voice whose applied gains are both 0 and that is not ramping only moves.
// Skipping its frames cannot change a float of the mix: each would add v x 0,
// a zero, and a zero added to a nonzero float leaves it as it is; a zero float
// in the mix is always +0.0 (the buffer starts cleared, and a sum in round to
// nearest is -0.0 only when both addends are -0.0), and +0.0 plus +0.0 or
// -0.0 is +0.0. So the skipped voice leaves every float, and the 16-bit
// output, as they were; even a -0.0 would clip to the same 0.
inline bool silent(const Voice& voice) {
    return voice.rampRemaining == 0 && voice.currentGainLeft == 0 && voice.currentGainRight == 0;
}

// The ramp's gains at frame k are gain + k x inc, equal to adding inc frame
// by frame, because every such number is exact in double. gain is a float
// value 0 or >= 2^-16 (an 8.8 gain x 1/255), a multiple of 2^-39; inc is a
// float of magnitude >= 1/255 / 557 (the longest ramp, at 192,000 Hz) > 2^-18,
// a multiple of 2^-41; k <= 557 < 2^10 keeps k x inc within 34 bits; and all
// the sums stay below 2 in magnitude (a ramp runs between gains of 0 and about
// 1). Multiples of 2^-41 below 2 need at most 42 bits: no sum rounds.
inline double rampGainAfter(double gain, double inc, int32_t frames) {
    return gain + static_cast<double>(frames) * static_cast<double>(inc);
}

// The applied gains after a ramp segment, rounded to 8.8; at the ramp's end
// exactly the targets.
inline void endRampSegment(Voice& voice, TargetGains target, const Segment& job, int32_t frames) {
    voice.currentGainLeft = roundToEven(rampGainAfter(job.gainLeft, job.incLeft, frames) * 255.0 * 256.0);
    voice.currentGainRight = roundToEven(rampGainAfter(job.gainRight, job.incRight, frames) * 255.0 * 256.0);
    voice.rampRemaining -= frames;
    if (voice.rampRemaining == 0) {
        voice.rampIncLeft = 0.0f;
        voice.rampIncRight = 0.0f;
        voice.currentGainLeft = target.left * 256;
        voice.currentGainRight = target.right * 256;
    }
}

// The voice's loudest in a segment just mixed: the peak of the frames it
// read, at the larger of the gains it began and ended with.
void notePeak(Mixer& mixer, const Voice& voice, const Segment& job, double gainsAfter) {
    const int64_t a = job.first >> 32;
    const int64_t b = (job.first + static_cast<int64_t>(job.frames - 1) * job.stride) >> 32;
    const int64_t lo = a < b ? a : b;
    const int64_t hi = (a < b ? b : a) + 1;
    const double gains = std::max(job.gainLeft + job.gainRight, gainsAfter);
    // Gains of 127 in all are a voice at full volume (before the stereo split).
    const double level = samplePeak(job.data, lo, hi) * (1.0 / 32768.0) * gains * (255.0 / 127.0);
    float& peak = mixer.voicePeaks[voice.index];
    if (level > peak) peak = static_cast<float>(level);
}

// The voice's sample and step as the segments need them.
inline VoiceRun startRun(Voice& voice) {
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
    // A step of 0, or one below 2^-24 frames (which the voice update never
    // makes), is counted as zeroStepFraction rather than divided by.
    if (run.step24 == 0) run.step24 = zeroStepFraction >> 8;
    return run;
}

// How far the next segment of a voice goes: to its boundary when that lies
// within `left` frames, cut short where a running ramp ends.
struct SegmentPlan {
    int32_t frames;   // 0..left
    bool boundaryDue; // the boundary is reached at the segment's end
    bool cutByRamp;   // the ramp ends there instead
};

inline SegmentPlan planSegment(const VoiceRun& run, int32_t left) {
    const Voice& voice = *run.voice;
    const bool forward = voice.direction == directionForward;
    const int64_t d = boundaryDistance(run.position, forward, run.loopStart, run.loopEnd, run.length);
    const int64_t n = framesToBoundary(d, run.step24, run.loopMode, left);
    SegmentPlan plan{left, false, false};
    if (n <= left) {
        plan.frames = static_cast<int32_t>(n);
        plan.boundaryDue = true;
    }
    if (voice.rampRemaining > 0 && voice.rampRemaining < plan.frames) {
        plan.frames = voice.rampRemaining;
        plan.boundaryDue = false;
        plan.cutByRamp = true;
    }
    return plan;
}

// The voice's step in its direction of travel, 32.32.
inline int64_t travel(const VoiceRun& run) {
    return run.voice->direction == directionForward ? run.step : -run.step;
}

// Moves a voice that writes nothing and is not ramping on by `frames`: the
// segments of mixVoice, each boundary crossed where it would cross it.
void moveVoice(VoiceRun& run, int32_t frames) {
    int32_t left = frames;
    for (;;) {
        const SegmentPlan plan = planSegment(run, left);
        if (plan.frames > 0) run.position = positionAfter(run.position, travel(run), plan.frames);
        left -= plan.frames;
        if (!plan.boundaryDue) break;
        if (!crossBoundary(run)) return;
    }
    run.voice->position = fromFixed(run.position);
}

// How a voice's frames are read: straight from the sample (linear and
// nearest read only frames the loader keeps right), or, for the wider
// interpolations, with the frames beyond a loop edge or a sample end as
// the voice hears them.
struct VoiceReads {
    Reach reach;
    bool atEdges;      // the mode reads beyond what the loader keeps right
    SampleEdges edges; // for the run's current lap: set by updateEdges
};

inline void updateEdges(VoiceReads& reads, const VoiceRun& run) {
    if (!reads.atEdges) return;
    const bool pastLoop = frameOf(run.position) > run.loopEnd;
    reads.edges = sampleEdges(*run.voice->sample, run.loopMode, run.voice->wrapped, pastLoop);
}

inline void runLoop(void (*loop)(const Segment&), const Segment& job, const VoiceReads& reads, bool ramping) {
    if (reads.atEdges)
        mixAcrossEdges(loop, job, reads.edges, reads.reach, ramping);
    else
        loop(job);
}

// The block a call mixes into, and how far the voices before have written
// it: frames before `written` hold their sum, the frames after it whatever
// the buffer held. Adding into a block the caller cleared starts with all of
// it written; a block written whole starts with none.
struct BlockFill {
    float* start;
    int32_t written; // frames from start, 0..the call's frames
};

// The segment's last frames from its frame m on, each frame as it was.
inline Segment segmentFrom(const Segment& job, int32_t m) {
    Segment tail = job;
    tail.out += 2 * static_cast<ptrdiff_t>(m);
    tail.frames -= m;
    tail.first += m * job.stride;
    tail.gainLeft = rampGainAfter(job.gainLeft, job.incLeft, m);
    tail.gainRight = rampGainAfter(job.gainRight, job.incRight, m);
    return tail;
}

// Runs the mode's loops on the segment's frames: added where the block is
// written, stored past that, which then counts as written. The same floats
// as adding into a cleared block, so the block never needs clearing; loops
// without store forms clear the frames they would store and add.
void runLoops(const ModeLoops& loops, const VoiceReads& reads, const Segment& job, bool ramping,
              BlockFill& fill) {
    const int32_t at = static_cast<int32_t>((job.out - fill.start) / 2);
    // A voice's sounding frames start with the call and run on without a
    // gap, so the frames before a segment are written by then; should a
    // voice ever skip some and sound again, they are zeros, not stale floats.
    if (at > fill.written) {
        std::memset(fill.start + 2 * fill.written, 0,
                    sizeof(float) * 2 * static_cast<size_t>(at - fill.written));
        fill.written = at;
    }
    void (*const add)(const Segment&) = ramping ? loops.ramping : loops.steady;
    const int32_t added = std::min(job.frames, fill.written - at);
    if (added == job.frames) return runLoop(add, job, reads, ramping);
    if (added > 0) {
        Segment head = job;
        head.frames = added;
        runLoop(add, head, reads, ramping);
    }
    const Segment tail = added > 0 ? segmentFrom(job, added) : job;
    void (*const store)(const Segment&) = ramping ? loops.rampingStore : loops.steadyStore;
    if (store != nullptr) {
        runLoop(store, tail, reads, ramping);
    } else {
        std::memset(tail.out, 0, sizeof(float) * 2 * static_cast<size_t>(tail.frames));
        runLoop(add, tail, reads, ramping);
    }
    fill.written = at + job.frames;
}

// Mixes the segment `job` describes into the block when `fill` is set, and
// moves the ramp on by its frames either way; job's start gains become those
// of the segment after it. A voice that is steady and silent adds nothing
// and is skipped.
inline void mixSegment(Mixer& mixer, const ModeLoops& loops, const VoiceReads& reads, Voice& voice,
                       TargetGains target, Segment& job, BlockFill* fill) {
    const bool sounding = fill != nullptr && job.frames > 0;
    if (voice.rampRemaining > 0) {
        job.incLeft = voice.rampIncLeft;
        job.incRight = voice.rampIncRight;
        if (sounding) runLoops(loops, reads, job, true, *fill);
        endRampSegment(voice, target, job, job.frames);
        const double gainLeft = startGain(voice.currentGainLeft);
        const double gainRight = startGain(voice.currentGainRight);
        if (sounding && mixer.metering) notePeak(mixer, voice, job, gainLeft + gainRight);
        job.gainLeft = gainLeft;
        job.gainRight = gainRight;
    } else if (sounding && !silent(voice)) {
        job.incLeft = 0.0;
        job.incRight = 0.0;
        runLoops(loops, reads, job, false, *fill);
        if (mixer.metering) notePeak(mixer, voice, job, 0.0);
    }
}

// The reads of `mode` for the voice of `run`, and the sinc filter for its
// step in `job`.
inline VoiceReads voiceReads(Interpolation mode, const VoiceRun& run, Segment& job) {
    VoiceReads reads{};
    SincFilter filter{nullptr, 0};
    if (mode == Interpolation::sinc) filter = sincFilterFor(run.step);
    job.filter = filter.rows;
    job.taps = filter.taps;
    reads.reach = reachOf(mode, filter);
    reads.atEdges = mode == Interpolation::cubic || mode == Interpolation::sinc;
    return reads;
}

// Mixes the voice into the block, or only moves it on when `fill` is null.
void mixVoice(Mixer& mixer, const ModeLoops& loops, Voice& voice, BlockFill* fill, int32_t frames) {
    const TargetGains target = targetGains(mixer, voice);
    // The targets hold for the whole call, so this one check sets the ramp
    // up: after it a running ramp heads for them, and one that ends within
    // the call leaves the applied gains on them, where a check finds nothing
    // to change.
    checkRamp(voice, target, mixer.rampLength, mixer.rampLengthInv);
    // An old note that has faded out can never be heard again: its gains
    // stay 0, the voice update drives the channel's new voice only, and the
    // next note on the channel copies that one over it whole. It ends here
    // rather than run on silent until then.
    if (voice.fadingOut && silent(voice)) {
        voice.sample = nullptr;
        voice.position = FramePosition{0, 0};
        return;
    }
    VoiceRun run = startRun(voice);
    // Nothing to add, and no ramp to start later in the call.
    if (voice.rampRemaining == 0 && (fill == nullptr || silent(voice))) {
        moveVoice(run, frames);
        return;
    }

    Segment job;
    job.data = run.data;
    job.highest = run.length + roomFrames - 1;
    // The applied gains change only at the end of a ramp segment.
    job.gainLeft = startGain(voice.currentGainLeft);
    job.gainRight = startGain(voice.currentGainRight);
    VoiceReads reads = voiceReads(mixer.interpolation, run, job);
    float* out = fill != nullptr ? fill->start : nullptr;
    int32_t left = frames;
    for (;;) {
        updateEdges(reads, run);
        const SegmentPlan plan = planSegment(run, left);
        const int64_t delta = travel(run);
        const int64_t p0 = run.position;
#if defined(__SIZEOF_INT128__)
        assert(reads.atEdges || segmentReadsInside(run, p0, plan.frames));
#endif
        job.out = out;
        job.frames = plan.frames;
        job.first = p0 & ~int64_t{1};
        job.stride = delta & ~int64_t{1};
        mixSegment(mixer, loops, reads, voice, target, job, fill);
        if (plan.frames > 0) run.position = positionAfter(p0, delta, plan.frames);
        if (out != nullptr) out += 2 * static_cast<ptrdiff_t>(plan.frames);
        left -= plan.frames;

        if (plan.cutByRamp) continue;
        if (!plan.boundaryDue) break;
        if (!crossBoundary(run)) return;
    }
    voice.position = fromFixed(run.position);
}

} // namespace

void mixerStart(Mixer& mixer, int32_t rate) {
    mixer.rampLength = rate * 128 / 44100;
    mixer.rampLengthInv = 1.0f / static_cast<float>(mixer.rampLength);
    std::memset(mixer.voices, 0, sizeof mixer.voices);
    std::memset(mixer.voicePeaks, 0, sizeof mixer.voicePeaks);
    for (int i = 0; i < voiceCount; ++i) {
        mixer.voices[i].index = i;
        mixer.voices[i].step.integer = 1; // one sample frame per output frame
    }
}

void restartVoiceRamp(Voice& voice) {
    voice.currentGainLeft = 0;
    voice.currentGainRight = 0;
    voice.rampRemaining = 0;
    voice.wrapped = false;
}

namespace {

void mixAll(Mixer& mixer, BlockFill& fill, int32_t frames) {
    const ModeLoops loops = loopsFor(activeMixerKernel(), mixer.interpolation);
    for (Voice& voice : mixer.voices)
        if (voice.sample != nullptr) mixVoice(mixer, loops, voice, &fill, frames);
}

} // namespace

void mixVoices(Mixer& mixer, float* out, int32_t frames) {
    if (frames <= 0 || out == nullptr) return;
    BlockFill fill{out, frames};
    mixAll(mixer, fill, frames);
}

void writeVoices(Mixer& mixer, float* out, int32_t frames) {
    if (frames <= 0 || out == nullptr) return;
    BlockFill fill{out, 0};
    mixAll(mixer, fill, frames);
    // Where no voice sounded (to the end of the block, or all of it).
    std::memset(out + 2 * fill.written, 0, sizeof(float) * 2 * static_cast<size_t>(frames - fill.written));
}

void advanceVoices(Mixer& mixer, int32_t frames) {
    if (frames <= 0) return;
    const ModeLoops loops = loopsFor(activeMixerKernel(), mixer.interpolation);
    for (Voice& voice : mixer.voices)
        if (voice.sample != nullptr) mixVoice(mixer, loops, voice, nullptr, frames);
}

} // namespace tundra
