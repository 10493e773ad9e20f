/*
 * Simulates playback from the steady clock without a thread of its own: an output advances only
 * when its position is asked for. That query works out the bytes due, copies the new ones from the
 * looping ring into the output's recording, and applies the failure taken when play began.
 * Recordings, the pending failure, the device's presence and the default's generation are shared
 * by all outputs under one mutex. Recordings outlive their outputs, so they can be compared after
 * a close.
 */
#include "tests/support/audio_unreliable.h"

#include <chrono>
#include <limits>
#include <mutex>
#include <new>

namespace tundra {

struct SoundOutput {
    int32_t rate;
    // An index stays right when a later open makes the list of recordings reallocate; a pointer
    // might not.
    int32_t index;      // of its recording
    int32_t generation; // of the default output it opened on
    const int16_t* ring;
    uint32_t ringBytes;
    const std::atomic<int32_t>* published;
    std::chrono::steady_clock::time_point since; // of the play, less the time held by pauses
    std::chrono::steady_clock::time_point pausedAt;
    bool paused;
    uint64_t played; // bytes copied into its recording
    uint64_t endAt;  // where it dies or stalls
    Failure failure;
};

namespace {

std::mutex lock; // the device's state, against the test's thread
std::vector<std::vector<int16_t>> recordings;
// The largest value means no failure, as no real byte count gets there.
uint64_t nextEndAt = std::numeric_limits<uint64_t>::max();
Failure nextFailure = Failure::dies;
bool present = true;
int32_t generation = 0;

SoundOutput* unreliableOpen(int32_t rate) {
    std::lock_guard<std::mutex> hold(lock);
    if (!present || rate <= 0) return nullptr;
    auto* output = new (std::nothrow) SoundOutput{};
    if (output == nullptr) return nullptr;
    output->rate = rate;
    output->index = static_cast<int32_t>(recordings.size());
    output->generation = generation;
    output->endAt = std::numeric_limits<uint64_t>::max();
    recordings.emplace_back();
    return output;
}

bool unreliablePlayLooping(SoundOutput* output, const int16_t* ring, uint32_t bytes,
                           const std::atomic<int32_t>* published) {
    std::lock_guard<std::mutex> hold(lock);
    if (output == nullptr || ring == nullptr || published == nullptr || bytes < 4 || !present) return false;
    output->ring = ring;
    // Keeps whole frames of two 16-bit samples: 4410 bytes become 4408. Refusing fewer than 4
    // above keeps this from being 0, which the position query divides by.
    output->ringBytes = bytes - bytes % 4;
    output->published = published;
    output->since = std::chrono::steady_clock::now();
    output->paused = false;
    output->played = 0;
    output->endAt = nextEndAt;
    output->failure = nextFailure;
    // The failure is used up by one play; the next play runs without an end unless a new one is
    // set.
    nextEndAt = std::numeric_limits<uint64_t>::max();
    return true;
}

// Bytes the output has played by now, as the clock and its failure allow.
uint64_t playedBy(const SoundOutput& output, std::chrono::steady_clock::time_point now) {
    // After a reset, or with no device, the count stays at what was last recorded. The caller
    // holds the lock.
    if (output.ring == nullptr || !present) return output.played;
    const auto at = output.paused ? output.pausedAt : now;
    const int64_t micros = std::chrono::duration_cast<std::chrono::microseconds>(at - output.since).count();
    // Dividing before multiplying by 4 drops part frames: 1010 microseconds at 44100 Hz give 44
    // frames, so 176 bytes, not 178.
    const uint64_t bytes =
        static_cast<uint64_t>(micros > 0 ? micros : 0) * static_cast<uint64_t>(output.rate) / 1'000'000 * 4;
    return bytes < output.endAt ? bytes : output.endAt;
}

uint64_t unreliablePosition(SoundOutput* output) {
    std::lock_guard<std::mutex> hold(lock);
    if (output == nullptr) return 0;
    const uint64_t bytes = playedBy(*output, std::chrono::steady_clock::now());
    if (bytes > output->played) {
        // What a sound card's callback would have copied by now.
        output->published->load(std::memory_order_acquire);
        std::vector<int16_t>& recording = recordings[static_cast<size_t>(output->index)];
        // Here b counts on across laps and the remainder finds its place in the ring: with an
        // 8-byte ring, byte 10 is byte 2, sample 1. Starting at played keeps repeated queries from
        // recording anything twice.
        for (uint64_t b = output->played; b < bytes; b += 2)
            recording.push_back(output->ring[(b % output->ringBytes) / 2]);
        output->played = bytes;
    }
    // Removed: no device is there until the test plugs one in again.
    if (output->ring != nullptr && output->failure == Failure::dies && output->played >= output->endAt)
        present = false;
    return output->played;
}

void unreliablePause(SoundOutput* output, bool paused) {
    std::lock_guard<std::mutex> hold(lock);
    // A repeated pause would move pausedAt forward and a repeated resume would add the same hold
    // again, so a call that changes nothing stops here.
    if (output == nullptr || output->ring == nullptr || paused == output->paused) return;
    const auto now = std::chrono::steady_clock::now();
    if (paused)
        output->pausedAt = now;
    else
        output->since += now - output->pausedAt;
    output->paused = paused;
}

void unreliableReset(SoundOutput* output) {
    std::lock_guard<std::mutex> hold(lock);
    if (output != nullptr) output->ring = nullptr;
}

void unreliableClose(SoundOutput* output) {
    // Reset takes the lock itself; holding it here already would deadlock, as the mutex is not
    // recursive.
    unreliableReset(output);
    delete output;
}

bool unreliableLost(SoundOutput* output) {
    std::lock_guard<std::mutex> hold(lock);
    if (output == nullptr) return false;
    // Presence belongs to the device, so when one output dies the others are lost too. A stall
    // leaves this false and shows only in the position.
    return !present;
}

bool unreliableDefaultMoved(SoundOutput* output) {
    std::lock_guard<std::mutex> hold(lock);
    // An output opened at generation 0 reports true after one move; one opened after that holds 1
    // and reports false.
    return output != nullptr && output->generation != generation;
}

const SoundDevice unreliableDevice{unreliableOpen,  unreliablePlayLooping,  unreliablePosition,
                                   unreliablePause, unreliableReset,        unreliableClose,
                                   unreliableLost,  unreliableDefaultMoved, unreliableStallMilliseconds,
                                   nullptr};

} // namespace

const SoundDevice& unreliableSoundDevice() {
    return unreliableDevice;
}

void unreliableFailAt(uint64_t bytes, Failure failure) {
    std::lock_guard<std::mutex> hold(lock);
    nextEndAt = bytes;
    nextFailure = failure;
}

void unreliablePlugIn(bool plugged) {
    std::lock_guard<std::mutex> hold(lock);
    present = plugged;
}

void unreliableMoveDefault() {
    std::lock_guard<std::mutex> hold(lock);
    ++generation;
}

std::vector<std::vector<int16_t>> unreliableRecordings() {
    std::lock_guard<std::mutex> hold(lock);
    return recordings;
}

int32_t unreliableOpens() {
    std::lock_guard<std::mutex> hold(lock);
    // Each successful open adds one recording, even if nothing is ever played into it.
    return static_cast<int32_t>(recordings.size());
}

void unreliableDeviceClear() {
    std::lock_guard<std::mutex> hold(lock);
    // An output still open would keep an index into this emptied list.
    recordings.clear();
    nextEndAt = std::numeric_limits<uint64_t>::max();
    nextFailure = Failure::dies;
    present = true;
    generation = 0;
}

} // namespace tundra
