#include "player/replay/row.h"

#include <algorithm>

#include "player/replay/effects.h"
#include "player/replay/modulators.h"
#include "player/replay/pitch.h"

namespace tundra {

namespace {

constexpr uint8_t keyOffNote = 255;

// What one row's effects share while its channels are processed in order.
struct RowContext {
    Replayer& replayer;
    bool positionJumped; // a Bxx earlier in the row keeps its order over a later Dxx
};

// Saved before the row touches the channel, so a note delay (ED) can hand
// the old note's values back for the ticks before it fires.
struct DelaySave {
    int32_t period;
    int32_t volume;
    int32_t panning;
};

bool isNote(uint8_t note) {
    return note >= 1 && note <= 254;
}

// Lxx acts on the volume envelope only, and only while it is on.
void setEnvelopePosition(Channel* ch, const Instrument& instrument, uint8_t tick) {
    if (instrument.volumeEnvelope.type & envelopeOn)
        setEnvelopeTick(ch->volumeEnvelope, instrument.volumeEnvelope, tick);
}

// Effect parameters of 0 keep what the last non-zero one left.
template <typename Memory> void remember(Memory& memory, uint8_t param) {
    if (param != 0) memory = param;
}

// A speed and depth in the high and low nibble; a nibble of 0 keeps its value.
void rememberNibbles(uint8_t& high, uint8_t& low, uint8_t param) {
    remember(high, static_cast<uint8_t>(param >> 4));
    remember(low, static_cast<uint8_t>(param & 0x0F));
}

// E1x, E2x, X1x, X2x: one move of the period by `periodPerUnit` x the value.
void finePortamento(Channel* ch, uint8_t& memory, uint8_t value, int32_t periodPerUnit) {
    remember(memory, value);
    ch->period = addSaturated(ch->period, periodPerUnit * memory);
}

// 3xx, 5xy: the cell's note becomes the target, and it does not start.
void aimTonePortamento(Channel* ch) {
    ch->portaTarget = ch->notePeriod;
    ch->updateFlags &= ~(updateFrequency | updateTrigger);
}

void setVolume(Channel* ch, int32_t volume) {
    ch->volume = volume; // not clamped: C50 leaves 80
    ch->updateFlags |= updateVolume;
}

void setPanning(Channel* ch, int32_t panning) {
    ch->panning = panning;
    ch->updateFlags |= updatePanning;
}

void volumeUp(Channel* ch, int32_t amount) {
    ch->volume = std::min(ch->volume + amount, 64);
    ch->updateFlags |= updateVolume;
}

void volumeDown(Channel* ch, int32_t amount) {
    ch->volume = std::max(ch->volume - amount, 0);
    ch->updateFlags |= updateVolume;
}

void sampleOffset(Channel* ch, const Sample& sample, uint8_t param) {
    remember(ch->sampleOffsetMemory, param);
    const uint32_t offset = ch->sampleOffsetMemory * 256u;
    if (offset < sample.loopStart + sample.loopLength) {
        ch->startOffset = offset;
    } else {
        // Past the sample's end: the note does not start again, the voice
        // goes back to frame 0.
        ch->updateFlags &= ~updateTrigger;
        ch->updateFlags |= updateRewind;
    }
}

void positionJump(RowContext& row, uint8_t param) {
    PlayState& state = row.replayer.state;
    state.nextRow = 0;
    state.nextOrder = param >= row.replayer.song->songLength ? 0 : param;
    row.positionJumped = true;
}

void patternBreak(RowContext& row, uint8_t param) {
    PlayState& state = row.replayer.state;
    const int32_t breakRow = (param >> 4) * 10 + (param & 0x0F); // a low nibble above 9 counts as is
    state.nextRow = breakRow > 63 ? 0 : breakRow;
    if (!row.positionJumped) state.nextOrder = state.order + 1;
    if (state.nextOrder >= row.replayer.song->songLength) state.nextOrder = 0;
}

void setSpeedOrTempo(Replayer& replayer, uint8_t param) {
    if (param < 32)
        replayer.state.speed = param;
    else
        setTempo(replayer, param);
}

void setGlobalVolume(PlayState& state, Channel* ch, uint8_t param) {
    state.globalVolume = std::min<int32_t>(param, 64);
    ch->updateFlags |= updateVolume; // the other channels follow at their next volume update
}

// Both the memory and the panning update need a parameter.
void startPanningSlide(Channel* ch, uint8_t param) {
    if (param == 0) return;
    ch->panningSlideMemory = param;
    ch->updateFlags |= updatePanning;
}

void setMultiRetrigger(Channel* ch, uint8_t param) {
    if (param == 0) return;
    ch->retrigVolumeMode = param >> 4;
    ch->retrigInterval = param & 0x0F;
}

void startTremor(Channel* ch, uint8_t param) {
    if (param != 0) {
        ch->tremorOn = static_cast<uint8_t>((param >> 4) + 1);
        ch->tremorOff = static_cast<uint8_t>((param & 0x0F) + 1);
    }
    doTremor(ch);
}

void extraFinePortamento(Channel* ch, uint8_t param) {
    switch (static_cast<ExtraFine>(param >> 4)) {
    case ExtraFine::portamentoUp: finePortamento(ch, ch->extraFinePortaUpMemory, param & 0x0F, -1); break;
    case ExtraFine::portamentoDown: finePortamento(ch, ch->extraFinePortaDownMemory, param & 0x0F, 1); break;
    default: break;
    }
}

void setVibratoWave(Channel* ch, uint8_t wave) {
    ch->waveControl = static_cast<uint8_t>((ch->waveControl & 0xF0) | wave);
}

void setTremoloWave(Channel* ch, uint8_t wave) {
    ch->waveControl = static_cast<uint8_t>((ch->waveControl & 0x0F) | (wave << 4));
}

// The sample keeps the new finetune for every later note of this playback:
// it lives in the replayer, so the loaded song stays as it was and the next
// playback starts from its own values again.
void setFinetune(const ChannelSound& sound, uint8_t value) {
    if (sound.finetune != nullptr) *sound.finetune = static_cast<int8_t>(value);
}

void patternLoop(PlayState& state, Channel* ch, uint8_t count) {
    if (count == 0) {
        ch->loopRow = state.row;
        return;
    }
    if (ch->loopCount == 0)
        ch->loopCount = count;
    else
        ch->loopCount -= 1;
    if (ch->loopCount != 0) state.nextRow = ch->loopRow;
}

// The old note keeps sounding until the delay fires on a later tick.
void holdNoteForDelay(Channel* ch, const DelaySave& saved) {
    ch->period = saved.period;
    ch->volume = saved.volume;
    ch->panning = saved.panning;
    ch->updateFlags &= ~(updateFrequency | updateVolume | updatePanning | updateTrigger);
}

void extendedFirstTick(RowContext& row, Channel* ch, const ChannelSound& sound, uint8_t param,
                       const DelaySave& saved) {
    PlayState& state = row.replayer.state;
    const uint8_t value = param & 0x0F;
    switch (static_cast<Extended>(param >> 4)) {
    case Extended::finePortamentoUp: finePortamento(ch, ch->finePortaUpMemory, value, -4); break;
    case Extended::finePortamentoDown: finePortamento(ch, ch->finePortaDownMemory, value, 4); break;
    case Extended::vibratoControl: setVibratoWave(ch, value); break;
    case Extended::setFinetune: setFinetune(sound, value); break;
    case Extended::patternLoop: patternLoop(state, ch, value); break;
    case Extended::tremoloControl: setTremoloWave(ch, value); break;
    case Extended::setPanning: setPanning(ch, value * 16); break;
    case Extended::fineVolumeSlideUp:
        remember(ch->fineVolumeSlideMemory, value);
        volumeUp(ch, ch->fineVolumeSlideMemory);
        break;
    case Extended::fineVolumeSlideDown:
        remember(ch->fineVolumeSlideMemory, value);
        volumeDown(ch, ch->fineVolumeSlideMemory);
        break;
    case Extended::noteDelay: holdNoteForDelay(ch, saved); break;
    case Extended::patternDelay: state.patternDelay = value * state.speed; break;
    default: break; // E0, E3, E9, EC, EF: nothing on the first tick
    }
}

void effectFirstTick(RowContext& row, Channel* ch, const ChannelSound& sound, const PatternCell& cell,
                     const DelaySave& saved) {
    PlayState& state = row.replayer.state;
    const uint8_t param = cell.param;
    switch (static_cast<Effect>(cell.effect)) {
    case Effect::arpeggio: break; // periodDelta is already 0
    case Effect::portamentoUp: remember(ch->portaUpMemory, param); break;
    case Effect::portamentoDown: remember(ch->portaDownMemory, param); break;
    case Effect::tonePortamento:
        remember(ch->portaSpeed, param); // the target applies to every tone-portamento cell
        aimTonePortamento(ch);
        break;
    case Effect::vibrato:
        rememberNibbles(ch->vibratoSpeed, ch->vibratoDepth, param);
        doVibrato(ch);
        break;
    case Effect::tonePortamentoVolumeSlide:
        aimTonePortamento(ch);
        remember(ch->volumeSlideMemory, param);
        break;
    case Effect::vibratoVolumeSlide:
        remember(ch->volumeSlideMemory, param);
        doVibrato(ch);
        break;
    case Effect::tremolo: rememberNibbles(ch->tremoloSpeed, ch->tremoloDepth, param); break;
    case Effect::setPanning: setPanning(ch, param); break;
    case Effect::sampleOffset: sampleOffset(ch, *sound.sample, param); break;
    case Effect::volumeSlide: remember(ch->volumeSlideMemory, param); break;
    case Effect::positionJump: positionJump(row, param); break;
    case Effect::setVolume: setVolume(ch, param); break;
    case Effect::patternBreak: patternBreak(row, param); break;
    case Effect::extended: extendedFirstTick(row, ch, sound, param, saved); break;
    case Effect::setSpeedOrTempo: setSpeedOrTempo(row.replayer, param); break;
    case Effect::setGlobalVolume: setGlobalVolume(state, ch, param); break;
    case Effect::globalVolumeSlide: remember(state.globalVolumeSlide, param); break;
    case Effect::setEnvelopePosition: setEnvelopePosition(ch, *sound.instrument, param); break;
    case Effect::panningSlide: startPanningSlide(ch, param); break;
    case Effect::multiRetrigger: setMultiRetrigger(ch, param); break;
    case Effect::tremor: startTremor(ch, param); break;
    case Effect::extraFinePortamento: extraFinePortamento(ch, param); break;
    default: break; // key off is handled with the note; the rest do nothing
    }
}

// A note in the cell: its period, which a tone-portamento cell only aims at,
// and a note start.
void takeNote(Channel* ch, const Song* song, const ChannelSound& sound, uint8_t note, bool tonePortaCell) {
    ch->realNote = static_cast<uint8_t>(note + sound.sample->relativeNote - 1);
    const int32_t finetune = finetuneOf(sound);
    if (usesLinearTable(song))
        ch->notePeriod = 7680 - 64 * ch->realNote - finetune / 2;
    else
        ch->notePeriod = noteToPeriod(ch->realNote, finetune);
    if (!tonePortaCell) ch->period = ch->notePeriod;
    ch->updateFlags = updateTrigger;
}

void processChannelRow(RowContext& row, Channel* ch, const PatternCell& cell) {
    const Effect effect = static_cast<Effect>(cell.effect);
    const bool tonePortaCell =
        effect == Effect::tonePortamento || effect == Effect::tonePortamentoVolumeSlide;
    if (cell.instrument != 0 && !tonePortaCell)
        ch->instrumentIndex = static_cast<uint8_t>(cell.instrument - 1);
    if (isNote(cell.note) && !tonePortaCell) ch->keyNote = static_cast<uint8_t>(cell.note - 1);

    // In a tone-portamento cell this is still the previous instrument and key.
    const ChannelSound sound = chooseSound(row.replayer, ch);
    const DelaySave saved{ch->period, ch->volume, ch->panning};

    // The tremolo's last offset stays in the volume when the tremolo ends.
    if (ch->lastEffect == Effect::tremolo && effect != Effect::tremolo) ch->volume += ch->volumeDelta;
    ch->volumeDelta = 0;
    ch->updateFlags = 0;
    ch->lastEffect = effect;

    if (isNote(cell.note)) takeNote(ch, row.replayer.song, sound, cell.note, tonePortaCell);
    ch->periodDelta = 0;
    ch->updateFlags |= updateFrequency | updateVolume;

    if (cell.instrument != 0) resetChannel(ch, sound.sample);
    if (cell.volume != 0) volumeColumn(ch, cell.volume);
    if (cell.note == keyOffNote || effect == Effect::keyOff) ch->keyOff = true;

    advanceEnvelopes(ch, sound.instrument);
    effectFirstTick(row, ch, sound, cell, saved);
    if (row.replayer.voices == nullptr) return;
    doAutoVibrato(ch, sound.instrument);
    updateVoice(ch, sound.sample, row.replayer);
}

} // namespace

ChannelSound chooseSound(Replayer& replayer, const Channel* channel) {
    const Song* song = replayer.song;
    if (channel->instrumentIndex >= song->instrumentCount) return {&emptyInstrument, &emptySample, nullptr};
    const Instrument* instrument = &song->instruments[channel->instrumentIndex];
    const uint8_t sampleNumber = instrument->noteMap[channel->keyNote];
    // The note map is as stored: a number past the 16 slots plays nothing.
    if (sampleNumber >= 16 || instrument->samples[sampleNumber] == &emptySample)
        return {instrument, &emptySample, nullptr};
    return {instrument, instrument->samples[sampleNumber],
            &replayer.finetunes[channel->instrumentIndex][sampleNumber]};
}

int32_t patternRowCount(const Song* song, int32_t order) {
    return song->patterns[song->orders[order]].rowCount;
}

const PatternCell* currentRowCells(const Replayer& replayer) {
    const Song* song = replayer.song;
    const PlayState& state = replayer.state;
    const Pattern& pattern = song->patterns[song->orders[state.order]];
    return pattern.cells + static_cast<int64_t>(state.row) * song->channelCount;
}

void processRow(Replayer& replayer) {
    replayer.state.nextOrder = -1;
    replayer.state.nextRow = -1;
    RowContext row{replayer, false};
    const PatternCell* cells = currentRowCells(replayer);
    for (int32_t c = 0; c < replayer.song->channelCount; ++c)
        processChannelRow(row, &replayer.channels[c], cells[c]);
}

bool volumeColumnSlide(Channel* ch, uint8_t v) {
    const int32_t x = v & 0x0F;
    switch (static_cast<VolumeCommand>(v >> 4)) {
    case VolumeCommand::slideDown: volumeDown(ch, x); break;
    case VolumeCommand::slideUp: volumeUp(ch, x); break;
    // Panning slides are not clamped; the voice update clamps the final panning.
    case VolumeCommand::panningSlideLeft: setPanning(ch, addSaturated(ch->panning, -x)); break;
    case VolumeCommand::panningSlideRight: setPanning(ch, addSaturated(ch->panning, x)); break;
    default: return false;
    }
    return true;
}

void volumeColumn(Channel* ch, uint8_t v) {
    const uint8_t x = v & 0x0F;
    if (v >= setVolumeFirst && v <= setVolumeLast) {
        setVolume(ch, v - setVolumeFirst);
        return;
    }
    if (volumeColumnSlide(ch, v)) return;
    switch (static_cast<VolumeCommand>(v >> 4)) {
    // The fine slides act as the plain ones, on the first tick only.
    case VolumeCommand::fineSlideDown: volumeDown(ch, x); break;
    case VolumeCommand::fineSlideUp: volumeUp(ch, x); break;
    case VolumeCommand::vibratoSpeed: ch->vibratoSpeed = x; break;
    case VolumeCommand::vibrato: ch->vibratoDepth = x; break;
    case VolumeCommand::setPanning: setPanning(ch, x * 16); break;
    case VolumeCommand::tonePortamento:
        // Only the speed needs a non-zero nibble. The cell still takes its
        // note's period at once; only the retrigger is held back.
        remember(ch->portaSpeed, static_cast<uint8_t>(x * 16));
        ch->portaTarget = ch->notePeriod;
        ch->updateFlags &= ~updateTrigger;
        break;
    default: break; // 0x01..0x0F, 0x51..0x5F: nothing
    }
}

} // namespace tundra
