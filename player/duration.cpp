#include "player/duration.h"

#include <memory>
#include <new>

#include "player/replay/replayer.h"
#include "player/replay/sequencer.h"

namespace tundra {

bool scanSong(const Song* song, int32_t rate, int32_t passes, int64_t maxFrames, SongScan& scan) {
    // The replayer alone, without voices: the clock and the effects run,
    // nothing is mixed.
    std::unique_ptr<Replayer> replayer(new (std::nothrow) Replayer{});
    if (!replayer) return false;
    replayerStart(*replayer, song, rate, nullptr);

    scan = SongScan{};
    for (int64_t& start : scan.orderStart)
        start = -1;
    const PlayState& state = replayer->state;
    int64_t frames = 0;
    int32_t lastOrder = 0, lastRow = 0;
    while (frames < maxFrames) {
        const bool rowStart = state.tick == 0;
        const int32_t endsBefore = replayer->end.endsPassed;
        sequencerTick(*replayer);
        if (replayer->end.endsPassed != endsBefore && replayer->end.endsPassed >= passes) {
            scan.found = true;
            break;
        }
        if (rowStart) {
            lastOrder = state.order;
            lastRow = state.row;
            if (state.order >= 0 && state.order < 256 && scan.orderStart[state.order] < 0)
                scan.orderStart[state.order] = frames;
        }
        frames += state.samplesPerTick < 1 ? 1 : state.samplesPerTick;
    }
    scan.frames = scan.found ? frames : maxFrames;
    scan.lastOrder = lastOrder;
    scan.lastRow = lastRow;
    scan.nextOrder = state.order;
    scan.nextRow = state.row;
    return true;
}

} // namespace tundra
