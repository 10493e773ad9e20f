/*
 * Steps a private replayer tick by tick and adds up each tick's frames until enough song ends have
 * passed or the limit is reached. The song is only read, so a scan disturbs no playback. The
 * public query runs the same scan to the day limit and copies out all but the order starts.
 */
#include "player/duration.h"

#include <memory>
#include <new>

#include "player/replay/replayer.h"
#include "player/replay/sequencer.h"

namespace tundra {

bool scanSong(const Song* song, int32_t rate, int32_t passes, int64_t maxFrames, SongScan& scan,
              int32_t tempoFactor) {
    // The replayer alone, without voices: the clock and the effects run,
    // nothing is mixed.
    std::unique_ptr<Replayer> replayer(new (std::nothrow) Replayer{});
    if (!replayer) return false;
    replayerStart(*replayer, song, rate, nullptr);
    setTempoFactor(*replayer, tempoFactor);

    scan = SongScan{};
    // 0 is a real start time, that of the first order, so -1 marks the unvisited.
    for (int64_t& start : scan.orderStart)
        start = -1;
    const PlayState& state = replayer->state;
    int64_t frames = 0;
    int32_t lastOrder = 0, lastRow = 0;
    while (frames < maxFrames) {
        const bool rowStart = state.tick == 0;
        const int32_t endsBefore = replayer->end.endsPassed;
        sequencerTick(*replayer);
        // The count must rise in this very tick, so even `passes` of 0 waits for a first end.
        // Leaving here keeps the ending tick out of the frames and the last row.
        if (replayer->end.endsPassed != endsBefore && replayer->end.endsPassed >= passes) {
            scan.found = true;
            break;
        }
        if (rowStart) {
            lastOrder = state.order;
            lastRow = state.row;
            // Later visits, by a jump or a loop, keep the first time.
            if (state.order >= 0 && state.order < 256 && scan.orderStart[state.order] < 0)
                scan.orderStart[state.order] = frames;
        }
        frames += tickFrames(*replayer);
    }
    // The last tick may overshoot the limit, so the limit itself is given.
    scan.frames = scan.found ? frames : maxFrames;
    scan.lastOrder = lastOrder;
    scan.lastRow = lastRow;
    scan.nextOrder = state.order;
    scan.nextRow = state.row;
    return true;
}

bool measureDuration(const Song* song, int32_t rate, int32_t tempoFactor, int32_t passes,
                     TundraDuration& duration) {
    auto scan = std::make_unique<SongScan>();
    if (!scanSong(song, rate, passes, scanLimitFrames(rate), *scan, tempoFactor)) return false;
    duration.frames = scan->frames;
    // 441000 frames at 44100 give 10.0 seconds; the tempo factor is already in the frames.
    duration.seconds = static_cast<double>(scan->frames) / rate;
    duration.lastOrder = scan->lastOrder;
    duration.lastRow = scan->lastRow;
    duration.nextOrder = scan->nextOrder;
    duration.nextRow = scan->nextRow;
    duration.found = scan->found;
    return true;
}

} // namespace tundra
