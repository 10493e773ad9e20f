#include "player/replay/channel.h"

namespace tundra {

namespace {

// The fixed value is left alone: the envelope step loads it from the first
// point once the envelope's time reaches it.
void restartEnvelope(EnvelopeState& envelope, int32_t value) {
    envelope.value = value;
    envelope.point = 0;
    envelope.tick = 0;
    envelope.step = 0;
    envelope.done = false;
}

} // namespace

void resetChannel(Channel* channel, const Sample* sample) {
    if (sample == nullptr) sample = &emptySample;
    channel->volume = sample->volume;
    channel->panning = sample->panning;

    restartEnvelope(channel->volumeEnvelope, 64);
    restartEnvelope(channel->panningEnvelope, 32);
    channel->keyOff = false;
    channel->fadeoutVolume = 0x10000;

    channel->autoVibratoSweep = 0;
    channel->autoVibratoPos = 0;

    // A waveform nibble of 4 or more asks the phase to run on across notes.
    if ((channel->waveControl & 0x0F) < 4) channel->vibratoPos = 0;
    if ((channel->waveControl & 0xF0) < 0x40) channel->tremoloPos = 0;

    channel->updateFlags |= updateVolume | updatePanning;
    channel->tremorCounter = 0;
}

} // namespace tundra
