#include "player/replay/sequencer.h"

#include "player/replay/row.h"
#include "player/replay/tick.h"

void sequencerTick(Song* song) {
    if (song->tick != 0) {
        processTick(song);
    } else {
        if (song->nextOrder >= 0) song->order = song->nextOrder;
        if (song->nextRow >= 0) song->row = song->nextRow;
        // A break or loop row that the pattern it lands in does not have
        // starts that pattern from its top instead of reading past it.
        if (song->row >= patternRowCount(song, song->order)) song->row = 0;

        processRow(song);

        if (song->nextRow == -1) {
            song->nextRow = song->row + 1;
            // The pattern just played decides, so a pattern of any length is
            // played to its end.
            if (song->row + 1 >= patternRowCount(song, song->order)) {
                int32_t next = song->order + 1;
                if (next >= song->songLength) next = song->restartPosition;
                // A restart outside the orders in use would read past them.
                if (next < 0 || next >= song->songLength) next = 0;
                song->nextOrder = next;
                song->nextRow = 0;
            }
        }
    }
    song->tick += 1;
    if (song->tick >= song->speed + song->patternDelay) {
        song->tick = 0;
        song->patternDelay = 0;
    }
}
