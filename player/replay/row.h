// The first tick of a pattern row, and what row and tick processing share:
// finding the current row and choosing a channel's instrument and sample.
#pragma once

#include <cstdint>

#include "player/loader/song.h"
#include "player/replay/channel.h"
#include "player/replay/replayer.h"

namespace tundra {

// The first tick of the current row, channel by channel.
void processRow(Replayer& replayer);

// First-tick action of a non-zero volume-column byte.
void volumeColumn(Channel* channel, uint8_t volumeByte);

// The volume-column slides, which act on the first tick and again on every
// later tick of the row: 0x6x volume down, 0x7x volume up, 0xDx panning left,
// 0xEx panning right. False, doing nothing, for any other byte.
bool volumeColumnSlide(Channel* channel, uint8_t volumeByte);

// The instrument and sample a channel plays now, looked up from its
// instrumentIndex and keyNote; emptyInstrument / emptySample when missing.
// `finetune` is the sample's entry in the replayer's finetune table (which
// the set-finetune effect writes), null for emptySample.
struct ChannelSound {
    const Instrument* instrument;
    const Sample* sample;
    int8_t* finetune;
};
ChannelSound chooseSound(Replayer& replayer, const Channel* channel);

// The finetune a chosen sound plays with: the replayer's, 0 for no sample.
inline int32_t finetuneOf(const ChannelSound& sound) {
    return sound.finetune != nullptr ? *sound.finetune : 0;
}

// Rows in the pattern played at an order position (0..songLength - 1).
int32_t patternRowCount(const Song* song, int32_t order);

// The cells of the replayer's current order position and row (channelCount
// of them).
const PatternCell* currentRowCells(const Replayer& replayer);

} // namespace tundra
