#include "player/device_watch.h"

#include <chrono>

#include "platform/audio.h"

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

// The times of a watch just started, at its first look.
void settle(DeviceWatch& watch, int64_t now) {
    if (!watch.starting) return;
    watch.starting = false;
    watch.lastMoveMicros = now;
    watch.nextDefaultCheckMicros = now + defaultCheckMicros;
    watch.clockFromMicros = now;
    // Without a device, the one that just failed is not tried again at once.
    watch.nextOpenMicros = now + reopenMicros;
}

// The clock takes over from `heard` bytes, heard at `since`.
void startClock(DeviceWatch& watch, uint64_t heard, int64_t since, int64_t openAt) {
    watch.clockBytes = heard;
    watch.clockFromMicros = since;
    watch.clockHeld = false;
    watch.nextOpenMicros = openAt;
    watch.silent.store(true);
}

} // namespace

int64_t monotonicMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void watchStart(DeviceWatch& watch, bool withDevice, bool paused) {
    watch.lastBytes = 0;
    watch.clockBytes = 0;
    watch.clockHeld = false;
    watch.holding = paused;
    watch.starting = true;
    watch.silent.store(!withDevice);
}

uint64_t watchedPosition(DeviceWatch& watch, const SoundDevice& device, SoundOutput* output, int32_t rate,
                         bool& letGo) {
    letGo = false;
    const int64_t now = monotonicMicros();
    settle(watch, now);
    if (output == nullptr) return clockPosition(watch, rate, now);

    const uint64_t bytes = device.position(output);
    if (bytes != watch.lastBytes || watch.holding) {
        watch.lastBytes = bytes;
        watch.lastMoveMicros = now;
    }
    const int64_t stall = static_cast<int64_t>(device.stallMilliseconds) * 1000;
    if (device.lost(output) || (stall > 0 && now - watch.lastMoveMicros >= stall)) {
        // The listener heard nothing new since the last move; the clock
        // counts from then, so the song keeps its time.
        startClock(watch, watch.lastBytes, watch.lastMoveMicros, now + reopenMicros);
        letGo = true;
        return clockPosition(watch, rate, now);
    }
    if (now >= watch.nextDefaultCheckMicros) {
        watch.nextDefaultCheckMicros = now + defaultCheckMicros;
        if (device.defaultMoved(output)) {
            startClock(watch, bytes, now, now);
            letGo = true;
            return clockPosition(watch, rate, now);
        }
    }
    return bytes;
}

void holdWatch(DeviceWatch& watch, bool paused, int32_t rate, int64_t atMicros) {
    if (paused == watch.holding) return;
    settle(watch, atMicros);
    if (paused) {
        watch.clockBytes = clockPosition(watch, rate, atMicros);
        watch.clockHeld = true;
    }
    watch.clockFromMicros = atMicros;
    watch.holding = paused;
}

bool reopenDue(DeviceWatch& watch) {
    const int64_t now = monotonicMicros();
    if (now < watch.nextOpenMicros) return false;
    watch.nextOpenMicros = now + reopenMicros;
    return true;
}

void restartClockInBlock(DeviceWatch& watch, int32_t rate, uint64_t blockBytes) {
    const int64_t now = monotonicMicros();
    const uint64_t heard = clockPosition(watch, rate, now);
    watch.clockBytes = heard % blockBytes;
    watch.clockFromMicros = now;
    watch.clockHeld = watch.holding;
}

void watchReopened(DeviceWatch& watch) {
    const int64_t now = monotonicMicros();
    watch.lastBytes = 0;
    watch.lastMoveMicros = now;
    watch.nextDefaultCheckMicros = now + defaultCheckMicros;
    watch.silent.store(false);
}

} // namespace tundra
