// How the mixer reads a sample between its frames: the listener's choice of
// interpolation, the windowed-sinc filter tables, and the neighbours of the
// frames near a loop edge or a sample end, which the wider reads need.
#pragma once

#include <cstdint>

#include "player/loader/song.h"

namespace tundra {

struct Segment;

// The values are those of TUNDRA_INTERPOLATION_* in player.h; linear is 0 so
// that a context with nothing set plays as it always did, to the bit.
enum class Interpolation : int32_t {
    linear = 0,  // two frames
    nearest = 1, // the frame nearest the position, held
    cubic = 2,   // four frames, a Catmull-Rom spline
    sinc = 3,    // 8 to 64 frames, a Kaiser-windowed sinc whose cut-off follows the step
};
inline constexpr int32_t interpolationCount = 4;

// "linear", "nearest", "cubic", "sinc".
const char* interpolationName(Interpolation mode);

// The mode called `name`; false, leaving `mode` as it was, for any other name.
bool interpolationNamed(const char* name, Interpolation* mode);

// The per-frame loops of one interpolation: added into the output, or written
// as adding into a cleared output makes it (the store forms).
struct ModeLoops {
    void (*steady)(const Segment&);
    void (*ramping)(const Segment&);
    void (*steadyStore)(const Segment&);
    void (*rampingStore)(const Segment&);
};

// The portable loops of the modes other than linear, indexed by the mode
// (linear's entry is all null: its loops are each kernel's own).
extern const ModeLoops portableModeLoops[interpolationCount];

// One windowed-sinc filter: for a step up to `maxStep` frames, `taps` frames
// around the position, at 256 + 1 phases of a frame (row r: the position r/256
// of a frame past the first centre frame; the last row ends the interpolation
// between phases).
struct SincFilter {
    const float* rows; // (sincPhases + 1) x taps coefficients, each row summing to 1
    int32_t taps;      // 8..64, a multiple of sincLanes; the position lies between taps/2 - 1 and taps/2
};
inline constexpr int32_t sincPhases = 256;
inline constexpr int32_t sincLanes = 8; // every filter's taps are a multiple of this
inline constexpr int32_t sincMaxTaps = 64;

// The filter for a step of `step` (32.32 frames per output frame): the
// cut-off at the output's Nyquist frequency where the step is above 1, up
// to 8 frames; steeper steps share the 8-frame filter. Builds the tables on
// the first call (any thread; the first call may take a millisecond).
SincFilter sincFilterFor(int64_t step);

// Frames a mode reads before and after the frame at or before the position.
struct Reach {
    int32_t before, after;
};
Reach reachOf(Interpolation mode, const SincFilter& filter);

// What the frames around a voice's sample are: the frames after a loop's
// end continue the loop (forward, or mirrored for ping-pong), and so do the
// frames before its start once the voice has crossed the loop once; a
// sample without loop has silence on both sides.
struct SampleEdges {
    const int16_t* data;
    int64_t length, loopStart, loopEnd; // frames
    bool looping;                       // the frames after loopEnd continue the loop
    bool wrapped;                       // so do those before loopStart
    bool pingPong;
    int64_t low, high; // the frames data[] holds as they should be read (guard and room included)
};
SampleEdges sampleEdges(const Sample& sample, uint8_t loopMode, bool wrapped, bool pastLoop);

// The frame `i` (any index) as the voice should hear it.
int16_t edgeFrame(const SampleEdges& edges, int64_t i);

// Runs `loop` over the frames of `job`: those whose reads lie within the
// frames data[] holds straight from the sample, the others from a small
// window that edgeFrame fills. `ramping`: job's gains run by its increments.
void mixAcrossEdges(void (*loop)(const Segment&), const Segment& job, const SampleEdges& edges, Reach reach,
                    bool ramping);

} // namespace tundra
