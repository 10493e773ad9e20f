// Where a song ends: when playback would reach a row it has already played
// in the same pattern-loop state (a jump back, the wrap to the restart
// position). The sequencer asks at every row start; the duration scan runs
// the same test.
#pragma once

#include <cstdint>

namespace tundra {

struct Channel;

struct SongEnd {
    // Rows played while no pattern loop runs, one bit per (order, row).
    uint32_t played[256 * 256 / 32];
    // Rows played in the current pattern-loop state; cleared when it changes.
    uint32_t playedInLoop[256 * 256 / 32];
    uint8_t loopCounts[32]; // the pattern-loop state those rows were played in
    int32_t endsPassed;     // times the end has been passed
};

// Forgets every row played (a new start, or a seek); endsPassed stays.
void clearPlayedRows(SongEnd& end);

// At the start of a row: true when the row was already played in the
// current pattern-loop state, which is the song's end (endsPassed then goes
// up and the rows played are forgotten, so the next pass ends again). The
// row then counts as played.
bool passRowStart(SongEnd& end, int32_t order, int32_t row);

// After the row's effects: a pattern-loop state other than the one recorded
// starts a fresh record of rows played in it.
void notePatternLoops(SongEnd& end, const Channel* channels, int32_t channelCount);

} // namespace tundra
