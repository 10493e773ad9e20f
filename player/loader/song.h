// The in-memory form of one loaded song. Read-only once loaded: the
// playback state lives in the replayer of the context that plays it
// (player/replay/replayer.h).
//
// What the loader guarantees of every song it returns, so that the replayer
// and the mixer trust it and check none of it again (playback asserts it at
// its start in builds with assertions, see keepsLoaderGuarantees):
// - 1..32 channels; songLength 1..256; restartPosition 0..songLength - 1;
//   defaultBpm >= 1; initialGlobalVolume 64.
// - Every order position below songLength names a pattern that exists
//   (patternCount >= usedPatternCount); every pattern has 1..256 rows and
//   rowCount x channelCount cells (a pattern the file lacks or stores
//   without rows plays as 64 empty rows).
// - Cell notes are 0, 1..96 or 255 (key off); instruments 0 up to the
//   larger of 128 and instrumentCount. Effect, parameter and volume bytes
//   are as stored: any value.
// - 0..255 instruments (a table when there are any), 0..16 samples each;
//   no sample slot is null: the slots from sampleCount on hold emptySample.
//   noteMap entries are as stored, so 16 or more remains possible.
// - Envelopes: at most 12 points, positions never falling, values 0..64;
//   with fewer than 2 points the type is 0; the sustain and loop indices are
//   below the point count whenever their bit is set.
// - Samples: 16-bit frames with sampleRoomFrames of zero room before and
//   after; the loop lies inside the sample (loopStart + loopLength <=
//   length, loopLength 0 only for an empty sample), and the frame after the
//   loop end is the guard frame the loop mode needs.
// What it leaves as stored, so the replayer still checks: noteMap entries,
// default speed (0 or less: every tick starts a row), auto-vibrato types
// above 3, and every effect parameter.
#pragma once

#include <cstdint>

#include "player/player.h"

namespace tundra {

struct PatternCell {
    uint8_t note;       // 0 none; 1..96 semitones of octaves 0..7; 255 key off
    uint8_t instrument; // 0 none; 1..255 instrument number (above 128 only in songs that hold more)
    uint8_t volume;     // volume-column byte 0..255 as stored (see effects.h)
    uint8_t effect;     // an Effect (player/replay/effects.h) as stored; unknown numbers do nothing
    uint8_t param;      // effect parameter 0..255 as stored
};
static_assert(sizeof(PatternCell) == 5);

struct Pattern {
    int32_t rowCount;   // 1..256 after loading
    PatternCell* cells; // rowCount x channelCount, row by row
};

struct EnvelopePoint {
    uint16_t position; // tick at which the point lies, 0..65535
    uint16_t value;    // 0..64
};

// Frames of zero room the loader keeps before a sample's first frame and
// after its last: interpolation and the mixer's wide loads may read there.
inline constexpr uint32_t sampleRoomFrames = 8;

// Sample::loopMode.
inline constexpr uint8_t loopNone = 1;     // play to the end and stop
inline constexpr uint8_t loopForward = 2;  // from the loop end back to the loop start
inline constexpr uint8_t loopPingPong = 4; // back and forth between loop start and end

struct Sample {
    int16_t* data;   // length frames, sampleRoomFrames of zero room before and after; null when length is 0
    uint32_t length; // frames
    uint32_t loopStart;  // frames
    uint32_t loopLength; // frames; never 0 after loading (no loop: 0 and length)
    uint8_t volume;      // default volume 0..64 (as stored: up to 255)
    int8_t finetune;     // -128..127, 1/128 of a semitone
    int32_t panning;     // default panning 0..255
    uint8_t bits;        // 8 or 16 in the file; 16 once data is loaded
    uint8_t loopMode;    // loopNone, loopForward or loopPingPong (0 in emptySample: no loop)
    int8_t relativeNote; // semitones added to the pattern note, -128..127
    char name[23];       // as stored, without trailing spaces
    uint8_t storedBits;  // 8 or 16: the sample's resolution in the file
};

// The most instruments a song holds: the most a pattern cell can name.
inline constexpr int32_t maxSongInstruments = 255;

// Envelope points an instrument stores; an XM file fills at most 12.
inline constexpr int storedEnvelopePoints = 20;

// Envelope::type bits.
inline constexpr uint8_t envelopeOn = 0x01;
inline constexpr uint8_t envelopeSustain = 0x02; // holds at the sustain point until key off
inline constexpr uint8_t envelopeLoop = 0x04;    // from the loop end back to the loop start

// One of an instrument's envelopes: a value over ticks, straight between points.
struct Envelope {
    EnvelopePoint points[storedEnvelopePoints]; // pointCount in use, positions never falling; the rest zero
    uint8_t pointCount;                         // 0..12 after loading
    uint8_t sustain;                            // point index, below pointCount when envelopeSustain is set
    uint8_t loopStart;                          // point index, below pointCount when envelopeLoop is set
    uint8_t loopEnd;                            // point index, below pointCount when envelopeLoop is set
    uint8_t type; // envelopeOn, envelopeSustain, envelopeLoop bits; 0 with fewer than 2 points
};

struct Instrument {
    int32_t sampleCount;       // samples the instrument owns, 0..16
    const Sample* samples[16]; // slots from sampleCount on point at emptySample
    uint8_t noteMap[96];       // slot per note - 1, as stored 0..255; 16 or more selects emptySample
    Envelope volumeEnvelope;   // values 0..64, full volume at 64
    Envelope panningEnvelope;  // values 0..64, 32 the centre
    uint8_t vibratoType;       // auto-vibrato waveform 0..3 (others add nothing)
    uint8_t vibratoSweep;      // ticks to full depth, 0..255 (0: full at once)
    uint8_t vibratoDepth;      // 0..255; depth x waveform (-64..64) / 64 period units
    uint8_t vibratoRate;       // phase step per tick, 0..255; 256 a cycle
    uint16_t fadeout; // taken from the 65536 of full volume per tick after key off; twice the file's value
    char name[23];    // as stored, without trailing spaces
};

// Song::flags: bit 0 set selects the linear frequency table, clear the
// Amiga period table.
inline constexpr uint16_t linearFrequencyTable = 0x0001;

} // namespace tundra

// Global, as the public header names it.
struct Song {
    tundra::Pattern* patterns;       // patternCount records, by pattern number
    tundra::Instrument* instruments; // instrumentCount records, by instrument number - 1
    int16_t songLength;              // order positions in use, 1..256 after loading
    int16_t restartPosition;         // 0..songLength - 1 after loading
    int16_t channelCount;            // 1..32 after loading
    int32_t usedPatternCount;        // 1 + highest pattern number among the first songLength orders
    int32_t patternCount;            // max(stored pattern count, usedPatternCount)
    int16_t instrumentCount;         // 0..255 after loading (a cell names at most 255)
    uint16_t flags;                  // linearFrequencyTable, or clear for Amiga periods; other bits unused
    int16_t defaultSpeed;            // ticks per row at play start, as stored (0 or less: a row every tick)
    int16_t defaultBpm;              // beats per minute at play start, 1.. after loading
    uint8_t orders[256];             // pattern number per order position; the first songLength are played
    uint8_t initialGlobalVolume;     // global volume at play start: 64 (full)
    char name[21];                   // the module's name, without trailing spaces
    char trackerName[21];            // the tracker that saved it, without trailing spaces
    int32_t format;                  // TUNDRA_FORMAT_XM or TUNDRA_FORMAT_MOD: what the file held
    char formatName[32];             // "XM 1.04", "MOD M.K.", ...: the layout read
    int64_t missingBytes;            // bytes the file lacked at its end; 0 when read whole
    char warning[160];               // what that left empty, as one line; "" when read whole
};

namespace tundra {

inline bool usesLinearTable(const Song* song) {
    return (song->flags & linearFrequencyTable) != 0;
}

// The highest instrument number a cell keeps in a song of `instrumentCount`
// instruments: 128, as the format had it, or more in songs that hold more;
// a higher number is read as none.
inline int32_t cellInstrumentLimit(int32_t instrumentCount) {
    return instrumentCount > 128 ? instrumentCount : 128;
}

// Shared all-zero stand-ins for a missing sample or instrument; never released.
extern const Sample emptySample;
extern const Instrument emptyInstrument;

// True when the song holds everything the loader guarantees (see the top
// of this file); a check for assertions, reading the whole song.
bool keepsLoaderGuarantees(const Song& song);

// Releases the song and everything it owns; also a half-built one.
void songRelease(Song* song);

} // namespace tundra
