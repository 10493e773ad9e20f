// The C interface's live playback: the part of the library that opens the
// platform's sound device and starts the platform's driver.
#include "platform/audio.h"
#include "player/context.h"
#include "player/loader/stream.h"
#if defined(__EMSCRIPTEN__)
#include "player/output_web.h"
#else
#include "player/output_thread.h"
#endif

namespace tundra {

namespace {

bool playLive(Player& player, const Song* song) {
    if (player.output.device == nullptr) player.output.device = &platformSoundDevice();
        // The page has no threads: its pumps feed the ring. Elsewhere a thread of
        // the context's does.
#if defined(__EMSCRIPTEN__)
    return startLive(player, song, pumpDriver);
#else
    return startLive(player, song, threadDriver);
#endif
}

} // namespace

} // namespace tundra

using namespace tundra;

bool tundraPlay(TundraPlayer* player, const Song* song) {
    if (player == nullptr || song == nullptr) return false;
    return playLive(*player, song);
}

bool songPlay(Song* song) {
    if (song == nullptr) return false;
    Player& player = defaultPlayer();
    stopOutput(player);
    if (!streamHooksInstalled()) return false;
    return playLive(player, song);
}
