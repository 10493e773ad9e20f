/*
 * Acts as a sound device that plays nothing: calls through the device table are recorded in one
 * shared log, and the played-byte count advances only when the caller sets it. Starting playback
 * zeroes that count, so a position has to be set after it.
 */
#include "platform/audio_manual.h"

#include <atomic>

namespace {

ManualDeviceLog deviceLog;
std::atomic<uint64_t> position{0};
bool failOpen = false;
bool failPlay = false;

bool manualOpen(int32_t rate) {
    // The log doubles as the device's state, so a second open fails until a close or clear.
    if (failOpen || deviceLog.isOpen) return false;
    deviceLog.isOpen = true;
    deviceLog.rate = rate;
    ++deviceLog.opens;
    return true;
}

bool manualPlayLooping(const int16_t* ring, uint32_t bytes, const std::atomic<int32_t>* published) {
    if (failPlay || !deviceLog.isOpen || ring == nullptr || published == nullptr) return false;
    // As the audio callback would before reading the ring.
    deviceLog.publishedAtPlay = published->load(std::memory_order_acquire);
    deviceLog.ring = ring;
    deviceLog.ringBytes = bytes;
    // Copies the samples as they stand now, since the caller may overwrite its ring later; 8 bytes
    // give 4 samples, or 2 stereo frames.
    deviceLog.ringAtPlay.assign(ring, ring + bytes / 2);
    deviceLog.isPlaying = true;
    ++deviceLog.plays;
    // A device starts counting from the write, as the SDL device does.
    position.store(0, std::memory_order_release);
    return true;
}

uint64_t manualPosition() {
    return position.load(std::memory_order_acquire);
}

void manualReset() {
    ++deviceLog.resets;
    deviceLog.isPlaying = false;
    deviceLog.ring = nullptr;
}

void manualClose() {
    ++deviceLog.closes;
    deviceLog.isOpen = false;
}

const SoundDevice manualDevice{manualOpen, manualPlayLooping, manualPosition, manualReset, manualClose};

} // namespace

const SoundDevice& manualSoundDevice() {
    return manualDevice;
}
void manualSetPosition(uint64_t bytes) {
    position.store(bytes, std::memory_order_release);
}
void manualFailOpen(bool fail) {
    failOpen = fail;
}
void manualFailPlay(bool fail) {
    failPlay = fail;
}
const ManualDeviceLog& manualDeviceLog() {
    return deviceLog;
}

void manualDeviceClear() {
    // Assigns in place, so references from manualDeviceLog stay valid.
    deviceLog = ManualDeviceLog{};
    failOpen = false;
    failPlay = false;
    position.store(0, std::memory_order_release);
}
