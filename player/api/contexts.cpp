// The C interface for playback contexts: creating them, rendering and
// stopping, seeking and asking where they are. Live playback starts in
// live.cpp, the part of the library that needs a sound device.
#include <new>

#include "player/context.h"

namespace tundra {

// Creates and destroys playback contexts and checks the arguments of the calls that drive them,
// leaving the work to the playback code. The output mode decides which calls apply: rendering
// needs a render, pausing needs live playback, and seeking or asking the position works in either
// while the context plays. The default context is built on first use and takes the default rate
// when its own is still 0.
Player& defaultPlayer() {
    static Player player{};
    if (player.outputRate == 0) player.outputRate = TUNDRA_DEFAULT_RATE;
    return player;
}

} // namespace tundra

using namespace tundra;

TundraPlayer* tundraCreate(int32_t rate) {
    if (rate < TUNDRA_MIN_RATE || rate > TUNDRA_MAX_RATE) return nullptr;
    // The caller owns the new context and gives it back through tundraDestroy; a failed allocation
    // gives null and throws nothing.
    auto* player = new (std::nothrow) Player{};
    if (player == nullptr) return nullptr;
    player->outputRate = rate;
    return player;
}

void tundraDestroy(TundraPlayer* player) {
    if (player == nullptr) return;
    // Output ends before the context it works on is deleted.
    stopOutput(*player);
    delete player;
}

bool tundraStart(TundraPlayer* player, const Song* song) {
    if (player == nullptr || song == nullptr) return false;
    return startRender(*player, song);
}

int32_t tundraRender(TundraPlayer* player, int16_t* pcm, int32_t frames) {
    // Outside a render this writes nothing and returns 0, so a live context cannot be drained from
    // here.
    if (player == nullptr || player->output.mode != OutputMode::render || pcm == nullptr || frames <= 0)
        return 0;
    // One of the two buffers is given and the other is null: 16-bit samples here, floats in
    // tundraRenderFloat.
    return renderFrames(*player, pcm, nullptr, frames);
}

int32_t tundraRenderFloat(TundraPlayer* player, float* out, int32_t frames) {
    if (player == nullptr || player->output.mode != OutputMode::render || out == nullptr || frames <= 0)
        return 0;
    return renderFrames(*player, nullptr, out, frames);
}

bool tundraStop(TundraPlayer* player) {
    if (player == nullptr) return false;
    stopOutput(*player);
    return true;
}

bool tundraPause(TundraPlayer* player, bool paused) {
    if (player == nullptr || player->output.mode != OutputMode::live) return false;
    return pauseLive(*player, paused);
}

bool tundraSeekOrder(TundraPlayer* player, int32_t order) {
    // The song is read only once the context is known to play. With a songLength of 10, orders 0
    // to 9 pass.
    if (player == nullptr || !playing(*player) || order < 0 || order >= player->replayer.song->songLength)
        return false;
    return seekToOrder(*player, order);
}

bool tundraSeekFrame(TundraPlayer* player, int64_t frame) {
    // Only a negative frame is refused here; one beyond the song's end is left to seekToFrame.
    if (player == nullptr || !playing(*player) || frame < 0) return false;
    return seekToFrame(*player, frame);
}

bool tundraGetPosition(const TundraPlayer* player, TundraPosition* position) {
    if (position == nullptr) return false;
    *position = TundraPosition{};
    if (player == nullptr || !playing(*player)) return false;
    const BlockPosition block = heardPosition(*player);
    position->order = block.order;
    // The block holds no pattern number, so it is looked up from the order being heard.
    position->pattern = player->replayer.song->orders[block.order];
    position->row = block.row;
    position->tick = block.tick;
    position->frames = block.frames;
    position->endsPassed = block.endsPassed;
    return true;
}

bool tundraPlaysSilently(const TundraPlayer* player) {
    return player != nullptr && player->output.mode == OutputMode::live && player->output.watch.silent.load();
}
