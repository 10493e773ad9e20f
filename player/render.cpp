// Offline rendering: the song is mixed block by block, exactly as for the
// device (the gain ramps carry their rounding across block ends, so the
// blocks must fall where the device's do), and the caller takes any number
// of frames from the blocks.
#include "player/render.h"

#include <cstdlib>
#include <cstring>

#include "player/loader/stream.h"
#include "player/playback.h"

namespace tundra {

namespace {

// Frees `mixAllocation` and not `mix`, which `allocateMix` hands back separately. Resetting the
// whole state afterwards leaves no stale pointer, so releasing twice in a row does no harm.
void releaseRender(RenderState& render) {
    std::free(render.mixAllocation);
    std::free(render.pcm);
    render = RenderState{};
}

} // namespace

void stopPlayback(Player& player) {
    if (player.liveControl != nullptr) player.liveControl->stop(&player);
    releaseRender(player.render);
    player.song = nullptr;
}

bool startRender(Player& player, const Song* song) {
    // Has to come before the allocations below, which overwrite the buffer pointers and would leak
    // those of an earlier render.
    stopPlayback(player);
    playbackReset(player, song);
    RenderState& render = player.render;
    render.mix = allocateMix(player.blockFrames, &render.mixAllocation);
    render.pcm =
        static_cast<int16_t*>(std::calloc(static_cast<size_t>(player.blockFrames) * 2, sizeof(int16_t)));
    // One allocation may have succeeded; `stopPlayback` frees whichever did, as freeing null does
    // nothing.
    if (render.mix == nullptr || render.pcm == nullptr) {
        stopPlayback(player);
        return false;
    }
    // A block counted as fully used makes the first `renderFrames` call mix one before it copies.
    render.used = player.blockFrames; // nothing rendered yet
    render.running = true;
    return true;
}

// Frames left in a block wait for the next call: with blocks of 1000 frames, asking for 1500 mixes
// two and leaves `used` at 500, so the next call starts with the remaining 500.
int32_t renderFrames(Player& player, int16_t* pcm, float* out, int32_t frames) {
    RenderState& render = player.render;
    const PlayState& state = player.state;
    const int32_t blockFrames = player.blockFrames;
    int32_t done = 0;
    while (done < frames) {
        // Tested before mixing, so that no further block is mixed once the end has been handed
        // out.
        if (state.ended && render.songFrames >= state.endedAt) break;
        if (render.used == blockFrames) {
            render.block = mixBlock(player, render.mix, render.pcm);
            render.used = 0;
        }
        int64_t take = blockFrames - render.used < frames - done ? blockFrames - render.used : frames - done;
        // The song may have ended inside the block just mixed.
        if (state.ended && state.endedAt - render.songFrames < take) take = state.endedAt - render.songFrames;
        // Reached when the end lies at the first frame of the block just mixed; without the break
        // the loop would not advance.
        if (take <= 0) break;
        // Noted only once frames of the block are handed out, and kept across later blocks.
        if (render.block.watchedRowBegan) render.watchedRowHeard = true;
        if (pcm != nullptr)
            std::memcpy(pcm + 2 * static_cast<size_t>(done), render.pcm + 2 * render.used,
                        sizeof(int16_t) * 2 * static_cast<size_t>(take));
        if (out != nullptr) {
            // The mix is in 16-bit units, so 16384 becomes 0.5. Nothing is clamped here.
            const float* from = render.mix + 2 * render.used;
            float* to = out + 2 * static_cast<size_t>(done);
            for (int32_t i = 0; i < 2 * take; ++i)
                to[i] = from[i] * (1.0f / 32768.0f);
        }
        render.used += static_cast<int32_t>(take);
        render.songFrames += take;
        done += static_cast<int32_t>(take);
    }
    return done;
}

} // namespace tundra

using namespace tundra;

bool tundraStart(TundraPlayer* player, const Song* song) {
    if (player == nullptr || song == nullptr) return false;
    return startRender(*player, song);
}

int32_t tundraRender(TundraPlayer* player, int16_t* pcm, int32_t frames) {
    if (player == nullptr || !player->render.running || pcm == nullptr || frames <= 0) return 0;
    return renderFrames(*player, pcm, nullptr, frames);
}

// Shares its place in the song with `tundraRender`: a call to either continues where the last one
// stopped.
int32_t tundraRenderFloat(TundraPlayer* player, float* out, int32_t frames) {
    if (player == nullptr || !player->render.running || out == nullptr || frames <= 0) return 0;
    return renderFrames(*player, nullptr, out, frames);
}

// A null song leaves the default player as it was, while absent stream hooks stop it.
bool songRenderStart(Song* song) {
    if (song == nullptr) return false;
    Player& player = defaultPlayer();
    if (!streamHooksInstalled()) {
        stopPlayback(player);
        return false;
    }
    return startRender(player, song);
}

int32_t songRenderBlocks(int16_t* pcm, PositionLogEntry* positions, int32_t blocks) {
    Player& player = defaultPlayer();
    if (!player.render.running || pcm == nullptr || blocks <= 0) return 0;
    const int32_t blockFrames = player.blockFrames;
    for (int32_t i = 0; i < blocks; ++i) {
        renderFrames(player, pcm + static_cast<size_t>(i) * blockFrames * 2, nullptr, blockFrames);
        if (positions != nullptr)
            positions[i] = PositionLogEntry{static_cast<uint8_t>(player.render.block.order),
                                            static_cast<uint8_t>(player.render.block.row)};
    }
    return blocks;
}
