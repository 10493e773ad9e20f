#include "player/replay/modulators.h"

#include <algorithm>
#include <cmath>

namespace tundra {

namespace {

// Waveform constants: the argument of the vibrato sine is in double
// precision; the auto-vibrato one is a single-precision value widened.
constexpr double sinePhaseScale = 0.049087375;                         // ~ 2*pi / 128
constexpr double autoVibratoScale = static_cast<double>(0.024543688f); // ~ 2*pi / 256

// |sin| of a 64-step phase scaled to 0..255 (the peak truncates to 255).
int32_t sineAmplitude(int32_t phase) {
    return static_cast<int32_t>(std::fabs(std::sin(2.0 * phase * sinePhaseScale) * 256.0));
}

// Rising ramp over the positive half-cycle, falling over the negative one.
int32_t rampAmplitude(int32_t phase) {
    const int32_t r = (phase * 8) & 0xFF; // the mathematical mod 256, also for phase < 0
    return phase >= 0 ? r : 255 - r;
}

int32_t autoVibratoValue(uint8_t type, int32_t q) {
    switch (type) {
    case 0: return static_cast<int32_t>(std::sin(static_cast<double>(q) * autoVibratoScale) * 64.0);
    case 1: return q < 128 ? 64 : -64;
    case 2: return (128 - ((q + 128) & 0xFF)) >> 1;
    case 3: return (128 - ((384 - q) & 0xFF)) >> 1;
    default: return 0; // not defined by the format: adds nothing
    }
}

// Wrapping add for counters and 16.16 values that bad data could drive past
// the int32 range; well-formed envelopes never get near it.
int32_t wrappingAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Enters the segment from point `from` to the next: the value starts at the
// point's and moves by the segment's 16.16 step each tick.
void enterSegment(EnvelopeState& state, const EnvelopePoint* points, int32_t from) {
    const EnvelopePoint& a = points[from];
    const EnvelopePoint& b = points[from + 1];
    const int64_t span = static_cast<int64_t>(b.position) - a.position;
    const int64_t rise = (static_cast<int64_t>(b.value) - a.value) * 65536;
    state.step = span == 0 ? 0 : static_cast<int32_t>(rise / span);
    state.fixed = static_cast<int32_t>(static_cast<uint32_t>(a.value) << 16);
    state.point = from + 1;
}

} // namespace

void doTonePortamento(Channel* channel) {
    const int32_t move = 4 * channel->portaSpeed;
    if (channel->period < channel->portaTarget) {
        channel->period += move;
        if (channel->period > channel->portaTarget) channel->period = channel->portaTarget;
    } else if (channel->period > channel->portaTarget) {
        channel->period -= move;
        if (channel->period < channel->portaTarget) channel->period = channel->portaTarget;
    }
    channel->updateFlags |= updateFrequency;
}

void doVibrato(Channel* channel) {
    const int32_t p = channel->vibratoPos;
    int32_t a;
    switch (channel->waveControl & 3) {
    case 0: a = sineAmplitude(p); break;
    case 1: a = rampAmplitude(p); break;
    default: a = 255; break; // square, also for waveform 3
    }
    const int32_t m = ((a * channel->vibratoDepth) >> 5) & ~3;
    channel->periodDelta = p >= 0 ? -m : m;
    channel->updateFlags |= updateFrequency;
}

void doAutoVibrato(Channel* channel, const Instrument* instrument) {
    if (instrument == nullptr) instrument = &emptyInstrument;
    // Without depth the wave adds nothing, and its sine need not be taken.
    const int32_t a = instrument->vibratoDepth != 0
                          ? autoVibratoValue(instrument->vibratoType, channel->autoVibratoPos)
                          : 0;
    int32_t e = instrument->vibratoDepth * a;
    if (instrument->vibratoSweep != 0) e = (channel->autoVibratoSweep * e) / instrument->vibratoSweep;
    channel->periodDelta += e >> 6;

    channel->autoVibratoSweep += 1;
    if (channel->autoVibratoSweep > instrument->vibratoSweep)
        channel->autoVibratoSweep = instrument->vibratoSweep;
    channel->autoVibratoPos += instrument->vibratoRate;
    if (channel->autoVibratoPos > 255) channel->autoVibratoPos -= 256;
    channel->updateFlags |= updateFrequency;
}

void doTremolo(Channel* channel) {
    const int32_t p = channel->tremoloPos;
    int32_t a;
    switch ((channel->waveControl >> 4) & 3) {
    case 1: a = rampAmplitude(p); break;
    case 2: a = 255; break;
    default: a = sineAmplitude(p); break; // waveform 3 is the sine again here
    }
    int32_t d = (a * channel->tremoloDepth) >> 6;
    if (p >= 0) {
        channel->volumeDelta = channel->volume + d > 64 ? 64 - channel->volume : d;
    } else {
        if (channel->volume - d < 0) d = channel->volume;
        channel->volumeDelta = -d;
    }
    int32_t next = channel->tremoloPos + channel->tremoloSpeed;
    if (next > 31) next -= 64;
    channel->tremoloPos = static_cast<int8_t>(next);
    channel->updateFlags |= updateVolume;
}

void doTremor(Channel* channel) {
    if (channel->tremorCounter >= channel->tremorOn) channel->volumeDelta = -channel->volume;
    channel->tremorCounter += 1;
    if (channel->tremorCounter >= channel->tremorOn + channel->tremorOff) channel->tremorCounter = 0;
    channel->updateFlags |= updateVolume;
}

void stepEnvelope(EnvelopeState& state, const Envelope& shape, bool keyOff) {
    const EnvelopePoint* points = shape.points;
    if (state.point < 0 || state.point >= shape.pointCount) {
        state.value = state.fixed >> 16;
        state.tick = wrappingAdd(state.tick, 1);
        return;
    }
    if (state.tick != points[state.point].position) {
        state.fixed = wrappingAdd(state.fixed, state.step);
        state.value = state.fixed >> 16;
        state.tick = wrappingAdd(state.tick, 1);
        return;
    }
    // The loop jump comes before the end and sustain tests.
    if ((shape.type & envelopeLoop) && state.point == shape.loopEnd) {
        state.point = shape.loopStart;
        state.tick = points[state.point].position;
    }
    if (state.point == shape.pointCount - 1) {
        state.value = points[state.point].value;
        state.done = true;
        return;
    }
    if ((shape.type & envelopeSustain) && state.point == shape.sustain && !keyOff) {
        state.value = points[state.point].value;
        return;
    }
    enterSegment(state, points, state.point);
    state.value = state.fixed >> 16;
    state.tick = wrappingAdd(state.tick, 1);
}

void setEnvelopeTick(EnvelopeState& state, const Envelope& shape, int32_t tick) {
    const EnvelopePoint* points = shape.points;
    const int32_t count = shape.pointCount;
    // The search may look one point past the points in use: at most 12 are,
    // and the stored ones after them are zero.
    int32_t j = 0;
    while (j < count && tick > points[j + 1].position)
        ++j;
    state.point = j;
    if (j >= count - 1) {
        state.value = points[count - 1].value;
        state.done = true;
        return;
    }
    state.done = false;
    state.tick = tick;
    enterSegment(state, points, j);
    state.fixed = static_cast<int32_t>(state.fixed + (tick - int64_t{points[j].position}) * state.step);
    state.value = state.fixed >> 16;
}

void advanceEnvelopes(Channel* channel, const Instrument* instrument) {
    if (instrument->volumeEnvelope.type & envelopeOn) {
        if (!channel->volumeEnvelope.done) {
            stepEnvelope(channel->volumeEnvelope, instrument->volumeEnvelope, channel->keyOff);
            channel->updateFlags |= updateVolume;
        }
    } else if (channel->keyOff) {
        channel->volumeEnvelope.value = 0;
    }
    if ((instrument->panningEnvelope.type & envelopeOn) && !channel->panningEnvelope.done) {
        stepEnvelope(channel->panningEnvelope, instrument->panningEnvelope, channel->keyOff);
        channel->updateFlags |= updatePanning;
    }
    if (channel->keyOff) {
        channel->fadeoutVolume = std::max(channel->fadeoutVolume - instrument->fadeout, 0);
        channel->updateFlags |= updateVolume;
    }
}

} // namespace tundra
