// Tone portamento, vibrato, auto-vibrato, tremolo, tremor and envelopes.
#pragma once

#include <cstdint>

#include "player/loader/song.h"
#include "player/replay/channel.h"

namespace tundra {

// One envelope: the instrument's shape and the channel's six state fields.
struct Envelope {
    const EnvelopePoint* points; // 20 stored points
    uint8_t pointCount;
    uint8_t sustain;
    uint8_t loopStart;
    uint8_t loopEnd;
    uint8_t type; // bit 0 on, bit 1 sustain, bit 2 loop
    int32_t* tick;
    int32_t* point;
    int32_t* fixed;
    int32_t* value;
    int32_t* step;
    bool* done;
};

Envelope volumeEnvelopeOf(Channel* channel, const Instrument* instrument);
Envelope panningEnvelopeOf(Channel* channel, const Instrument* instrument);

void doTonePortamento(Channel* channel);
void doVibrato(Channel* channel); // reads the phase; the caller advances it
// A vibrato type above 3 adds nothing; phase, sweep and flag still advance.
void doAutoVibrato(Channel* channel, const Instrument* instrument);
void doTremolo(Channel* channel); // advances its own phase
void doTremor(Channel* channel);
// Steps one envelope one tick; raises flagBit (updateVolume or updatePanning).
// Reads only the 20 stored points: a larger point count counts as 20, and a
// loop start at or past the point count is ignored.
void stepEnvelope(Channel* channel, const Envelope& envelope, uint8_t flagBit);

} // namespace tundra
