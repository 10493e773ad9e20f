/*
 * Finds the song's end by marking one bit per row played, in one map while no channel has a loop
 * count and in another while some channel has one. The sequencer calls passRowStart before a row's
 * effects and notePatternLoops after them, so a changed loop count first matters at the next row.
 * That change wipes the loop map alone.
 */
#include "player/replay/song_end.h"

#include <cstring>

#include "player/replay/channel.h"

namespace tundra {

namespace {

bool anyLoopRuns(const SongEnd& end) {
    for (uint8_t count : end.loopCounts)
        if (count != 0) return true;
    return false;
}

} // namespace

void clearPlayedRows(SongEnd& end) {
    std::memset(end.played, 0, sizeof end.played);
    std::memset(end.playedInLoop, 0, sizeof end.playedInLoop);
}

bool passRowStart(SongEnd& end, int32_t order, int32_t row) {
    // Order 2, row 5 gives 517: word 16, bit 5. Both must stay below 256.
    const uint32_t bit = static_cast<uint32_t>(order) << 8 | static_cast<uint32_t>(row);
    uint32_t* rows = anyLoopRuns(end) ? end.playedInLoop : end.played;
    const uint32_t mask = 1u << (bit & 31);
    bool ended = false;
    if (rows[bit >> 5] & mask) {
        ended = true;
        ++end.endsPassed;
        clearPlayedRows(end);
    }
    // Set after the clear, so this row already belongs to the next pass.
    rows[bit >> 5] |= mask;
    return ended;
}

void notePatternLoops(SongEnd& end, const Channel* channels, int32_t channelCount) {
    uint8_t counts[32] = {};
    for (int32_t c = 0; c < channelCount; ++c)
        counts[c] = static_cast<uint8_t>(channels[c].loopCount);
    if (std::memcmp(counts, end.loopCounts, sizeof counts) == 0) return;
    std::memcpy(end.loopCounts, counts, sizeof counts);
    std::memset(end.playedInLoop, 0, sizeof end.playedInLoop);
}

} // namespace tundra
