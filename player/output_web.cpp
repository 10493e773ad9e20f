// Live output streaming without a thread. The ring, the position log and the
// order of work are those of output.cpp: the ring is rendered whole before
// the device starts, and afterwards every block the device has finished is
// re-rendered, heardBlock moving first. Only the driver differs: instead of
// a thread that polls every 5 ms, pumpLiveOutput runs whenever the page's
// audio node reports that it consumed sound (which goes on in a background
// tab, where frames are not drawn) and on every drawn frame. Without an
// audio node a clock moves the heard position instead.
#include <emscripten.h>

#include <cstdlib>
#include <new>

#include "platform/audio.h"
#include "platform/audio_web.h"
#include "player/loader/stream.h"
#include "player/output.h"
#include "player/output_web.h"
#include "player/playback.h"
#include "player/render.h"
#include "player/seek.h"

namespace tundra {

namespace {

// The contexts playing live, for the pump; the show has one.
constexpr int maxLivePlayers = 8;
Player* livePlayers[maxLivePlayers];

void forgetLive(Player* player) {
    for (Player*& p : livePlayers)
        if (p == player) p = nullptr;
}

bool rememberLive(Player* player) {
    for (Player*& p : livePlayers) {
        if (p == nullptr) {
            p = player;
            return true;
        }
    }
    return false;
}

void releaseLive(Player& player) {
    LiveState& live = player.live;
    forgetLive(&player);
    std::free(live.mixAllocation);
    live.mixAllocation = nullptr;
    live.mix = nullptr;
    delete[] live.log;
    live.log = nullptr;
    if (live.output != nullptr) {
        if (live.devicePlaying) live.device->reset(live.output);
        live.devicePlaying = false;
        live.device->close(live.output);
        live.output = nullptr;
    }
    std::free(live.ring);
    live.ring = nullptr;
    live.paused = false;
    live.silent.store(false);
    live.watchedRowHeard.store(false);
    live.writeBlock.store(0);
    live.heardBlock.store(0);
    player.liveControl = nullptr;
}

int32_t playingBlock(const Player& player, uint64_t bytes) {
    const uint64_t ringFrames = static_cast<uint64_t>(ringFramesOf(player));
    return static_cast<int32_t>(((bytes / 4) % ringFrames) / static_cast<uint64_t>(player.blockFrames));
}

int64_t nowMicros() {
    return static_cast<int64_t>(emscripten_get_now() * 1000.0);
}

// Without the page's audio node (a browser that would not make one) the
// heard position moves on with the clock, in silence, as on the desktop
// without a device; held while paused.
uint64_t clockPosition(const Player& player) {
    const LiveState& live = player.live;
    if (live.clockHeld) return live.clockBytes;
    const int64_t elapsed = nowMicros() - live.clockFromMicros;
    const uint64_t frames =
        elapsed > 0 ? static_cast<uint64_t>(elapsed) * static_cast<uint64_t>(player.outputRate) / 1'000'000
                    : 0;
    return live.clockBytes + frames * 4;
}

void holdClock(Player& player, bool held) {
    LiveState& live = player.live;
    if (held && !live.clockHeld) live.clockBytes = clockPosition(player);
    live.clockFromMicros = nowMicros();
    live.clockHeld = held;
}

void pumpOne(Player& player) {
    LiveState& live = player.live;
    const uint64_t heard =
        live.output != nullptr ? live.device->position(live.output) : clockPosition(player);
    const int32_t playing = playingBlock(player, heard);
    while (live.writeBlock.load() != playing) {
        advanceHeardBlock(live);
        const int32_t block = live.writeBlock.load();
        renderBlock(player);
        if (live.output != nullptr)
            webAudioSend(live.ring + block * player.blockFrames * 2,
                         static_cast<uint32_t>(player.blockFrames) * 4);
    }
}

bool prefillAndPlay(Player& player) {
    LiveState& live = player.live;
    live.writeBlock.store(0);
    live.heardBlock.store(0);
    for (int32_t i = 0; i < ringBlocks; ++i)
        renderBlock(player);
    noteHeardBlock(live, 0);
    live.silent.store(live.output == nullptr);
    if (live.output == nullptr) {
        live.clockBytes = 0;
        live.clockHeld = false;
        holdClock(player, live.paused);
        return true;
    }
    const uint32_t ringBytes = static_cast<uint32_t>(ringFramesOf(player)) * 4;
    if (!live.device->playLooping(live.output, live.ring, ringBytes, &live.writeBlock)) return false;
    live.devicePlaying = true;
    if (live.paused) live.device->pause(live.output, true);
    return true;
}

void stopLiveNow(Player* player) {
    releaseLive(*player);
}

bool seekLive(Player* player, int32_t order, int64_t orderFrames) {
    LiveState& live = player->live;
    if (live.output != nullptr) live.device->reset(live.output);
    live.devicePlaying = false;
    seekToOrder(*player, order, orderFrames);
    if (!prefillAndPlay(*player)) {
        stopPlayback(*player);
        return false;
    }
    return true;
}

bool seekLiveFrame(Player* player, int64_t frame) {
    LiveState& live = player->live;
    if (live.output != nullptr) live.device->reset(live.output);
    live.devicePlaying = false;
    runToBlock(*player, frame / player->blockFrames * player->blockFrames);
    if (!prefillAndPlay(*player)) {
        stopPlayback(*player);
        return false;
    }
    return true;
}

void pauseLive(Player* player, bool paused) {
    LiveState& live = player->live;
    live.paused = paused;
    if (live.devicePlaying) live.device->pause(live.output, paused);
    if (live.output == nullptr) holdClock(*player, paused);
}

const LiveControl liveControl{stopLiveNow, seekLive, pauseLive, seekLiveFrame};

} // namespace

bool startLive(Player& player, const Song* song) {
    stopPlayback(player);
    playbackReset(player, song);
    LiveState& live = player.live;
    player.liveControl = &liveControl;
    if (live.device == nullptr) live.device = &platformSoundDevice();
    live.log = new (std::nothrow) LogEntry[ringBlocks]();
    // Null when the page has no audio node: the clock stands in.
    live.output = live.log != nullptr ? live.device->open(player.outputRate) : nullptr;
    if (live.log == nullptr || !rememberLive(&player)) {
        stopPlayback(player);
        return false;
    }
    const int32_t ringFrames = ringFramesOf(player);
    live.ring = static_cast<int16_t*>(std::calloc(static_cast<size_t>(ringFrames) * 2, sizeof(int16_t)));
    live.mix = allocateMix(ringFrames, &live.mixAllocation);
    if (live.ring == nullptr || live.mix == nullptr || !prefillAndPlay(player)) {
        stopPlayback(player);
        return false;
    }
    return true;
}

void pumpLiveOutput() {
    for (Player* player : livePlayers)
        if (player != nullptr) pumpOne(*player);
}

} // namespace tundra

using namespace tundra;

bool tundraPlay(TundraPlayer* player, const Song* song) {
    if (player == nullptr || song == nullptr) return false;
    return startLive(*player, song);
}

bool songPlay(Song* song) {
    if (song == nullptr) return false;
    Player& player = defaultPlayer();
    stopPlayback(player);
    if (!streamHooksInstalled()) return false;
    return startLive(player, song);
}
