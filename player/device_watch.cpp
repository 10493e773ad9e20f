#include "player/device_watch.h"

#include <chrono>
#include <vector>

#include "platform/audio.h"
#include "platform/thread.h"
#include "player/output.h"

namespace tundra {

namespace {

// How often a missing device is looked for, and how often a working one is
// asked whether the default moved: together within about a second.
constexpr int64_t reopenMicros = 500'000;
constexpr int64_t defaultCheckMicros = 500'000;

// The clock's position now; held still while paused.
uint64_t clockPosition(Player& player, int64_t now) {
    LiveState& live = player.live;
    const int64_t elapsed = now - live.clockFromMicros;
    const uint64_t frames =
        elapsed > 0 ? static_cast<uint64_t>(elapsed) * static_cast<uint64_t>(player.outputRate) / 1'000'000
                    : 0;
    if (!live.holding.load()) {
        live.clockHeld = false;
        return live.clockBytes + frames * 4;
    }
    // Paused: the position stops where the pause found it.
    if (!live.clockHeld) live.clockBytes += frames * 4;
    live.clockHeld = true;
    live.clockFromMicros = now;
    return live.clockBytes;
}

// Lets go of the output; the clock goes on from `heard` bytes, heard at
// `since`.
void dropDevice(Player& player, uint64_t heard, int64_t since, int64_t openAt) {
    LiveState& live = player.live;
    live.clockBytes = heard;
    live.clockFromMicros = since;
    live.clockHeld = false;
    live.nextOpenMicros = openAt;
    live.silent.store(true);
    lockOutput(live);
    SoundOutput* output = live.output;
    live.output = nullptr;
    live.devicePlaying = false;
    unlockOutput(live);
    live.device->close(output); // resets it first: the ring is the player's alone again
}

// Turns the ring (and its log) so that block `first` becomes block 0. The
// heard block moves with it; a reader of the log meanwhile reads an entry
// that is written before heardBlock names it and not again after.
void turnRing(Player& player, int32_t first) {
    LiveState& live = player.live;
    if (first == 0) return;
    const size_t blockValues = static_cast<size_t>(player.blockFrames) * 2;
    const size_t ringValues = blockValues * ringBlocks;
    std::vector<int16_t> ring(live.ring, live.ring + ringValues);
    std::vector<BlockPosition> log(ringBlocks);
    for (int32_t i = 0; i < ringBlocks; ++i)
        log[static_cast<size_t>(i)] = readLogEntry(live.log[i]);
    const auto at = [first](int32_t i) { return static_cast<size_t>((i + first) % ringBlocks); };
    writeLogEntry(live.log[0], log[at(0)]);
    live.heardBlock.store(0);
    for (int32_t i = 1; i < ringBlocks; ++i)
        writeLogEntry(live.log[i], log[at(i)]);
    for (int32_t i = 0; i < ringBlocks; ++i)
        std::copy(ring.begin() + static_cast<std::ptrdiff_t>(at(i) * blockValues),
                  ring.begin() + static_cast<std::ptrdiff_t>((at(i) + 1) * blockValues),
                  live.ring + static_cast<size_t>(i) * blockValues);
    live.writeBlock.store(0, std::memory_order_release);
}

} // namespace

int64_t monotonicMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void watchStart(Player& player) {
    LiveState& live = player.live;
    const int64_t now = monotonicMicros();
    live.lastBytes = 0;
    live.lastMoveMicros = now;
    live.nextDefaultCheckMicros = now + defaultCheckMicros;
    live.clockBytes = 0;
    live.clockFromMicros = now;
    live.clockHeld = false;
    // Without a device, the one that just failed is not tried again at once.
    live.nextOpenMicros = now + reopenMicros;
    live.holding.store(live.paused);
    live.silent.store(live.output == nullptr);
}

uint64_t watchedPosition(Player& player) {
    LiveState& live = player.live;
    const int64_t now = monotonicMicros();
    if (live.output == nullptr) return clockPosition(player, now);

    const uint64_t bytes = live.device->position(live.output);
    if (bytes != live.lastBytes || live.holding.load()) {
        live.lastBytes = bytes;
        live.lastMoveMicros = now;
    }
    const int64_t stall = static_cast<int64_t>(live.device->stallMilliseconds) * 1000;
    if (live.device->lost(live.output) || (stall > 0 && now - live.lastMoveMicros >= stall)) {
        // The listener heard nothing new since the last move; the clock
        // counts from then, so the song keeps its time.
        dropDevice(player, live.lastBytes, live.lastMoveMicros, now + reopenMicros);
        return clockPosition(player, now);
    }
    if (now >= live.nextDefaultCheckMicros) {
        live.nextDefaultCheckMicros = now + defaultCheckMicros;
        if (live.device->defaultMoved(live.output)) {
            dropDevice(player, bytes, now, now);
            return clockPosition(player, now);
        }
    }
    return bytes;
}

void reviveDevice(Player& player) {
    LiveState& live = player.live;
    const int64_t now = monotonicMicros();
    if (live.output != nullptr || now < live.nextOpenMicros) return;
    live.nextOpenMicros = now + reopenMicros;
    SoundOutput* output = live.device->open(player.outputRate);
    if (output == nullptr) return;

    // The block being heard becomes the ring's first, and the clock counts
    // within it, so that a device that will not start leaves all in step.
    const uint64_t heard = clockPosition(player, now);
    const uint64_t blockBytes = static_cast<uint64_t>(player.blockFrames) * 4;
    turnRing(player, live.writeBlock.load(std::memory_order_relaxed));
    live.clockBytes = heard % blockBytes;
    live.clockFromMicros = now;
    live.clockHeld = live.holding.load();

    const uint32_t ringBytes = static_cast<uint32_t>(ringFramesOf(player)) * 4;
    if (!live.device->playLooping(output, live.ring, ringBytes, &live.writeBlock)) {
        live.device->close(output);
        return;
    }
    lockOutput(live);
    live.output = output;
    live.devicePlaying = true;
    if (live.holding.load()) live.device->pause(output, true);
    unlockOutput(live);
    live.lastBytes = 0;
    live.lastMoveMicros = now;
    live.nextDefaultCheckMicros = now + defaultCheckMicros;
    live.silent.store(false);
}

void lockOutput(LiveState& live) {
    while (live.deviceBusy.exchange(true))
        sleepMilliseconds(1);
}

void unlockOutput(LiveState& live) {
    live.deviceBusy.store(false);
}

} // namespace tundra
