#include "player/replay/sequencer.h"

#include "player/replay/row.h"
#include "player/replay/tick.h"

namespace tundra {

void sequencerTick(Replayer& replayer) {
    const Song* song = replayer.song;
    PlayState& state = replayer.state;
    state.playedTick = state.tick;
    if (state.tick != 0) {
        processTick(replayer);
    } else {
        if (state.nextOrder >= 0) state.order = state.nextOrder;
        if (state.nextRow >= 0) state.row = state.nextRow;
        // A break or loop row that the pattern it lands in does not have
        // starts that pattern from its top instead of reading past it.
        if (state.row >= patternRowCount(song, state.order)) state.row = 0;

        passRowStart(replayer.end, state.order, state.row);
        processRow(replayer);
        notePatternLoops(replayer.end, replayer.channels, song->channelCount);

        if (state.nextRow == -1) {
            state.nextRow = state.row + 1;
            // The pattern just played decides, so a pattern of any length is
            // played to its end.
            if (state.row + 1 >= patternRowCount(song, state.order)) {
                int32_t next = state.order + 1;
                if (next >= song->songLength) next = song->restartPosition;
                state.nextOrder = next;
                state.nextRow = 0;
            }
        }
    }
    state.tick += 1;
    if (state.tick >= state.speed + state.patternDelay) {
        state.tick = 0;
        state.patternDelay = 0;
    }
}

} // namespace tundra
