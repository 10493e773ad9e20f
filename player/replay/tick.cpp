#include "player/replay/tick.h"

#include <algorithm>

#include "player/context.h"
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

// Effects A, 5 and 6: the high nibble of the memory wins over the low one.
void volumeSlide(Channel* ch) {
    const int32_t up = ch->volumeSlideMemory >> 4;
    const int32_t down = ch->volumeSlideMemory & 0x0F;
    if (up != 0)
        ch->volume = std::min(ch->volume + up, 64);
    else if (down != 0)
        ch->volume = std::max(ch->volume - down, 0);
    ch->updateFlags |= updateVolume;
}

void volumeColumnTick(Channel* ch, uint8_t v) {
    if (volumeColumnSlide(ch, v)) return;
    switch (v >> 4) {
    case 0xB:
        ch->vibratoDepth = static_cast<uint8_t>(v & 0x0F);
        doVibrato(ch);
        advanceVibrato(ch);
        break;
    case 0xF: doTonePortamento(ch); break;
    default: break; // set volume, fine slides, vibrato speed, set panning: first tick only
    }
}

void arpeggio(const Player& player, Channel* ch, int32_t finetune, uint8_t param) {
    if (param == 0) return;
    int32_t semitones = 0;
    switch (player.state.tick % 3) {
    case 1: semitones = param >> 4; break;
    case 2: semitones = param & 0x0F; break;
    default: break; // the note itself; this also cancels a volume-column vibrato
    }
    if (usesLinearTable(player.song)) {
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

void extendedTick(int32_t tick, Channel* ch, const ChannelSound& sound, const PatternCell& cell) {
    const int32_t x = cell.param & 0x0F;
    switch (cell.param >> 4) {
    case 0x9:
        if (x != 0 && tick % x == 0) ch->updateFlags |= updateFrequency | updateVolume | updateTrigger;
        break;
    case 0xC:
        if (tick == x) {
            ch->volume = 0;
            ch->updateFlags |= updateVolume;
        }
        break;
    case 0xD:
        if (tick == x) {
            resetChannel(ch, sound.sample);
            ch->period = ch->notePeriod;
            ch->updateFlags |= updateFrequency;
            if (cell.volume != 0) volumeColumn(ch, cell.volume);
            ch->updateFlags |= updateTrigger;
        } else {
            // The voice keeps what it had until the delay fires.
            ch->updateFlags &= ~(updateFrequency | updateVolume | updatePanning | updateTrigger);
        }
        break;
    default: break; // every other E command acts on the first tick only
    }
}

void effectTick(Player& player, Channel* ch, const ChannelSound& sound, const PatternCell& cell) {
    PlayState& state = player.state;
    switch (cell.effect) {
    case 0: arpeggio(player, ch, finetuneOf(sound), cell.param); break;
    case 1:
        ch->period = addSaturated(ch->period, -4 * ch->portaUpMemory);
        if (ch->period < 56) ch->period = 56;
        ch->periodDelta = 0;
        ch->updateFlags |= updateFrequency;
        break;
    case 2:
        ch->period = addSaturated(ch->period, 4 * ch->portaDownMemory); // no upper bound
        ch->periodDelta = 0;
        ch->updateFlags |= updateFrequency;
        break;
    case 3:
        ch->periodDelta = 0;
        doTonePortamento(ch);
        break;
    case 4:
        doVibrato(ch);
        advanceVibrato(ch);
        break;
    case 5:
        ch->periodDelta = 0;
        doTonePortamento(ch);
        volumeSlide(ch);
        break;
    case 6:
        doVibrato(ch);
        advanceVibrato(ch);
        volumeSlide(ch);
        break;
    case 7: doTremolo(ch); break;
    case 10: volumeSlide(ch); break;
    case 14: extendedTick(state.tick, ch, sound, cell); break;
    case 17: {
        // No channel flag: the gains follow at each channel's next volume update.
        const int32_t up = state.globalVolumeSlide >> 4;
        const int32_t down = state.globalVolumeSlide & 0x0F;
        if (up != 0)
            state.globalVolume = std::min(state.globalVolume + up, 64);
        else if (down != 0)
            state.globalVolume = std::max(state.globalVolume - down, 0);
        break;
    }
    case 25: {
        const int32_t right = ch->panningSlideMemory >> 4;
        const int32_t left = ch->panningSlideMemory & 0x0F;
        if (right != 0)
            ch->panning = std::min(ch->panning + right, 255);
        else if (left != 0)
            ch->panning = std::max(ch->panning - left, 0);
        ch->updateFlags |= updatePanning;
        break;
    }
    case 27: multiRetrigger(state.tick, ch); break;
    case 29: doTremor(ch); break;
    default: break;
    }
}

void processChannelTick(Player& player, Channel* ch, const PatternCell& cell) {
    const ChannelSound sound = chooseSound(player, ch);
    const Instrument* instrument = sound.instrument;
    ch->volumeDelta = 0;
    ch->periodDelta = 0;
    ch->updateFlags = 0;

    if ((instrument->volumeType & 1) != 0 && !ch->volEnvDone)
        stepEnvelope(ch, volumeEnvelopeOf(ch, instrument), updateVolume);
    if ((instrument->panningType & 1) != 0 && !ch->panEnvDone)
        stepEnvelope(ch, panningEnvelopeOf(ch, instrument), updatePanning);
    if (ch->keyOff) {
        ch->fadeoutVolume = std::max(ch->fadeoutVolume - instrument->fadeout, 0);
        ch->updateFlags |= updateVolume;
    }

    volumeColumnTick(ch, cell.volume);
    effectTick(player, ch, sound, cell);
    if (player.scanning) return;
    doAutoVibrato(ch, instrument);
    updateVoice(ch, sound.sample, player);
}

} // namespace

void processTick(Player& player) {
    const PatternCell* cells = currentRowCells(player);
    const PatternCell emptyCell{};
    const int32_t channels = activeChannelCount(player.song);
    for (int32_t c = 0; c < channels; ++c)
        processChannelTick(player, &player.channels[c], cells != nullptr ? cells[c] : emptyCell);
}

} // namespace tundra
