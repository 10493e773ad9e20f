// Live output streaming. The device loops one ring of ringBlocks blocks; the
// streaming thread polls the device's position every 5 ms and re-renders
// every block the device has finished, so the ring always holds about two
// seconds of sound not yet heard. Each block's position goes to the log, so
// the position queries answer for the sound heard, not the sound being
// mixed. While the device is gone, a clock moves the position instead
// (device_watch.cpp).
#include "player/output.h"

#include <cstdlib>
#include <new>

#include "platform/audio.h"
#include "platform/thread.h"
#include "player/device_watch.h"
#include "player/loader/stream.h"
#include "player/playback.h"
#include "player/render.h"
#include "player/seek.h"

namespace tundra {

static_assert(std::atomic<uint32_t>::is_always_lock_free);
static_assert(std::atomic<int32_t>::is_always_lock_free);

namespace {

// Releases everything live playback may have made, in any state; the
// streaming thread must have ended.
void releaseLive(Player& player) {
    LiveState& live = player.live;
    std::free(live.mixAllocation);
    live.mixAllocation = nullptr;
    live.mix = nullptr;
    delete[] live.log;
    live.log = nullptr;
    if (live.output != nullptr) {
        // Reset first, so the device lets go of the ring before it goes.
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
    live.holding.store(false);
    live.writeBlock.store(0, std::memory_order_release);
    live.heardBlock.store(0, std::memory_order_release);
    player.liveControl = nullptr;
}

// Which ring block the device is in, from the bytes it has played. The
// count is 64-bit, so the mapping runs on unbroken past 2^32 bytes.
int32_t playingBlock(const Player& player, uint64_t bytes) {
    const uint64_t ringFrames = static_cast<uint64_t>(ringFramesOf(player));
    return static_cast<int32_t>(((bytes / 4) % ringFrames) / static_cast<uint64_t>(player.blockFrames));
}

void streamThread(void* data) {
    Player& player = *static_cast<Player*>(data);
    LiveState& live = player.live;
    live.threadFinished.store(false);
    raiseThreadPriority(); // best effort
    while (!live.stopRequested.load()) {
        const int32_t playing = playingBlock(player, watchedPosition(player));
        // Catch up with the device: every finished block, in ring order,
        // never the one being played. heardBlock moves first, so the log
        // entry a reader takes is never the one being rewritten.
        while (live.writeBlock.load(std::memory_order_relaxed) != playing && !live.stopRequested.load()) {
            live.renderBusy.store(true);
            advanceHeardBlock(live);
            renderBlock(player);
            live.renderBusy.store(false);
        }
        if (!live.stopRequested.load()) reviveDevice(player);
        sleepMilliseconds(5);
    }
    live.threadFinished.store(true);
}

// Ends the streaming thread; returns once it has left its loop.
void endThread(LiveState& live) {
    live.stopRequested.store(true);
    while (live.renderBusy.load()) {
        // Spin: a block renders in well under a millisecond.
    }
    if (live.thread != nullptr) {
        while (!live.threadFinished.load())
            sleepMilliseconds(10);
        threadJoin(live.thread);
        live.thread = nullptr;
    }
}

// Fills the whole ring from the song's current state on the caller's thread
// (blocks 0..ringBlocks-1 in order, leaving writeBlock back at 0), starts
// the device on it (the clock, when the context has no device or the device
// will not play) and the thread after it. False, with everything left to
// release, when the thread cannot start.
bool prefillAndRun(Player& player) {
    LiveState& live = player.live;
    live.writeBlock.store(0, std::memory_order_relaxed);
    live.heardBlock.store(0, std::memory_order_relaxed);
    for (int32_t i = 0; i < ringBlocks; ++i)
        renderBlock(player);
    noteHeardBlock(live, 0);
    const uint32_t ringBytes = static_cast<uint32_t>(ringFramesOf(player)) * 4;
    if (live.output != nullptr) {
        if (live.device->playLooping(live.output, live.ring, ringBytes, &live.writeBlock)) {
            live.devicePlaying = true;
            if (live.paused) live.device->pause(live.output, true);
        } else {
            live.device->close(live.output);
            live.output = nullptr;
        }
    }
    watchStart(player);

    live.stopRequested.store(false);
    // Cleared before the thread exists, so a stop that comes before the
    // thread first runs still waits for it.
    live.threadFinished.store(false);
    live.thread = threadStart(streamThread, &player);
    if (live.thread == nullptr) {
        live.threadFinished.store(true);
        return false;
    }
    return true;
}

void stopLiveNow(Player* player) {
    endThread(player->live);
    releaseLive(*player);
}

bool seekLive(Player* player, int32_t order, int64_t orderFrames) {
    LiveState& live = player->live;
    // The thread owns the song's state while it runs: stop it, drop the sound
    // mixed ahead, and start again from the new place.
    endThread(live);
    if (live.output != nullptr) live.device->reset(live.output);
    live.devicePlaying = false;
    seekToOrder(*player, order, orderFrames);
    if (!prefillAndRun(*player)) {
        stopPlayback(*player);
        return false;
    }
    return true;
}

bool seekLiveFrame(Player* player, int64_t frame) {
    LiveState& live = player->live;
    endThread(live);
    if (live.output != nullptr) live.device->reset(live.output);
    live.devicePlaying = false;
    runToBlock(*player, frame / player->blockFrames * player->blockFrames);
    if (!prefillAndRun(*player)) {
        stopPlayback(*player);
        return false;
    }
    return true;
}

void pauseLive(Player* player, bool paused) {
    LiveState& live = player->live;
    // The streaming thread may be swapping the output just now.
    lockOutput(live);
    live.paused = paused;
    live.holding.store(paused);
    if (live.devicePlaying) live.device->pause(live.output, paused);
    unlockOutput(live);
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
    if (live.log == nullptr) {
        stopPlayback(player);
        return false;
    }
    // Null when no device opens: the clock stands in, as after a loss.
    live.output = live.device->open(player.outputRate);
    const int32_t ringFrames = ringFramesOf(player);
    live.ring = static_cast<int16_t*>(std::calloc(static_cast<size_t>(ringFrames) * 2, sizeof(int16_t)));
    live.mix = allocateMix(ringFrames, &live.mixAllocation);
    if (live.ring == nullptr || live.mix == nullptr || !prefillAndRun(player)) {
        stopPlayback(player);
        return false;
    }
    return true;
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
