#include "player/replay/tick.h"

#include <algorithm>

#include "player/replay/effects.h"
#include "player/replay/modulators.h"
#include "player/replay/pitch.h"
#include "player/replay/row.h"

namespace tundra {

namespace {

// The vibrato phase runs through -32..31 in 8-bit arithmetic.
void advanceVibrato(Channel* ch) {
    int8_t pos = static_cast<int8_t>(static_cast<uint8_t>(ch->vibratoPos) + ch->vibratoSpeed);
    if (pos > 31) pos = static_cast<int8_t>(pos - 64);
    ch->vibratoPos = pos;
}

// The slides of two nibbles: the high one moves up, the low one down, and
// the high one wins when both are set. The result stays within 0..ceiling
// (or where it was, when above it).
int32_t slideByNibbles(int32_t value, uint8_t param, int32_t ceiling) {
    const int32_t up = param >> 4;
    const int32_t down = param & 0x0F;
    if (up != 0) return std::min(value + up, ceiling);
    if (down != 0) return std::max(value - down, 0);
    return value;
}

// Axy, 5xy, 6xy.
void volumeSlide(Channel* ch) {
    ch->volume = slideByNibbles(ch->volume, ch->volumeSlideMemory, 64);
    ch->updateFlags |= updateVolume;
}

// No channel flag: the gains follow at each channel's next volume update.
void globalVolumeSlide(PlayState& state) {
    state.globalVolume = slideByNibbles(state.globalVolume, state.globalVolumeSlide, 64);
}

void panningSlide(Channel* ch) {
    ch->panning = slideByNibbles(ch->panning, ch->panningSlideMemory, 255);
    ch->updateFlags |= updatePanning;
}

void vibratoTick(Channel* ch) {
    doVibrato(ch);
    advanceVibrato(ch);
}

// 3xx and 5xy: the slide replaces any vibrato of the tick.
void tonePortamentoTick(Channel* ch) {
    ch->periodDelta = 0;
    doTonePortamento(ch);
}

void slidePeriod(Channel* ch, int32_t delta) {
    ch->period = addSaturated(ch->period, delta);
    ch->periodDelta = 0;
    ch->updateFlags |= updateFrequency;
}

void portamentoUp(Channel* ch) {
    slidePeriod(ch, -4 * ch->portaUpMemory);
    if (ch->period < 56) ch->period = 56;
}

void portamentoDown(Channel* ch) {
    slidePeriod(ch, 4 * ch->portaDownMemory); // no upper bound
}

void volumeColumnTick(Channel* ch, uint8_t v) {
    if (volumeColumnSlide(ch, v)) return;
    switch (static_cast<VolumeCommand>(v >> 4)) {
    case VolumeCommand::vibrato:
        ch->vibratoDepth = static_cast<uint8_t>(v & 0x0F);
        vibratoTick(ch);
        break;
    case VolumeCommand::tonePortamento: doTonePortamento(ch); break;
    default: break; // set volume, fine slides, vibrato speed, set panning: first tick only
    }
}

void arpeggio(const Replayer& replayer, Channel* ch, int32_t finetune, uint8_t param) {
    if (param == 0) return;
    int32_t semitones = 0;
    switch (replayer.state.tick % 3) {
    case 1: semitones = param >> 4; break;
    case 2: semitones = param & 0x0F; break;
    default: break; // the note itself; this also cancels a volume-column vibrato
    }
    if (usesLinearTable(replayer.song)) {
        ch->periodDelta = semitones * 64;
    } else {
        // The raised note is not wrapped to 8 bits.
        const int32_t note = ch->realNote;
        ch->periodDelta = noteToPeriod(note + semitones, finetune) - noteToPeriod(note, finetune);
    }
    ch->updateFlags |= updateFrequency;
}

// Rxy: the volume change of each retrigger, by the high nibble.
int32_t retrigVolume(int32_t volume, uint8_t mode) {
    switch (mode) {
    case 1: return volume - 1;
    case 2: return volume - 2;
    case 3: return volume - 4;
    case 4: return volume - 8;
    case 5: return volume - 16;
    case 6: return volume * 2 / 3;
    case 7: return volume >> 1;
    case 9: return volume + 1;
    case 10: return volume + 2;
    case 11: return volume + 4;
    case 12: return volume + 8;
    case 13: return volume + 16;
    case 14: return volume * 3 / 2;
    case 15: return volume * 2;
    default: return volume; // 8: unchanged, still clamped and updated
    }
}

void multiRetrigger(int32_t tick, Channel* ch) {
    if (ch->retrigInterval == 0 || tick % ch->retrigInterval != 0) return;
    if (ch->retrigVolumeMode == 0) {
        ch->updateFlags |= updateTrigger;
        return;
    }
    ch->volume = std::clamp(retrigVolume(ch->volume, ch->retrigVolumeMode), 0, 64);
    ch->updateFlags |= updateVolume | updateTrigger;
}

void retriggerNote(int32_t tick, Channel* ch, int32_t interval) {
    if (interval != 0 && tick % interval == 0)
        ch->updateFlags |= updateFrequency | updateVolume | updateTrigger;
}

void cutNote(int32_t tick, Channel* ch, int32_t cutTick) {
    if (tick != cutTick) return;
    ch->volume = 0;
    ch->updateFlags |= updateVolume;
}

void delayNote(int32_t tick, Channel* ch, const ChannelSound& sound, const PatternCell& cell) {
    if (tick != (cell.param & 0x0F)) {
        // The voice keeps what it had until the delay fires.
        ch->updateFlags &= ~(updateFrequency | updateVolume | updatePanning | updateTrigger);
        return;
    }
    resetChannel(ch, sound.sample);
    ch->period = ch->notePeriod;
    ch->updateFlags |= updateFrequency;
    if (cell.volume != 0) volumeColumn(ch, cell.volume);
    ch->updateFlags |= updateTrigger;
}

void extendedTick(int32_t tick, Channel* ch, const ChannelSound& sound, const PatternCell& cell) {
    const int32_t value = cell.param & 0x0F;
    switch (static_cast<Extended>(cell.param >> 4)) {
    case Extended::retrigger: retriggerNote(tick, ch, value); break;
    case Extended::noteCut: cutNote(tick, ch, value); break;
    case Extended::noteDelay: delayNote(tick, ch, sound, cell); break;
    default: break; // every other extended effect acts on the first tick only
    }
}

void effectTick(Replayer& replayer, Channel* ch, const ChannelSound& sound, const PatternCell& cell) {
    PlayState& state = replayer.state;
    switch (static_cast<Effect>(cell.effect)) {
    case Effect::arpeggio: arpeggio(replayer, ch, finetuneOf(sound), cell.param); break;
    case Effect::portamentoUp: portamentoUp(ch); break;
    case Effect::portamentoDown: portamentoDown(ch); break;
    case Effect::tonePortamento: tonePortamentoTick(ch); break;
    case Effect::vibrato: vibratoTick(ch); break;
    case Effect::tonePortamentoVolumeSlide:
        tonePortamentoTick(ch);
        volumeSlide(ch);
        break;
    case Effect::vibratoVolumeSlide:
        vibratoTick(ch);
        volumeSlide(ch);
        break;
    case Effect::tremolo: doTremolo(ch); break;
    case Effect::volumeSlide: volumeSlide(ch); break;
    case Effect::extended: extendedTick(state.tick, ch, sound, cell); break;
    case Effect::globalVolumeSlide: globalVolumeSlide(state); break;
    case Effect::panningSlide: panningSlide(ch); break;
    case Effect::multiRetrigger: multiRetrigger(state.tick, ch); break;
    case Effect::tremor: doTremor(ch); break;
    default: break; // the others act on the first tick only
    }
}

void processChannelTick(Replayer& replayer, Channel* ch, const PatternCell& cell) {
    const ChannelSound sound = chooseSound(replayer, ch);
    ch->volumeDelta = 0;
    ch->periodDelta = 0;
    ch->updateFlags = 0;
    advanceEnvelopes(ch, sound.instrument);
    volumeColumnTick(ch, cell.volume);
    effectTick(replayer, ch, sound, cell);
    if (replayer.voices == nullptr) return;
    doAutoVibrato(ch, sound.instrument);
    updateVoice(ch, sound.sample, replayer);
}

} // namespace

void processTick(Replayer& replayer) {
    const PatternCell* cells = currentRowCells(replayer);
    for (int32_t c = 0; c < replayer.song->channelCount; ++c)
        processChannelTick(replayer, &replayer.channels[c], cells[c]);
}

} // namespace tundra
