// The voice mixer: 64 voices into a float stereo span.
#pragma once

#include <cstdint>

#include "player/loader/song.h"
#include "player/mixer/interpolation.h"

namespace tundra {

// Signed 32.32 fixed point: frame index and fraction of a frame.
struct FramePosition {
    uint32_t fraction; // units of 2^-32 frame
    int32_t integer;   // frame index
};

struct Voice {
    int32_t index;          // own number in Mixer::voices, 0..63
    int32_t volume;         // 0..127 before the stereo split
    int32_t panning;        // final panning 0..255, 255 = full right
    bool fadingOut;         // the old note of a channel that a new one took over: see mixVoices
    const Sample* sample;   // null = idle
    int32_t gainLeft;       // target gain 0..255, 255 = unity
    int32_t gainRight;      // target gain 0..255
    FramePosition position; // playing position in frames, 32.32
    FramePosition step;     // frames per output frame, 32.32, positive
    int32_t direction;      // directionForward; anything else (directionBackward) moves backward
    int32_t rampTargetLeft; // gainLeft the running ramp was set up for
    int32_t rampTargetRight;
    int32_t currentGainLeft;  // applied gain, 8.8 (gain x 256, 0..65280)
    int32_t currentGainRight; // applied gain, 8.8
    float rampIncLeft;        // per output frame while ramping; 1.0 = gain 255
    float rampIncRight;
    int32_t rampRemaining; // output frames left in the ramp; 0 = none
    bool wrapped;          // crossed a loop edge since the note started: the frames before the
                           // loop start are then the loop's own (its end, or its mirror)
};

// Voice::direction.
inline constexpr int32_t directionForward = 1;
inline constexpr int32_t directionBackward = 2; // the second half of a ping-pong loop

inline constexpr int voiceCount = 64;

// The mixer's part of a playback context: the voices, their ramps' length,
// and the listener's controls as they apply to gains. The kernel that runs
// the per-frame loops is chosen for the process (kernels.h).
struct Mixer {
    Voice voices[voiceCount]; // voice i at index i; channel c drives c or c + 32
    int32_t rampLength;       // output frames of a gain ramp: rate x 128 / 44100 (128 at 44,100 Hz)
    float rampLengthInv;      // 1 / rampLength
    // The listener's controls (mixer_controls.cpp); all zero plays the song
    // as it is written, bit for bit.
    uint32_t mutedChannels;      // bit c: the voices of channel c (c, c + 32) mix at gain 0
    Interpolation interpolation; // how frames are read between sample frames; linear by default
    int32_t separationNarrowing; // 0 = the song's panning .. 100 = mono (100 - stereo separation %)
    // The loudest each voice has been since the last takeVoicePeaks: peak
    // sample value x the voice's gain, 1.0 = a full-scale sample at full
    // volume (gains summing to 127) or more. Kept only while metering is
    // set: reading the frames again costs the mixer about a third more.
    bool metering;
    float voicePeaks[voiceCount];
};

// Every voice idle (index set, step 1.0, no ramp), the peaks cleared, and
// the ramp length for `rate` output frames per second.
void mixerStart(Mixer& mixer, int32_t rate);

// What a note start leaves of the mixer's own state: applied gains 0 (the
// note ramps up from silence), no ramp running, no loop crossed.
void restartVoiceRamp(Voice& voice);

// Adds every sounding voice, in index order, into `out` (2 x frames floats,
// left, right, in 16-bit sample units; the caller clears it) and advances the
// voices' positions, directions and ramps; a sample without loop that ends
// leaves its voice idle, and so does a voice fading out once it is silent.
// Does nothing for frames <= 0; never fails. Runs on the thread that renders
// output, between two ticks of the song.
void mixVoices(Mixer& mixer, float* out, int32_t frames);

// The same as mixVoices, but writes every float of `out` whatever it held:
// the floats mixVoices makes in a cleared `out`, without clearing it first
// (the first voice to reach a frame writes it, frames that no voice reaches
// are zero). The same thread as mixVoices.
void writeVoices(Mixer& mixer, float* out, int32_t frames);

// Moves every sounding voice on by `frames` output frames exactly as
// mixVoices would (positions, directions, ramps, voices that end), without
// writing a single frame: how a seek runs through the song at speed.
void advanceVoices(Mixer& mixer, int32_t frames);

} // namespace tundra
