#include "player/replay/modulators.h"

Envelope volumeEnvelopeOf(Channel*, const Instrument*) { return {}; }
Envelope panningEnvelopeOf(Channel*, const Instrument*) { return {}; }
void doTonePortamento(Channel*) {}
void doVibrato(Channel*) {}
void doAutoVibrato(Channel*, const Instrument*) {}
void doTremolo(Channel*) {}
void doTremor(Channel*) {}
void stepEnvelope(Channel*, const Envelope&, uint8_t) {}
