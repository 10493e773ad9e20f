// The original interface on the default context: stopping and freeing a
// song, the heard position, and the offline pair. Loading is in songs.cpp,
// songPlay in live.cpp.
#include "player/context.h"
#include "player/loader/stream.h"

using namespace tundra;

bool songStop(Song* song) {
    if (song == nullptr) return false;
    stopOutput(defaultPlayer());
    return true;
}

// The song argument only has to be non-null: the position is the default
// context's, whichever song it plays.
int32_t songGetOrder(Song* song) {
    const Player& player = defaultPlayer();
    if (song == nullptr || player.output.mode != OutputMode::live) return 0;
    return heardPosition(player).order;
}

int32_t songGetRow(Song* song) {
    const Player& player = defaultPlayer();
    if (song == nullptr || player.output.mode != OutputMode::live) return 0;
    return heardPosition(player).row;
}

bool songWatchRow(Song* song, int32_t order, int32_t row) {
    return song != nullptr && tundraWatchRow(&defaultPlayer(), order, row);
}

bool songWatchedRowHeard(Song* song) {
    return song != nullptr && tundraWatchedRowHeard(&defaultPlayer());
}

bool songPlaysSilently(Song* song) {
    return song != nullptr && tundraPlaysSilently(&defaultPlayer());
}

bool songFree(Song* song) {
    if (song == nullptr) return false;
    stopOutput(defaultPlayer());
    songRelease(song);
    return true;
}

bool songRenderStart(Song* song) {
    if (song == nullptr) return false;
    Player& player = defaultPlayer();
    if (!streamHooksInstalled()) {
        stopOutput(player);
        return false;
    }
    return startRender(player, song);
}

int32_t songRenderBlocks(int16_t* pcm, PositionLogEntry* positions, int32_t blocks) {
    Player& player = defaultPlayer();
    if (player.output.mode != OutputMode::render || pcm == nullptr || blocks <= 0) return 0;
    const int32_t blockFrames = player.output.blockFrames;
    for (int32_t i = 0; i < blocks; ++i) {
        renderFrames(player, pcm + static_cast<size_t>(i) * blockFrames * 2, nullptr, blockFrames);
        if (positions != nullptr) {
            const BlockPosition block = heardPosition(player);
            positions[i] =
                PositionLogEntry{static_cast<uint8_t>(block.order), static_cast<uint8_t>(block.row)};
        }
    }
    return blocks;
}
