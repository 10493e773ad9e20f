#include "player/duration.h"

#include <memory>
#include <new>

#include "player/playback.h"
#include "player/replay/sequencer.h"

namespace tundra {

bool scanSong(const Song* song, int32_t rate, int32_t passes, int64_t maxFrames, SongScan& scan) {
    std::unique_ptr<Player> player(new (std::nothrow) Player{});
    if (!player) return false;
    player->outputRate = rate;
    playbackReset(*player, song);
    player->scanning = true;

    scan = SongScan{};
    for (int64_t& start : scan.orderStart)
        start = -1;
    const PlayState& state = player->state;
    int64_t frames = 0;
    int32_t lastOrder = 0, lastRow = 0;
    while (frames < maxFrames) {
        const bool rowStart = state.tick == 0;
        const int32_t endsBefore = player->end.endsPassed;
        sequencerTick(player.get());
        if (player->end.endsPassed != endsBefore && player->end.endsPassed >= passes) {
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

using namespace tundra;

bool tundraGetDuration(const Song* song, int32_t rate, int32_t passes, TundraDuration* duration) {
    if (song == nullptr || duration == nullptr || rate < TUNDRA_MIN_RATE || rate > TUNDRA_MAX_RATE ||
        passes < 1)
        return false;
    auto scan = std::make_unique<SongScan>();
    if (!scanSong(song, rate, passes, scanLimitFrames(rate), *scan)) return false;
    duration->frames = scan->frames;
    duration->seconds = static_cast<double>(scan->frames) / rate;
    duration->lastOrder = scan->lastOrder;
    duration->lastRow = scan->lastRow;
    duration->nextOrder = scan->nextOrder;
    duration->nextRow = scan->nextRow;
    duration->found = scan->found;
    return true;
}
