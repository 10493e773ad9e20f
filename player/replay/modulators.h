// Tone portamento, vibrato, auto-vibrato, tremolo, tremor and envelopes.
#pragma once

#include <cstdint>

#include "player/loader/song.h"
#include "player/replay/channel.h"

namespace tundra {

void doTonePortamento(Channel* channel);
void doVibrato(Channel* channel); // reads the phase; the caller advances it
// A vibrato type above 3 adds nothing; phase, sweep and flag still advance.
void doAutoVibrato(Channel* channel, const Instrument* instrument);
void doTremolo(Channel* channel); // advances its own phase
void doTremor(Channel* channel);
// Steps one envelope one tick; a key-off releases its sustain point.
void stepEnvelope(EnvelopeState& state, const Envelope& shape, bool keyOff);
// Moves an envelope to `tick` as if it had run there (Lxx); past its last
// point it is done.
void setEnvelopeTick(EnvelopeState& state, const Envelope& shape, int32_t tick);
// A channel's envelopes and fade-out for one tick, the row's first included:
// each envelope that is on steps until done, and after a key-off the fade-out
// falls (without a volume envelope, the key-off silences at once). Raises
// updateVolume and updatePanning for what moved.
void advanceEnvelopes(Channel* channel, const Instrument* instrument);

} // namespace tundra
