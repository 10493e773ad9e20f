// The replay state of one song channel.
#pragma once

#include <cstdint>

#include "player/loader/song.h"
#include "player/mixer/mixer.h"
#include "player/replay/effects.h"

namespace tundra {

// Bits of Channel::updateFlags: what the voice update passes on at the end
// of the tick.
inline constexpr uint8_t updateFrequency = 0x01;
inline constexpr uint8_t updateVolume = 0x02;
inline constexpr uint8_t updatePanning = 0x04;
inline constexpr uint8_t updateTrigger = 0x08;
inline constexpr uint8_t updateRewind = 0x20;

// Where a channel is on one of its instrument's envelopes.
struct EnvelopeState {
    int32_t tick;  // ticks on the envelope's time axis
    int32_t point; // the next point to reach, 0..pointCount - 1
    int32_t fixed; // the value, 16.16
    int32_t value; // 0..64: fixed's integer part, or a point's value once reached
    int32_t step;  // added to fixed each tick on the way to the next point, 16.16
    bool done;     // the last point is reached: the value holds
};

struct Channel {
    uint8_t keyNote;               // last pattern note - 1, indexes the instrument's noteMap (0..95)
    uint8_t updateFlags;           // update* bits: pending changes for the voice update
    Voice* voice;                  // voice c or c + 32; never null during playback
    int32_t period;                // unmodulated; smaller is higher; linear: 7680 - 64*note - finetune/2
    int32_t volume;                // 0..64 (Cxx and a sample's stored default may set up to 255)
    int32_t panning;               // 0 left, 128 centre, 255 right (volume-column slides do not clamp)
    int32_t volumeDelta;           // this tick's tremolo / tremor offset, -64..64
    int32_t periodDelta;           // this tick's vibrato / arpeggio / auto-vibrato offset, period units
    EnvelopeState volumeEnvelope;  // 64 (full) while the instrument has none
    EnvelopeState panningEnvelope; // 32 (centre) while the instrument has none
    int32_t fadeoutVolume;         // 65536 full .. 0 silent
    int32_t autoVibratoPos;        // 0..255, 256 a cycle
    int32_t autoVibratoSweep;      // ticks so far, up to the instrument's sweep
    bool keyOff;                   // the note is released: sustain ends, the fade-out runs
    uint8_t instrumentIndex;       // last cell instrument - 1, 0..254 (may lie past the song's instruments)
    uint8_t realNote;              // pattern note + relativeNote - 1, in 8 bits
    int32_t notePeriod;            // period of the last note given
    Effect lastEffect;             // the effect of the last row
    uint32_t sampleOffsetMemory;   // 9xx: units of 256 frames, 0..255
    uint32_t startOffset;          // frame the next note start begins at (9xx); the voice update consumes it
    uint8_t portaDownMemory;       // 2xx: period moves 4 x this per tick
    uint8_t portaUpMemory;         // 1xx: period moves 4 x this per tick
    uint8_t extraFinePortaDownMemory; // X2y: period units, 0..15
    uint8_t extraFinePortaUpMemory;   // X1y: period units, 0..15
    uint8_t volumeSlideMemory;        // Axy, shared by 5xy and 6xy: up x or down y a tick
    uint8_t panningSlideMemory;       // Pxy: right x or left y a tick
    uint8_t retrigVolumeMode;         // Rxy high nibble, 0..15
    uint8_t retrigInterval;           // Rxy low nibble, ticks 0..15 (0: none)
    int32_t portaTarget;              // period the tone portamento slides to
    uint8_t portaSpeed;               // period moves 4 x portaSpeed per tick
    int8_t vibratoPos;                // -32..31, 64 a cycle
    uint8_t vibratoSpeed;             // phase step per tick, 0..15
    uint8_t vibratoDepth;             // 0..15
    int8_t tremoloPos;                // -32..31, 64 a cycle
    uint8_t tremoloSpeed;             // phase step per tick, 0..15
    uint8_t tremoloDepth;             // 0..15
    uint8_t tremorCounter;            // ticks into the tremor's on + off cycle
    uint8_t tremorOn;                 // ticks, hi + 1 (1..16)
    uint8_t tremorOff;                // ticks, lo + 1 (1..16)
    int32_t loopRow;                  // E60: the row a pattern loop goes back to
    int32_t loopCount;                // E6y: repeats left, 0 = no loop running
    uint8_t waveControl;              // bits 0-1 vibrato wave, 4-5 tremolo wave; nibble >= 4 keeps phase
    uint8_t fineVolumeSlideMemory;    // EAy and EBy, 0..15
    uint8_t finePortaUpMemory;        // E1y: period moves 4 x this, 0..15
    uint8_t finePortaDownMemory;      // E2y: period moves 4 x this, 0..15
    // The last voice step worked out, and what it was worked out from. The
    // auto-vibrato asks for a step on every tick, mostly for the one of the
    // tick before, and each costs a pow and a 64-bit division.
    int32_t stepPeriod;      // period; with stepPeriodDelta both 0 = none (a sum of 0 sets no step)
    int32_t stepPeriodDelta; // periodDelta
    int32_t stepRate;        // output frames per second
    bool stepLinear;         // the song's linear frequency table
    int32_t stepPitchFactor; // Replayer::pitchFactor
    uint64_t cachedStep;     // frames per output frame, 32.32
};

// Adds without leaving the int32 range. The period and panning slides that
// have no bound of their own would otherwise overflow after hours of sliding
// one way; within a song's range the result is the plain sum.
inline int32_t addSaturated(int32_t value, int32_t delta) {
    const int64_t sum = static_cast<int64_t>(value) + delta;
    if (sum > INT32_MAX) return INT32_MAX;
    if (sum < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(sum);
}

inline constexpr int channelCapacity = 32;

// Resets volume, panning, envelopes, fade-out and phases from the sample a
// cell (or a fired note delay) names.
void resetChannel(Channel* channel, const Sample* sample);

} // namespace tundra
