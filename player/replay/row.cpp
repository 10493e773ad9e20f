#include "player/replay/row.h"

#include <algorithm>

#include "player/context.h"
#include "player/playback.h"
#include "player/replay/modulators.h"
#include "player/replay/pitch.h"

namespace tundra {

namespace {

constexpr uint8_t effectTonePorta = 3;
constexpr uint8_t effectTonePortaVolumeSlide = 5;
constexpr uint8_t effectTremolo = 7;
constexpr uint8_t effectKeyOff = 20;
constexpr uint8_t keyOffNote = 255;

// What one row's effects share while its channels are processed in order.
struct RowContext {
    Player& player;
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

// Lxx: moves the volume envelope to tick `p`, as if it had run there.
void setEnvelopePosition(Channel* ch, const Instrument* instrument, int32_t p) {
    if ((instrument->volumeType & 1) == 0) return;
    const EnvelopePoint* pts = instrument->volumeEnvelope;
    constexpr int32_t stored = storedEnvelopePoints;
    const int32_t n = std::min<int32_t>(instrument->volumePointCount, stored);
    if (n == 0) return;

    // The search may look one point past the points in use (those are zero),
    // but never past the points the instrument stores.
    int32_t j = 0;
    while (j + 1 < stored && p > pts[j + 1].position && j < n)
        ++j;
    ch->volEnvPoint = j;
    if (j >= n - 1) {
        ch->volEnvValue = pts[n - 1].value;
        ch->volEnvDone = true;
        return;
    }
    ch->volEnvDone = false;
    ch->volEnvTick = p;
    const int64_t span = int64_t{pts[j + 1].position} - pts[j].position;
    const int64_t rise = int64_t{pts[j + 1].value} * 65536 - int64_t{pts[j].value} * 65536;
    ch->volEnvStep = span == 0 ? 0 : static_cast<int32_t>(rise / span);
    ch->volEnvPoint = j + 1;
    ch->volEnvFixed =
        static_cast<int32_t>(int64_t{pts[j].value} * 65536 + (p - int64_t{pts[j].position}) * ch->volEnvStep);
    ch->volEnvValue = ch->volEnvFixed >> 16;
}

void extendedFirstTick(RowContext& row, Channel* ch, const ChannelSound& sound, uint8_t param,
                       const DelaySave& saved) {
    PlayState& state = row.player.state;
    const uint8_t lo = param & 0x0F;
    switch (param >> 4) {
    case 0x1:
        if (lo != 0) ch->finePortaUpMemory = lo;
        ch->period = addSaturated(ch->period, -4 * ch->finePortaUpMemory);
        break;
    case 0x2:
        if (lo != 0) ch->finePortaDownMemory = lo;
        ch->period = addSaturated(ch->period, 4 * ch->finePortaDownMemory);
        break;
    case 0x4: ch->waveControl = static_cast<uint8_t>((ch->waveControl & 0xF0) | lo); break;
    case 0x5:
        // The sample keeps the new finetune for every later note of this
        // playback: it lives in the player, so the loaded song stays as it was
        // and the next playback starts from its own values again.
        if (sound.finetune != nullptr) *sound.finetune = static_cast<int8_t>(lo);
        break;
    case 0x6:
        if (lo == 0) {
            ch->loopRow = state.row;
        } else {
            if (ch->loopCount == 0)
                ch->loopCount = lo;
            else
                ch->loopCount -= 1;
            if (ch->loopCount != 0) state.nextRow = ch->loopRow;
        }
        break;
    case 0x7: ch->waveControl = static_cast<uint8_t>((ch->waveControl & 0x0F) | (lo << 4)); break;
    case 0x8:
        ch->panning = lo * 16;
        ch->updateFlags |= updatePanning;
        break;
    case 0xA:
        if (lo != 0) ch->fineVolumeSlideMemory = lo;
        ch->volume = std::min(ch->volume + ch->fineVolumeSlideMemory, 64);
        ch->updateFlags |= updateVolume;
        break;
    case 0xB:
        if (lo != 0) ch->fineVolumeSlideMemory = lo;
        ch->volume = std::max(ch->volume - ch->fineVolumeSlideMemory, 0);
        ch->updateFlags |= updateVolume;
        break;
    case 0xD:
        // The old note keeps sounding until the delay fires on a later tick.
        ch->period = saved.period;
        ch->volume = saved.volume;
        ch->panning = saved.panning;
        ch->updateFlags &= ~(updateFrequency | updateVolume | updatePanning | updateTrigger);
        break;
    case 0xE: state.patternDelay = lo * state.speed; break;
    default: break; // E0, E3, E9, EC, EF: nothing on the first tick
    }
}

void effectFirstTick(RowContext& row, Channel* ch, const ChannelSound& sound, const PatternCell& cell,
                     const DelaySave& saved) {
    const Song* song = row.player.song;
    PlayState& state = row.player.state;
    const uint8_t param = cell.param;
    const uint8_t hi = param >> 4;
    const uint8_t lo = param & 0x0F;
    switch (cell.effect) {
    case 0: break; // arpeggio: periodDelta is already 0
    case 1:
        if (param != 0) ch->portaUpMemory = param;
        break;
    case 2:
        if (param != 0) ch->portaDownMemory = param;
        break;
    case 3:
        // Only the speed needs a parameter; the target and the held-back
        // note start apply to every tone-portamento cell.
        if (param != 0) ch->portaSpeed = param;
        ch->portaTarget = ch->notePeriod;
        ch->updateFlags &= ~(updateFrequency | updateTrigger);
        break;
    case 4:
        if (hi != 0) ch->vibratoSpeed = hi;
        if (lo != 0) ch->vibratoDepth = lo;
        doVibrato(ch);
        break;
    case 5:
        ch->portaTarget = ch->notePeriod;
        if (param != 0) ch->volumeSlideMemory = param;
        ch->updateFlags &= ~(updateFrequency | updateTrigger);
        break;
    case 6:
        if (param != 0) ch->volumeSlideMemory = param;
        doVibrato(ch);
        break;
    case 7:
        if (hi != 0) ch->tremoloSpeed = hi;
        if (lo != 0) ch->tremoloDepth = lo;
        break;
    case 8:
        ch->panning = param;
        ch->updateFlags |= updatePanning;
        break;
    case 9: {
        if (param != 0) ch->sampleOffsetMemory = param;
        const uint32_t offset = ch->sampleOffsetMemory * 256u;
        const uint32_t loopEnd = sound.sample->loopStart + sound.sample->loopLength;
        if (offset < loopEnd) {
            ch->startOffset = offset;
        } else {
            ch->updateFlags &= ~updateTrigger;
            ch->updateFlags |= updateRewind;
        }
        break;
    }
    case 10:
        if (param != 0) ch->volumeSlideMemory = param;
        break;
    case 11:
        state.nextRow = 0;
        state.nextOrder = param >= song->songLength ? 0 : param;
        row.positionJumped = true;
        break;
    case 12:
        ch->volume = param; // not clamped: C50 leaves 80
        ch->updateFlags |= updateVolume;
        break;
    case 13: {
        const int32_t breakRow = hi * 10 + lo; // a low nibble above 9 counts as is
        state.nextRow = breakRow > 63 ? 0 : breakRow;
        if (!row.positionJumped) state.nextOrder = state.order + 1;
        if (state.nextOrder >= song->songLength) state.nextOrder = 0;
        break;
    }
    case 14: extendedFirstTick(row, ch, sound, param, saved); break;
    case 15:
        if (param < 32)
            state.speed = param;
        else
            setTempo(row.player, param);
        break;
    case 16:
        state.globalVolume = std::min<int32_t>(param, 64);
        ch->updateFlags |= updateVolume; // the other channels follow at their next volume update
        break;
    case 17:
        if (param != 0) state.globalVolumeSlide = param;
        break;
    case 21: setEnvelopePosition(ch, sound.instrument, param); break;
    case 25:
        // Both the memory and the panning update need a parameter.
        if (param != 0) {
            ch->panningSlideMemory = param;
            ch->updateFlags |= updatePanning;
        }
        break;
    case 27:
        if (param != 0) {
            ch->retrigVolumeMode = hi;
            ch->retrigInterval = lo;
        }
        break;
    case 29:
        if (param != 0) {
            ch->tremorOn = static_cast<uint8_t>(hi + 1);
            ch->tremorOff = static_cast<uint8_t>(lo + 1);
        }
        doTremor(ch);
        break;
    case 33:
        if (hi == 1) {
            if (lo != 0) ch->extraFinePortaUpMemory = lo;
            ch->period = addSaturated(ch->period, -ch->extraFinePortaUpMemory);
        } else if (hi == 2) {
            if (lo != 0) ch->extraFinePortaDownMemory = lo;
            ch->period = addSaturated(ch->period, ch->extraFinePortaDownMemory);
        }
        break;
    default: break; // key off (20) is handled with the note; the rest do nothing
    }
}

void processChannelRow(RowContext& row, Channel* ch, const PatternCell& cell) {
    const Song* song = row.player.song;
    const bool tonePortaCell = cell.effect == effectTonePorta || cell.effect == effectTonePortaVolumeSlide;
    if (cell.instrument != 0 && !tonePortaCell)
        ch->instrumentIndex = static_cast<uint8_t>(cell.instrument - 1);
    if (isNote(cell.note) && !tonePortaCell) ch->keyNote = static_cast<uint8_t>(cell.note - 1);

    // In a tone-portamento cell this is still the previous instrument and key.
    const ChannelSound sound = chooseSound(row.player, ch);
    const DelaySave saved{ch->period, ch->volume, ch->panning};

    // The tremolo's last offset stays in the volume when the tremolo ends.
    if (ch->lastEffect == effectTremolo && cell.effect != effectTremolo) ch->volume += ch->volumeDelta;
    ch->volumeDelta = 0;
    ch->updateFlags = 0;
    ch->lastEffect = cell.effect;

    if (isNote(cell.note)) {
        ch->realNote = static_cast<uint8_t>(cell.note + sound.sample->relativeNote - 1);
        const int32_t finetune = finetuneOf(sound);
        if (usesLinearTable(song))
            ch->notePeriod = 7680 - 64 * ch->realNote - finetune / 2;
        else
            ch->notePeriod = noteToPeriod(ch->realNote, finetune);
        if (!tonePortaCell) ch->period = ch->notePeriod;
        ch->updateFlags = updateTrigger;
    }
    ch->periodDelta = 0;
    ch->updateFlags |= updateFrequency | updateVolume;

    if (cell.instrument != 0) resetChannel(ch, sound.sample);
    if (cell.volume != 0) volumeColumn(ch, cell.volume);
    if (cell.note == keyOffNote || cell.effect == effectKeyOff) ch->keyOff = true;

    const Instrument* instrument = sound.instrument;
    if ((instrument->volumeType & 1) != 0) {
        if (!ch->volEnvDone) stepEnvelope(ch, volumeEnvelopeOf(ch, instrument), updateVolume);
    } else if (ch->keyOff) {
        ch->volEnvValue = 0; // without a volume envelope a key-off silences at once
    }
    if ((instrument->panningType & 1) != 0 && !ch->panEnvDone)
        stepEnvelope(ch, panningEnvelopeOf(ch, instrument), updatePanning);
    if (ch->keyOff) {
        ch->fadeoutVolume = std::max(ch->fadeoutVolume - instrument->fadeout, 0);
        ch->updateFlags |= updateVolume;
    }

    effectFirstTick(row, ch, sound, cell, saved);
    if (row.player.scanning) return;
    doAutoVibrato(ch, instrument);
    updateVoice(ch, sound.sample, row.player);
}

} // namespace

ChannelSound chooseSound(Player& player, const Channel* channel) {
    const Song* song = player.song;
    if (channel->instrumentIndex >= song->instrumentCount || song->instruments == nullptr)
        return {&emptyInstrument, &emptySample, nullptr};
    const Instrument* instrument = &song->instruments[channel->instrumentIndex];
    // Notes past the 96 of the map (not in a well-formed file) play nothing.
    if (channel->keyNote >= 96) return {instrument, &emptySample, nullptr};
    const uint8_t sampleNumber = instrument->noteMap[channel->keyNote];
    if (sampleNumber >= 16 || instrument->samples[sampleNumber] == nullptr ||
        instrument->samples[sampleNumber] == &emptySample)
        return {instrument, &emptySample, nullptr};
    return {instrument, instrument->samples[sampleNumber],
            &player.finetunes[channel->instrumentIndex][sampleNumber]};
}

int32_t patternRowCount(const Song* song, int32_t order) {
    if (order < 0 || order >= 256 || song->patterns == nullptr) return 0;
    const int32_t pattern = song->orders[order];
    if (pattern >= song->patternCount) return 0;
    return song->patterns[pattern].rowCount;
}

const PatternCell* currentRowCells(const Player& player) {
    const Song* song = player.song;
    const PlayState& state = player.state;
    const int32_t rows = patternRowCount(song, state.order);
    if (state.row < 0 || state.row >= rows) return nullptr;
    const Pattern& pattern = song->patterns[song->orders[state.order]];
    if (pattern.cells == nullptr) return nullptr;
    return pattern.cells + static_cast<int64_t>(state.row) * song->channelCount;
}

int32_t activeChannelCount(const Song* song) {
    return std::clamp<int32_t>(song->channelCount, 0, channelCapacity);
}

void processRow(Player& player) {
    player.state.nextOrder = -1;
    player.state.nextRow = -1;
    RowContext row{player, false};
    const PatternCell* cells = currentRowCells(player);
    const PatternCell emptyCell{};
    const int32_t channels = activeChannelCount(player.song);
    for (int32_t c = 0; c < channels; ++c)
        processChannelRow(row, &player.channels[c], cells != nullptr ? cells[c] : emptyCell);
}

bool volumeColumnSlide(Channel* ch, uint8_t v) {
    const int32_t x = v & 0x0F;
    switch (v >> 4) {
    case 0x6: ch->volume = std::max(ch->volume - x, 0); break;
    case 0x7: ch->volume = std::min(ch->volume + x, 64); break;
    // Panning slides are not clamped; the voice update clamps the final panning.
    case 0xD: ch->panning = addSaturated(ch->panning, -x); break;
    case 0xE: ch->panning = addSaturated(ch->panning, x); break;
    default: return false;
    }
    ch->updateFlags |= (v >> 4) < 0xD ? updateVolume : updatePanning;
    return true;
}

void volumeColumn(Channel* ch, uint8_t v) {
    const int32_t x = v & 0x0F;
    if (v >= 0x10 && v <= 0x50) {
        ch->volume = v - 0x10;
        ch->updateFlags |= updateVolume;
        return;
    }
    if (volumeColumnSlide(ch, v)) return;
    switch (v >> 4) {
    // The fine slides act as the plain ones, on the first tick only.
    case 0x8: volumeColumnSlide(ch, static_cast<uint8_t>(0x60 | x)); break;
    case 0x9: volumeColumnSlide(ch, static_cast<uint8_t>(0x70 | x)); break;
    case 0xA: ch->vibratoSpeed = static_cast<uint8_t>(x); break;
    case 0xB: ch->vibratoDepth = static_cast<uint8_t>(x); break;
    case 0xC:
        ch->panning = x * 16;
        ch->updateFlags |= updatePanning;
        break;
    case 0xF:
        // Only the speed needs a non-zero nibble. The cell still takes its
        // note's period at once; only the retrigger is held back.
        if (x != 0) ch->portaSpeed = static_cast<uint8_t>(x * 16);
        ch->portaTarget = ch->notePeriod;
        ch->updateFlags &= ~updateTrigger;
        break;
    default: break; // 0x01..0x0F, 0x51..0x5F: nothing
    }
}

} // namespace tundra
