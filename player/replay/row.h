// The first tick of a pattern row, and what row and tick processing share:
// finding the current row and choosing a channel's instrument and sample.
#pragma once

#include <cstdint>

#include "player/loader/song.h"
#include "player/replay/channel.h"

void processRow(Song* song);

// First-tick action of a non-zero volume-column byte.
void volumeColumn(Channel* channel, uint8_t volumeByte);

// The volume-column slides, which act on the first tick and again on every
// later tick of the row: 0x6x volume down, 0x7x volume up, 0xDx panning left,
// 0xEx panning right. False, doing nothing, for any other byte.
bool volumeColumnSlide(Channel* channel, uint8_t volumeByte);

// The instrument and sample a channel plays now, looked up from its
// instrumentIndex and keyNote; emptyInstrument / emptySample when missing.
// The sample is writable only for the set-finetune effect.
struct ChannelSound {
    const Instrument* instrument;
    Sample* sample;
};
ChannelSound chooseSound(const Song* song, const Channel* channel);

// Rows in the pattern played at an order position; 0 when the position or
// its pattern does not exist.
int32_t patternRowCount(const Song* song, int32_t order);

// The cells of the song's current order position and row (channelCount of
// them), or null when that row does not exist.
const PatternCell* currentRowCells(const Song* song);

// Channels that take part in playback: channelCount, at most the table.
int32_t activeChannelCount(const Song* song);
