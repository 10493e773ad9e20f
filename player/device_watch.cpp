#include "player/device_watch.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/audio.h"
#include "player/context.h"
#include "player/output.h"

namespace tundra {

namespace {

// How often a missing device is looked for, and how often a working one is
// asked whether the default moved: together within about a second.
constexpr int64_t reopenMicros = 500'000;
constexpr int64_t defaultCheckMicros = 500'000;

// The clock's position now; held still while paused.
uint64_t clockPosition(DeviceWatch& watch, int32_t rate, int64_t now) {
    const int64_t elapsed = now - watch.clockFromMicros;
    const uint64_t frames =
        elapsed > 0 ? static_cast<uint64_t>(elapsed) * static_cast<uint64_t>(rate) / 1'000'000 : 0;
    if (!watch.holding) {
        watch.clockHeld = false;
        return watch.clockBytes + frames * 4;
    }
    // Paused: the position stops where the pause found it.
    if (!watch.clockHeld) watch.clockBytes += frames * 4;
    watch.clockHeld = true;
    watch.clockFromMicros = now;
    return watch.clockBytes;
}

// Lets go of the output; the clock goes on from `heard` bytes, heard at
// `since`.
void dropDevice(Output& out, uint64_t heard, int64_t since, int64_t openAt) {
    DeviceWatch& watch = out.watch;
    watch.clockBytes = heard;
    watch.clockFromMicros = since;
    watch.clockHeld = false;
    watch.nextOpenMicros = openAt;
    watch.silent.store(true);
    SoundOutput* output = out.output;
    out.output = nullptr;
    out.devicePlaying = false;
    out.device->close(output); // resets it first: the ring is the player's alone again
}

// Turns the ring (and its log) so that block `first` becomes block 0. The
// heard block moves with it; a reader of the log meanwhile reads an entry
// that is written before heardBlock names it and not again after.
void turnRing(Output& out, int32_t first) {
    if (first == 0) return;
    const int32_t blocks = out.blockCount;
    const size_t blockValues = static_cast<size_t>(out.blockFrames) * 2;
    const size_t ringValues = blockValues * static_cast<size_t>(blocks);
    std::vector<int16_t> ring(out.ring, out.ring + ringValues);
    std::vector<BlockPosition> log(static_cast<size_t>(blocks));
    for (int32_t i = 0; i < blocks; ++i)
        log[static_cast<size_t>(i)] = readLogEntry(out.log[i]);
    const auto at = [first, blocks](int32_t i) { return static_cast<size_t>((i + first) % blocks); };
    writeLogEntry(out.log[0], log[at(0)]);
    out.heardBlock.store(0);
    for (int32_t i = 1; i < blocks; ++i)
        writeLogEntry(out.log[i], log[at(i)]);
    for (int32_t i = 0; i < blocks; ++i)
        std::copy(ring.begin() + static_cast<std::ptrdiff_t>(at(i) * blockValues),
                  ring.begin() + static_cast<std::ptrdiff_t>((at(i) + 1) * blockValues),
                  out.ring + static_cast<size_t>(i) * blockValues);
    out.writeBlock.store(0, std::memory_order_release);
}

} // namespace

int64_t monotonicMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void watchStart(Output& out) {
    DeviceWatch& watch = out.watch;
    const int64_t now = monotonicMicros();
    watch.lastBytes = 0;
    watch.lastMoveMicros = now;
    watch.nextDefaultCheckMicros = now + defaultCheckMicros;
    watch.clockBytes = 0;
    watch.clockFromMicros = now;
    watch.clockHeld = false;
    watch.nextOpenMicros = now;
    watch.holding = out.paused;
    watch.silent.store(out.output == nullptr);
}

uint64_t watchedPosition(Output& out, int32_t rate) {
    DeviceWatch& watch = out.watch;
    const int64_t now = monotonicMicros();
    if (out.output == nullptr) return clockPosition(watch, rate, now);

    const uint64_t bytes = out.device->position(out.output);
    if (bytes != watch.lastBytes || watch.holding) {
        watch.lastBytes = bytes;
        watch.lastMoveMicros = now;
    }
    const int64_t stall = static_cast<int64_t>(out.device->stallMilliseconds) * 1000;
    if (out.device->lost(out.output) || (stall > 0 && now - watch.lastMoveMicros >= stall)) {
        // The listener heard nothing new since the last move; the clock
        // counts from then, so the song keeps its time.
        dropDevice(out, watch.lastBytes, watch.lastMoveMicros, now + reopenMicros);
        return clockPosition(watch, rate, now);
    }
    if (now >= watch.nextDefaultCheckMicros) {
        watch.nextDefaultCheckMicros = now + defaultCheckMicros;
        if (out.device->defaultMoved(out.output)) {
            dropDevice(out, bytes, now, now);
            return clockPosition(watch, rate, now);
        }
    }
    return bytes;
}

void reviveDevice(Output& out, int32_t rate) {
    DeviceWatch& watch = out.watch;
    const int64_t now = monotonicMicros();
    if (out.output != nullptr || now < watch.nextOpenMicros) return;
    watch.nextOpenMicros = now + reopenMicros;
    SoundOutput* output = out.device->open(rate);
    if (output == nullptr) return;

    // The block being heard becomes the ring's first, and the clock counts
    // within it, so that a device that will not start leaves all in step.
    const uint64_t heard = clockPosition(watch, rate, now);
    const uint64_t blockBytes = static_cast<uint64_t>(out.blockFrames) * 4;
    turnRing(out, out.writeBlock.load(std::memory_order_relaxed));
    watch.clockBytes = heard % blockBytes;
    watch.clockFromMicros = now;
    watch.clockHeld = watch.holding;

    if (!out.device->playLooping(output, out.ring, ringSizeBytes(out), &out.writeBlock)) {
        out.device->close(output);
        return;
    }
    out.output = output;
    out.devicePlaying = true;
    if (watch.holding) out.device->pause(output, true);
    watch.lastBytes = 0;
    watch.lastMoveMicros = now;
    watch.nextDefaultCheckMicros = now + defaultCheckMicros;
    watch.silent.store(false);
}

bool playingSilently(const Player& player) {
    return player.output.watch.silent.load();
}

} // namespace tundra
