#include "player/seek.h"

#include "player/playback.h"

namespace tundra {

void runToBlock(Player& player, int64_t frames) {
    playbackReset(player, player.song);
    // The gain ramps round where each mix call ends, so the song is run on in
    // the blocks the output paths mix, not in one long call.
    const int32_t blockFrames = player.blockFrames;
    for (int64_t at = 0; at < frames; at += blockFrames)
        playbackAdvance(player, blockFrames);
}

void seekRenderToFrame(Player& player, int64_t frame) {
    RenderState& render = player.render;
    const int32_t blockFrames = player.blockFrames;
    if (frame == 0) {
        playbackReset(player, player.song);
        render.used = blockFrames;
        render.block = BlockPosition{};
        render.songFrames = 0;
        return;
    }
    // The block that holds the frame before `frame` is mixed for real: it is
    // the block a render from the start reports there, and the frames that
    // follow in it are handed out next.
    const int64_t lastBlock = (frame - 1) / blockFrames;
    runToBlock(player, lastBlock * blockFrames);
    render.block = mixBlock(player, render.mix, render.pcm);
    render.used = static_cast<int32_t>(frame - lastBlock * blockFrames);
    render.songFrames = frame;
}

} // namespace tundra
