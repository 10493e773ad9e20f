// Live output streaming: the ring of mixed blocks that the sound device
// loops, the streaming thread that keeps it filled, and the position log.
// Internal to the player; tests reach in through this header.
#pragma once

#include <cstdint>

#include "player/context.h"

namespace tundra {

// Nominal buffer length; the ring holds twice this, in whole blocks.
inline constexpr int32_t bufferMs = 1000;

// Frames of the whole ring at the player's block size.
inline int32_t ringFramesOf(const Player& player) {
    return ringBlocks * player.blockFrames;
}

// Renders ring block writeBlock of the player's song, logs its position and
// advances writeBlock.
void renderBlock(Player& player);

// Notes that block `block` is now the one heard: a block in which the
// watched row began makes tundraWatchedRowHeard true from then on.
void noteHeardBlock(LiveState& live, int32_t block);

// Moves heardBlock on to the next ring block and notes it; done before the
// block just finished is re-rendered, so that a reader of the log never
// takes the entry being rewritten.
void advanceHeardBlock(LiveState& live);

// Starts live playback of `song` on the context's device, or on the clock
// when no device opens (it is tried again as after a loss). False when no
// memory or thread can be had (the context is then stopped).
bool startLive(Player& player, const Song* song);

} // namespace tundra
