/*
 * Stands in for a sound device by recording each request and reporting a position set by hand. The
 * device table hands these functions to a player, and all outputs share one log, one position and
 * two failure switches. Only the position is atomic, because a streaming thread reads it while a
 * test moves it; the log and switches are plain data, so the threads must not touch them at once.
 */
#include "tests/support/audio_manual.h"

#include <atomic>
#include <new>

namespace tundra {

struct SoundOutput {
    bool playing;
};

namespace {

ManualDeviceLog deviceLog;
std::atomic<uint64_t> position{0};
bool failOpen = false;
bool failPlay = false;
// Lets isPlaying stay true while another output still plays: with two playing, one stop leaves 1,
// the next 0.
int32_t playingOutputs = 0;

SoundOutput* manualOpen(int32_t rate) {
    if (failOpen) return nullptr;
    auto* output = new (std::nothrow) SoundOutput{};
    if (output == nullptr) return nullptr;
    deviceLog.rate = rate;
    ++deviceLog.opens;
    ++deviceLog.openOutputs;
    deviceLog.isOpen = true;
    return output;
}

bool manualPlayLooping(SoundOutput* output, const int16_t* ring, uint32_t bytes,
                       const std::atomic<int32_t>* published) {
    if (failPlay || output == nullptr || ring == nullptr || published == nullptr) return false;
    // As an audio callback would before reading the ring.
    deviceLog.publishedAtPlay = published->load(std::memory_order_acquire);
    deviceLog.ring = ring;
    deviceLog.ringBytes = bytes;
    // Two bytes make a sample, so 8 bytes copy 4 samples. The copy still shows the ring as play
    // began after the player refills it.
    deviceLog.ringAtPlay.assign(ring, ring + bytes / 2);
    // Playing again without a reset must not count this output twice, or isPlaying would stay true
    // once it stops.
    if (!output->playing) ++playingOutputs;
    output->playing = true;
    deviceLog.isPlaying = true;
    ++deviceLog.plays;
    // A device starts counting from the write, as the real ones do.
    position.store(0, std::memory_order_release);
    return true;
}

uint64_t manualPosition(SoundOutput*) {
    return position.load(std::memory_order_acquire);
}

void manualPause(SoundOutput*, bool paused) {
    ++(paused ? deviceLog.pauses : deviceLog.resumes);
}

// Both reset and close come here; the playing flag keeps a close after a reset from lowering the
// count again.
void stopPlaying(SoundOutput* output) {
    if (output->playing) --playingOutputs;
    output->playing = false;
    deviceLog.isPlaying = playingOutputs > 0;
    deviceLog.ring = nullptr;
}

void manualReset(SoundOutput* output) {
    if (output == nullptr) return;
    ++deviceLog.resets;
    stopPlaying(output);
}

void manualClose(SoundOutput* output) {
    if (output == nullptr) return;
    stopPlaying(output);
    ++deviceLog.closes;
    --deviceLog.openOutputs;
    deviceLog.isOpen = deviceLog.openOutputs > 0;
    delete output;
}

// Never lost, and never stalled: the tests move its position by hand.
bool manualNever(SoundOutput*) {
    return false;
}

const SoundDevice manualDevice{manualOpen,  manualPlayLooping, manualPosition, manualPause, manualReset,
                               manualClose, manualNever,       manualNever,    0,           nullptr};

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

// An output still open here would take openOutputs from 0 to -1 when it closes.
void manualDeviceClear() {
    deviceLog = ManualDeviceLog{};
    failOpen = false;
    failPlay = false;
    playingOutputs = 0;
    position.store(0, std::memory_order_release);
}

} // namespace tundra
