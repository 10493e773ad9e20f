#include "player/replay/pitch.h"

#include <cmath>
#include <cstdlib>

namespace tundra {

namespace {

// Both constants are single-precision values widened to double; the exact
// bits matter, since a truncated frequency can move by one Hz otherwise.
constexpr double twelfth = static_cast<double>(0.083333336f);    // 1/12
constexpr double per768 = static_cast<double>(0.0013020834f);    // 1/768
constexpr double gainScale = static_cast<double>(7.4214768e-9f); // 255 / 2^35, exact

constexpr int64_t minFrequency = 100;

int32_t amigaPeriod(int32_t note) {
    const double exponent = static_cast<double>(132 - note) * twelfth;
    const double period = 13.375 * std::pow(2.0, exponent);
    // Only notes far below the table could exceed this; keep the conversion defined.
    if (period >= 2147483647.0) return 2147483647;
    return static_cast<int32_t>(period);
}

int64_t frequencyOf(const Channel* channel, const Song* song, int32_t rate) {
    // The highest frequency a voice may take: a step of 255 frames per output
    // frame, safely below what the mixer's boundary count covers.
    const int64_t maxFrequency = 255 * static_cast<int64_t>(rate);
    int64_t f;
    if (usesLinearTable(song)) {
        const int64_t semis = 4608 - static_cast<int64_t>(channel->period) + channel->periodDelta;
        double hz = 8363.0 * std::pow(2.0, static_cast<double>(semis) * per768);
        // Clamp before truncating so the conversion is always in range.
        if (hz > static_cast<double>(maxFrequency)) hz = static_cast<double>(maxFrequency);
        f = static_cast<int64_t>(hz);
    } else {
        const int64_t amiga = static_cast<int64_t>(channel->period) + channel->periodDelta;
        f = 14317056 / amiga; // a negative sum gives a negative frequency
    }
    if (f < minFrequency) f = minFrequency;
    if (f > maxFrequency) f = maxFrequency;
    return f;
}

void setGains(Voice* v) {
    v->gainLeft = v->volume * (255 - v->panning) / 255;
    v->gainRight = v->volume * v->panning / 255;
}

void startNote(Channel* channel, const Sample* sample, Voice* voices) {
    Voice* v = channel->voice;
    if (v->sample != nullptr) {
        // The old note is still sounding: its copy on the partner voice takes
        // over the channel, and the old voice fades out as a ghost.
        const int32_t partnerIndex = v->index < 32 ? v->index + 32 : v->index - 32;
        Voice* partner = &voices[partnerIndex];
        *partner = *v;
        partner->index = partnerIndex;
        v->volume = 0;
        v->gainLeft = 0;
        v->gainRight = 0;
        v->fadingOut = true;
        channel->voice = partner;
        v = partner;
    }
    v->fadingOut = false;
    v->sample = sample;
    const uint64_t loopEnd = static_cast<uint64_t>(sample->loopStart) + sample->loopLength;
    const uint32_t offset = channel->startOffset < loopEnd ? channel->startOffset : 0;
    channel->startOffset = 0;
    v->position.integer = static_cast<int32_t>(offset);
    v->position.fraction = 0;
    v->direction = directionForward;
    restartVoiceRamp(*v);
}

void setVoiceVolume(const Channel* channel, Voice* v, int32_t globalVolume) {
    const double product = static_cast<double>(channel->volume + channel->volumeDelta) *
                           static_cast<double>(channel->volumeEnvelope.value) *
                           static_cast<double>(channel->fadeoutVolume) * static_cast<double>(globalVolume);
    v->volume = static_cast<int32_t>(product * gainScale);
    setGains(v);
}

void setVoicePanning(const Channel* channel, Voice* v) {
    // The envelope moves the panning only as far as there is room to
    // either side: not at all at the extremes, 4 units a step at centre.
    const int32_t room = (128 - std::abs(channel->panning - 128)) / 32;
    int32_t p = channel->panning + room * (channel->panningEnvelope.value - 32);
    if (p < 0) p = 0;
    if (p > 255) p = 255;
    v->panning = p;
    setGains(v);
}

// The step of the channel's frequency times the pitch factor, rounded
// down; at unitFactor exactly the plain step (below 2^40, so the product
// stays below 2^58). Held to the 255 frames that frequencyOf allows.
uint64_t scaledStep(uint64_t step, int32_t pitchFactor) {
    constexpr uint64_t maxStep = uint64_t{255} << 32;
    const uint64_t scaled = step * static_cast<uint64_t>(pitchFactor) / unitFactor;
    return scaled < maxStep ? scaled : maxStep;
}

void setVoiceStep(Channel* channel, Voice* v, const Song* song, int32_t rate, int32_t pitchFactor) {
    const bool linear = usesLinearTable(song);
    if (channel->period != channel->stepPeriod || channel->periodDelta != channel->stepPeriodDelta ||
        rate != channel->stepRate || linear != channel->stepLinear ||
        pitchFactor != channel->stepPitchFactor) {
        const uint64_t f = static_cast<uint64_t>(frequencyOf(channel, song, rate));
        channel->cachedStep = scaledStep((f << 32) / static_cast<uint64_t>(rate), pitchFactor);
        channel->stepPeriod = channel->period;
        channel->stepPeriodDelta = channel->periodDelta;
        channel->stepRate = rate;
        channel->stepLinear = linear;
        channel->stepPitchFactor = pitchFactor;
    }
    const uint64_t step = channel->cachedStep;
    v->step.integer = static_cast<int32_t>(step >> 32);
    v->step.fraction = static_cast<uint32_t>(step);
}

void rewindVoice(Channel* channel, Voice* v) {
    v->position.integer = 0;
    v->position.fraction = 0;
    v->wrapped = false;
    channel->startOffset = 0;
    // A voice caught moving backward in a ping-pong loop would otherwise
    // walk back from frame 0 out of its sample.
    v->direction = directionForward;
}

} // namespace

int32_t noteToPeriod(int32_t note, int32_t finetune) {
    const int64_t c = amigaPeriod(note);
    // Finetune scales with the interval to the neighbouring note on its side;
    // note 0 has no lower neighbour and scales a negative finetune with the
    // interval above it.
    if (finetune >= 0 || note == 0) {
        const int64_t d = amigaPeriod(note + 1);
        return static_cast<int32_t>(c + ((c - d) * finetune) / -128);
    }
    const int64_t d = amigaPeriod(note - 1);
    return static_cast<int32_t>(c + ((c - d) * -static_cast<int64_t>(finetune)) / -128);
}

void updateVoice(Channel* channel, const Sample* sample, const Replayer& replayer) {
    if (sample == nullptr) sample = &emptySample;
    if (static_cast<int64_t>(channel->period) + channel->periodDelta == 0)
        channel->updateFlags &= static_cast<uint8_t>(~updateFrequency);

    const uint8_t flags = channel->updateFlags;
    if (flags & updateTrigger) startNote(channel, sample, replayer.voices);
    Voice* v = channel->voice;
    if (flags & updateVolume) setVoiceVolume(channel, v, replayer.state.globalVolume);
    if (flags & updatePanning) setVoicePanning(channel, v);
    if (flags & updateFrequency)
        setVoiceStep(channel, v, replayer.song, replayer.outputRate, replayer.pitchFactor);
    if (flags & updateRewind) rewindVoice(channel, v);
}

} // namespace tundra
