// One block of the live ring, and the heard block moving on, the same
// wherever the ring is kept filled: the streaming thread of output.cpp, or
// the browser's main thread.
#include "player/output.h"
#include "player/playback.h"

namespace tundra {

void renderBlock(Player& player) {
    LiveState& live = player.live;
    const int32_t block = live.writeBlock.load(std::memory_order_relaxed);
    const int32_t base = block * player.blockFrames;
    const BlockPosition position = mixBlock(player, live.mix + base * 2, live.ring + base * 2);
    writeLogEntry(live.log[block], position);
    writeLogMeters(live.log[block], player.meters);
    // Release: the block's bytes are in the ring before the device may see
    // the new index.
    live.writeBlock.store(block + 1 == ringBlocks ? 0 : block + 1, std::memory_order_release);
}

void noteHeardBlock(LiveState& live, int32_t block) {
    if (readLogEntry(live.log[block]).watchedRowBegan) live.watchedRowHeard.store(true);
}

void advanceHeardBlock(LiveState& live) {
    const int32_t heard = live.heardBlock.load(std::memory_order_relaxed);
    const int32_t next = heard + 1 == ringBlocks ? 0 : heard + 1;
    live.heardBlock.store(next);
    noteHeardBlock(live, next);
}

} // namespace tundra
