#include "player/replay/channel.h"

namespace tundra {

void resetChannel(Channel* channel, const Sample* sample) {
    if (sample == nullptr) sample = &emptySample;
    channel->volume = sample->volume;
    channel->panning = sample->panning;

    channel->volEnvValue = 64;
    channel->volEnvPoint = 0;
    channel->volEnvTick = 0;
    channel->volEnvStep = 0;
    channel->panEnvValue = 32;
    channel->panEnvPoint = 0;
    channel->panEnvTick = 0;
    channel->panEnvStep = 0;
    // The fixed values are left alone: the envelope step loads them from the
    // first point once the envelope's time reaches it.

    channel->keyOff = false;
    channel->fadeoutVolume = 0x10000;
    channel->volEnvDone = false;
    channel->panEnvDone = false;

    channel->autoVibratoSweep = 0;
    channel->autoVibratoPos = 0;

    // A waveform nibble of 4 or more asks the phase to run on across notes.
    if ((channel->waveControl & 0x0F) < 4) channel->vibratoPos = 0;
    if ((channel->waveControl & 0xF0) < 0x40) channel->tremoloPos = 0;

    channel->updateFlags |= updateVolume | updatePanning;
    channel->tremorCounter = 0;
}

} // namespace tundra
