// The song's length: the replayer run without mixing until the song ends.
#pragma once

#include <cstdint>

#include "player/loader/song.h"
#include "player/player.h"
#include "player/replay/replayer.h"

namespace tundra {

struct SongScan {
    int64_t frames;             // until the end has been passed `passes` times, or the limit
    int32_t lastOrder, lastRow; // the row played last before that end
    int32_t nextOrder, nextRow; // the row the song would go on at
    bool found;                 // false: no end within maxFrames
    int64_t orderStart[256];    // song time at which each order position first starts; -1 never
};

// Runs the song at `rate` and `tempoFactor` (Replayer::tempoFactor) from
// its start until it has passed its end `passes` times or `maxFrames` of
// song time have gone by; the frames are those playback at that factor
// takes. False when memory runs out.
bool scanSong(const Song* song, int32_t rate, int32_t passes, int64_t maxFrames, SongScan& scan,
              int32_t tempoFactor = unitFactor);

// The song's length as the public queries give it: a scan to the 24-hour
// limit at `rate` and `tempoFactor`. False when memory runs out.
bool measureDuration(const Song* song, int32_t rate, int32_t tempoFactor, int32_t passes,
                     TundraDuration& duration);

// How far the public scans look: a song that has not ended after a day of
// song time counts as one that never ends.
inline int64_t scanLimitFrames(int32_t rate) {
    return int64_t{24} * 3600 * rate;
}

} // namespace tundra
