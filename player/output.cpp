// Output streaming. The device loops one ring of blockCount blocks; the
// streaming thread polls the device's position every 5 ms and re-renders
// every block the device has finished, so the ring always holds about two
// seconds of sound not yet heard. Each block's order position and row go to
// the position log, so the position queries answer for the sound heard, not
// the sound being mixed. Offline rendering runs the same block code into the
// caller's memory.
#include "player/output.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/audio.h"
#include "platform/thread.h"
#include "player/loader/stream.h"
#include "player/playback.h"

static_assert(std::atomic<uint16_t>::is_always_lock_free);
static_assert(std::atomic<int32_t>::is_always_lock_free);

std::atomic<int32_t> writeBlock{0};
std::atomic<int32_t> heardBlock{0};
std::atomic<bool> renderBusy{false};
std::atomic<bool> stopRequested{false};
std::atomic<bool> threadFinished{true};

Song* currentSong = nullptr;
std::atomic<uint16_t>* positionLog = nullptr;
int16_t* pcmRing = nullptr;
float* mixBuffer = nullptr;

namespace {

const SoundDevice* device = nullptr; // the device opened by songPlay, or null
bool devicePlaying = false;
PlatformThread* streamingThread = nullptr;
void* mixAllocation = nullptr; // mixBuffer's allocation, for the release

// Offline rendering: one block's float frames, and whether a render runs.
bool offlineRunning = false;
float* offlineMix = nullptr;
void* offlineAllocation = nullptr;

// Zero-filled floats with 256 spare bytes, the start rounded up to 16 bytes.
float* allocateMix(int32_t frames, void** allocation) {
    const size_t bytes = static_cast<size_t>(frames) * 2 * sizeof(float) + 256;
    *allocation = std::calloc(1, bytes);
    if (*allocation == nullptr) return nullptr;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(*allocation) + 15) & ~static_cast<uintptr_t>(15);
    return reinterpret_cast<float*>(start);
}

// The one block routine both paths share: mixes blockFrames frames of the
// song into `mix`, converts them into `pcm` and returns the position the
// block was mixed from.
PositionLogEntry mixBlock(Song* song, float* mix, int16_t* pcm) {
    std::memset(mix, 0, sizeof(float) * 2 * blockFrames);
    playbackMix(song, mix, blockFrames);
    const PositionLogEntry entry{static_cast<uint8_t>(song->order), static_cast<uint8_t>(song->row)};
    clipToPcm16(pcm, mix, blockFrames);
    return entry;
}

// Releases everything songPlay or songRenderStart may have made, in any
// state; the streaming thread must have ended.
void releaseAll() {
    std::free(mixAllocation);
    mixAllocation = nullptr;
    mixBuffer = nullptr;
    currentSong = nullptr;
    delete[] positionLog;
    positionLog = nullptr;
    if (device != nullptr) {
        // Reset first, so the device lets go of the ring before it goes.
        if (devicePlaying) device->reset();
        devicePlaying = false;
        std::free(pcmRing);
        pcmRing = nullptr;
        device->close();
        device = nullptr;
    }
    std::free(pcmRing);
    pcmRing = nullptr;
    std::free(offlineAllocation);
    offlineAllocation = nullptr;
    offlineMix = nullptr;
    offlineRunning = false;
    writeBlock.store(0, std::memory_order_release);
    heardBlock.store(0, std::memory_order_release);
}

// Which ring block the device is in, from the bytes it has played. The
// count is 64-bit, so the mapping runs on unbroken past 2^32 bytes.
int32_t playingBlock(uint64_t bytes) {
    return static_cast<int32_t>(((bytes / 4) % static_cast<uint64_t>(ringFrames)) / blockFrames);
}

} // namespace

void clipToPcm16(int16_t* dest, const float* src, int32_t frames) {
    if (frames <= 0 || dest == nullptr || src == nullptr) return;
    const int32_t count = frames * 2;
    for (int32_t i = 0; i < count; ++i) {
        // nearbyint rounds in the default mode: nearest, ties to even.
        const float rounded = std::nearbyint(src[i]);
        int16_t value;
        if (rounded >= 32767.0f)
            value = 32767;
        else if (rounded <= -32768.0f)
            value = -32768;
        else if (rounded == rounded)
            value = static_cast<int16_t>(rounded);
        else
            value = 0; // NaN: the mixer never makes one; keep the cast defined
        dest[i] = value;
    }
}

void renderBlock() {
    const int32_t block = writeBlock.load(std::memory_order_relaxed);
    const int32_t base = block * blockFrames;
    const PositionLogEntry entry = mixBlock(currentSong, mixBuffer + base * 2, pcmRing + base * 2);
    positionLog[block].store(packPosition(entry), std::memory_order_relaxed);
    // Release: the block's bytes are in the ring before the device may see
    // the new index.
    writeBlock.store(block + 1 == blockCount ? 0 : block + 1, std::memory_order_release);
}

void streamThread() {
    threadFinished.store(false);
    raiseThreadPriority(); // best effort
    while (!stopRequested.load()) {
        const int32_t playing = playingBlock(device->position());
        // Catch up with the device: every finished block, in ring order,
        // never the one being played. heardBlock moves first, so the log
        // entry a reader takes is never the one being rewritten.
        while (writeBlock.load(std::memory_order_relaxed) != playing && !stopRequested.load()) {
            renderBusy.store(true);
            const int32_t heard = heardBlock.load(std::memory_order_relaxed);
            heardBlock.store(heard + 1 == blockCount ? 0 : heard + 1);
            renderBlock();
            renderBusy.store(false);
        }
        sleepMilliseconds(5);
    }
    threadFinished.store(true);
}

bool songPlay(Song* song) {
    if (song == nullptr) return false;
    songStop(song);
    if (!streamHooksInstalled()) return false;

    playbackReset(song);
    currentSong = song;
    positionLog = new (std::nothrow) std::atomic<uint16_t>[blockCount]();
    if (positionLog == nullptr) {
        releaseAll();
        return false;
    }
    const SoundDevice& wanted = soundDevice();
    if (!wanted.open(outputRate)) {
        // Nothing plays; release at once rather than keep an all-zero log.
        releaseAll();
        return false;
    }
    device = &wanted;
    pcmRing = static_cast<int16_t*>(std::calloc(1, ringBytes));
    mixBuffer = allocateMix(ringFrames, &mixAllocation);
    if (pcmRing == nullptr || mixBuffer == nullptr) {
        releaseAll();
        return false;
    }

    // Prefill, on the caller's thread: blocks 0..blockCount-1 in order,
    // leaving writeBlock back at 0.
    for (int32_t i = 0; i < blockCount; ++i)
        renderBlock();

    if (!device->playLooping(pcmRing, ringBytes, &writeBlock)) {
        releaseAll();
        return false;
    }
    devicePlaying = true;

    stopRequested.store(false);
    // Cleared before the thread exists, so a songStop that comes before the
    // thread first runs still waits for it.
    threadFinished.store(false);
    streamingThread = threadStart(streamThread);
    if (streamingThread == nullptr) {
        threadFinished.store(true);
        releaseAll();
        return false;
    }
    return true;
}

bool songStop(Song* song) {
    if (song == nullptr) return false;
    stopRequested.store(true);
    while (renderBusy.load()) {
        // Spin: a block renders in well under a millisecond.
    }
    if (streamingThread != nullptr) {
        while (!threadFinished.load())
            sleepMilliseconds(10);
        threadJoin(streamingThread);
        streamingThread = nullptr;
    }
    releaseAll();
    return true;
}

int32_t songGetOrder(Song* song) {
    if (song == nullptr || positionLog == nullptr) return 0;
    return positionLogEntry(heardBlock.load()).order;
}

int32_t songGetRow(Song* song) {
    if (song == nullptr || positionLog == nullptr) return 0;
    return positionLogEntry(heardBlock.load()).row;
}

bool songFree(Song* song) {
    if (song == nullptr) return false;
    while (renderBusy.load()) {
    }
    songStop(song);
    songRelease(song);
    return true;
}

bool songRenderStart(Song* song) {
    if (song == nullptr) return false;
    songStop(song);
    if (!streamHooksInstalled()) return false;
    playbackReset(song);
    offlineMix = allocateMix(blockFrames, &offlineAllocation);
    if (offlineMix == nullptr) {
        releaseAll();
        return false;
    }
    currentSong = song;
    offlineRunning = true;
    return true;
}

int32_t songRenderBlocks(int16_t* pcm, PositionLogEntry* positions, int32_t blocks) {
    if (!offlineRunning || pcm == nullptr || blocks <= 0) return 0;
    for (int32_t i = 0; i < blocks; ++i) {
        const PositionLogEntry entry =
            mixBlock(currentSong, offlineMix, pcm + static_cast<size_t>(i) * blockFrames * 2);
        if (positions != nullptr) positions[i] = entry;
    }
    return blocks;
}
