#include "player/output.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

#include "platform/audio.h"
#include "player/context.h"
#include "player/duration.h"
#include "player/mixer/mixer_controls.h"
#include "player/pcm.h"

namespace tundra {

namespace {

// Zero-filled floats with 256 spare bytes, the start rounded up to 16
// bytes; *allocation receives what to free. Null when memory runs out.
float* allocateMix(size_t frames, void** allocation) {
    *allocation = std::calloc(1, frames * 2 * sizeof(float) + 256);
    if (*allocation == nullptr) return nullptr;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(*allocation) + 15) & ~static_cast<uintptr_t>(15);
    return reinterpret_cast<float*>(start);
}

bool allocateBlocks(Output& out, int32_t blockCount) {
    out.blockCount = blockCount;
    const size_t frames = static_cast<size_t>(blockCount) * static_cast<size_t>(out.blockFrames);
    out.log = new (std::nothrow) LogEntry[static_cast<size_t>(blockCount)]();
    out.ring = static_cast<int16_t*>(std::calloc(frames * 2, sizeof(int16_t)));
    // One block, mixed and clipped before the next: it stays in the cache.
    out.mix = allocateMix(static_cast<size_t>(out.blockFrames), &out.mixAllocation);
    return out.log != nullptr && out.ring != nullptr && out.mix != nullptr;
}

// Releases everything an output may hold, in any state; no driver runs.
void releaseOutput(Output& out) {
    std::free(out.mixAllocation);
    out.mixAllocation = nullptr;
    out.mix = nullptr;
    delete[] out.log;
    out.log = nullptr;
    if (out.output != nullptr) {
        // Reset first, so the device lets go of the ring before it goes.
        if (out.devicePlaying) out.device->reset(out.output);
        out.device->close(out.output);
        out.output = nullptr;
    }
    out.devicePlaying = false;
    std::free(out.ring);
    out.ring = nullptr;
    out.paused = false;
    out.watch.holding = false;
    out.watch.silent.store(false);
    out.writeBlock.store(0, std::memory_order_release);
    out.heardBlock.store(0, std::memory_order_release);
    out.watchedRowHeard.store(false);
    out.driver = nullptr;
    out.mode = OutputMode::stopped;
}

// Makes `song` the context's and starts it afresh, the controls kept.
void startSong(Player& player, const Song* song) {
    playbackStart(player.replayer, player.mixer, player.controls, song, player.outputRate);
    player.output.blockFrames = blockFramesAt(player.outputRate);
}

// Starts the song afresh and runs it on, without mixing, by `frames`: whole
// blocks, because the gain ramps round where each mix call ends, so that
// the output goes on exactly as after those blocks were mixed.
void runToBlock(Player& player, int64_t frames) {
    startSong(player, player.replayer.song);
    const int32_t blockFrames = player.output.blockFrames;
    for (int64_t at = 0; at < frames; at += blockFrames)
        playbackRun(player.replayer, player.mixer, player.controls, nullptr, blockFrames);
}

// Block `block` is heard (or handed out): a block in which the watched row
// began makes the row heard from then on.
void noteHeardBlock(Output& out, int32_t block) {
    if (readLogEntry(out.log[block]).watchedRowBegan) out.watchedRowHeard.store(true);
}

bool startDriver(Player& player) {
    player.output.stopRequested.store(false);
    return player.output.driver->start(player);
}

// Fills the whole ring from the song's current state on the caller's thread
// (blocks 0..blockCount - 1, leaving writeBlock back at 0), starts the
// device on it (the watch's clock while there is none) and the driver after
// it. False, with everything left to release, when the driver refuses.
bool fillAndRun(Player& player) {
    Output& out = player.output;
    out.writeBlock.store(0, std::memory_order_relaxed);
    out.heardBlock.store(0, std::memory_order_relaxed);
    for (int32_t i = 0; i < out.blockCount; ++i)
        renderBlock(player);
    noteHeardBlock(out, 0);
    // A device that will not play is let go: the clock stands in.
    if (out.output != nullptr &&
        !out.device->playLooping(out.output, out.ring, ringSizeBytes(out), &out.writeBlock)) {
        out.device->close(out.output);
        out.output = nullptr;
    }
    if (out.output != nullptr) {
        out.devicePlaying = true;
        if (out.paused) out.device->pause(out.output, true);
    }
    watchStart(out.watch, out.output != nullptr, out.paused);
    return startDriver(player);
}

// Live playback before its song is moved: the driver stops and the device
// lets go of the ring, so the sound mixed ahead is dropped.
void haltLive(Player& player) {
    Output& out = player.output;
    out.driver->stop(player);
    if (out.devicePlaying) out.device->reset(out.output);
    out.devicePlaying = false;
}

bool refillLive(Player& player) {
    if (fillAndRun(player)) return true;
    stopOutput(player);
    return false;
}

// Song time at which each order position first starts, from one duration
// scan per song. False when memory runs out.
bool knowOrderStarts(Player& player) {
    const int32_t factor = player.controls.tempoFactor.load(std::memory_order_relaxed);
    if (player.orderStartsKnown && player.orderStartsFactor == factor) return true;
    auto scan = std::make_unique<SongScan>();
    if (!scanSong(player.replayer.song, player.outputRate, 1, scanLimitFrames(player.outputRate), *scan,
                  factor))
        return false;
    std::copy(std::begin(scan->orderStart), std::end(scan->orderStart), player.orderStarts);
    player.orderStartsKnown = true;
    player.orderStartsFactor = factor;
    return true;
}

// A render after a seek: nothing of the block mixed before is handed out,
// and the position reported is `position` until the next block is mixed.
void dropRenderBlock(Output& out, const BlockPosition& position) {
    writeLogEntry(out.log[0], position);
    out.handedOut = out.blockFrames;
    out.nextFrame = position.frames;
}

// A render goes on with song frame `frame`: the block that holds the frame
// before it is mixed for real, since it is the block a render from the
// start reports there, and the frames that follow in it are handed out
// next.
void seekRender(Player& player, int64_t frame) {
    Output& out = player.output;
    const int32_t blockFrames = out.blockFrames;
    if (frame == 0) {
        startSong(player, player.replayer.song);
        writeLogMeters(out.log[0], BlockMeters{});
        dropRenderBlock(out, BlockPosition{});
        return;
    }
    const int64_t lastBlock = (frame - 1) / blockFrames;
    runToBlock(player, lastBlock * blockFrames);
    renderBlock(player);
    out.handedOut = static_cast<int32_t>(frame - lastBlock * blockFrames);
    out.nextFrame = frame;
}

// Which ring block the device is in, from the bytes it has played. The
// count is 64-bit, so the mapping runs on unbroken past 2^32 bytes.
int32_t playingBlock(const Output& out, uint64_t bytes) {
    const uint64_t ringFrames =
        static_cast<uint64_t>(out.blockCount) * static_cast<uint64_t>(out.blockFrames);
    return static_cast<int32_t>(((bytes / 4) % ringFrames) / static_cast<uint64_t>(out.blockFrames));
}

int32_t nextBlock(const Output& out, int32_t block) {
    return block + 1 == out.blockCount ? 0 : block + 1;
}

// The bytes heard, from the device or the watch's clock; a device the watch
// gives up on is closed (which resets it first: the ring is the player's
// alone again).
uint64_t heardBytes(Output& out, int32_t rate) {
    bool letGo = false;
    const uint64_t bytes = watchedPosition(out.watch, *out.device, out.output, rate, letGo);
    if (letGo) {
        SoundOutput* output = out.output;
        out.output = nullptr;
        out.devicePlaying = false;
        out.device->close(output);
    }
    return bytes;
}

// Turns the ring (and its log, meters too) so that block `first` becomes
// block 0. The heard block moves with it; a reader of the log meanwhile
// reads an entry that is written before heardBlock names it and not again
// after.
void turnRing(Output& out, int32_t first) {
    if (first == 0) return;
    const int32_t blocks = out.blockCount;
    const size_t blockValues = static_cast<size_t>(out.blockFrames) * 2;
    std::vector<int16_t> ring(out.ring, out.ring + blockValues * static_cast<size_t>(blocks));
    std::vector<BlockPosition> log(static_cast<size_t>(blocks));
    std::vector<BlockMeters> meters(static_cast<size_t>(blocks));
    for (int32_t i = 0; i < blocks; ++i) {
        log[static_cast<size_t>(i)] = readLogEntry(out.log[i]);
        meters[static_cast<size_t>(i)] = readLogMeters(out.log[i]);
    }
    const auto at = [first, blocks](int32_t i) { return static_cast<size_t>((i + first) % blocks); };
    writeLogEntry(out.log[0], log[at(0)]);
    writeLogMeters(out.log[0], meters[at(0)]);
    out.heardBlock.store(0);
    for (int32_t i = 1; i < blocks; ++i) {
        writeLogEntry(out.log[i], log[at(i)]);
        writeLogMeters(out.log[i], meters[at(i)]);
    }
    for (int32_t i = 0; i < blocks; ++i)
        std::copy(ring.begin() + static_cast<std::ptrdiff_t>(at(i) * blockValues),
                  ring.begin() + static_cast<std::ptrdiff_t>((at(i) + 1) * blockValues),
                  out.ring + static_cast<size_t>(i) * blockValues);
    out.writeBlock.store(0, std::memory_order_release);
}

// Without a device, and when it is time: opens the default device, turns
// the ring so that the block being heard comes first, and starts the
// device on it. Only right after a catch-up with the heard block.
void reviveDevice(Output& out, int32_t rate) {
    if (out.output != nullptr || !reopenDue(out.watch)) return;
    SoundOutput* output = out.device->open(rate);
    if (output == nullptr) return;
    turnRing(out, out.writeBlock.load(std::memory_order_relaxed));
    restartClockInBlock(out.watch, rate, static_cast<uint64_t>(out.blockFrames) * 4);
    if (!out.device->playLooping(output, out.ring, ringSizeBytes(out), &out.writeBlock)) {
        out.device->close(output);
        return;
    }
    out.output = output;
    out.devicePlaying = true;
    if (out.watch.holding) out.device->pause(output, true);
    watchReopened(out.watch);
}

// Mixes the next block of the song into out.mix, whose floats it writes
// whole, and logs it as ring block `block`.
void mixBlock(Player& player, int32_t block) {
    Output& out = player.output;
    PlayState& state = player.replayer.state;
    const int64_t start = state.songFrames;
    state.watchedRowBegan = false;
    playbackRun(player.replayer, player.mixer, player.controls, out.mix, out.blockFrames);
    writeLogEntry(out.log[block],
                  BlockPosition{state.order, state.row, state.playedTick, player.replayer.end.endsPassed,
                                start, state.watchedRowBegan});
    writeLogTempo(out.log[block], state.speed, state.bpm);
    // Until the meters are first asked for, no peak is kept and every level
    // in the log stays 0: a context nobody asks pays nothing for them.
    if (player.mixer.metering) {
        float levels[channelCapacity];
        takeVoicePeaks(player.mixer, levels, channelCapacity);
        writeLogLevels(out.log[block], levels);
    }
}

} // namespace

void stopOutput(Player& player) {
    Output& out = player.output;
    if (out.mode == OutputMode::live) out.driver->stop(player);
    releaseOutput(out);
    player.replayer.song = nullptr;
}

bool startRender(Player& player, const Song* song) {
    stopOutput(player);
    startSong(player, song);
    player.orderStartsKnown = false;
    Output& out = player.output;
    out.mode = OutputMode::render;
    if (!allocateBlocks(out, 1)) {
        stopOutput(player);
        return false;
    }
    out.handedOut = out.blockFrames; // nothing rendered yet
    out.nextFrame = 0;
    return true;
}

int32_t renderFrames(Player& player, int16_t* pcm, float* out, int32_t frames) {
    Output& output = player.output;
    const PlayState& state = player.replayer.state;
    const int32_t blockFrames = output.blockFrames;
    int32_t done = 0;
    while (done < frames) {
        if (state.ended && output.nextFrame >= state.endedAt) break;
        // A whole block asked for as 16-bit frames is clipped straight into
        // the caller's buffer rather than copied from the ring.
        const bool direct = pcm != nullptr && output.handedOut == blockFrames && frames - done >= blockFrames;
        if (direct) {
            mixBlock(player, 0);
            output.handedOut = 0;
        } else if (output.handedOut == blockFrames) {
            renderBlock(player);
            output.handedOut = 0;
        }
        int64_t take =
            blockFrames - output.handedOut < frames - done ? blockFrames - output.handedOut : frames - done;
        // The song may have ended inside the block just mixed.
        if (state.ended && state.endedAt - output.nextFrame < take) take = state.endedAt - output.nextFrame;
        // The frames after the song's end stay in the ring, not past what
        // the caller is told it has.
        if (direct && take < blockFrames) clipToPcm16(output.ring, output.mix, blockFrames);
        if (take <= 0) break;
        noteHeardBlock(output, 0);
        if (direct) {
            clipToPcm16(pcm + 2 * static_cast<size_t>(done), output.mix, static_cast<int32_t>(take));
        } else if (pcm != nullptr) {
            std::memcpy(pcm + 2 * static_cast<size_t>(done), output.ring + 2 * output.handedOut,
                        sizeof(int16_t) * 2 * static_cast<size_t>(take));
        }
        if (out != nullptr) {
            const float* from = output.mix + 2 * output.handedOut;
            float* to = out + 2 * static_cast<size_t>(done);
            for (int32_t i = 0; i < 2 * take; ++i)
                to[i] = from[i] * (1.0f / 32768.0f);
        }
        output.handedOut += static_cast<int32_t>(take);
        output.nextFrame += take;
        done += static_cast<int32_t>(take);
    }
    return done;
}

bool startLive(Player& player, const Song* song, const OutputDriver& driver) {
    stopOutput(player);
    startSong(player, song);
    player.orderStartsKnown = false;
    Output& out = player.output;
    out.mode = OutputMode::live;
    out.driver = &driver;
    if (!allocateBlocks(out, ringBlocks)) {
        stopOutput(player);
        return false;
    }
    // Null when no device opens: the clock stands in, as after a loss.
    out.output = out.device->open(player.outputRate);
    if (!fillAndRun(player)) {
        stopOutput(player);
        return false;
    }
    return true;
}

bool pauseLive(Player& player, bool paused) {
    Output& out = player.output;
    // The clock holds from the call, however long the driver takes to stop.
    const int64_t now = monotonicMicros();
    // The driver's thread may be swapping the device just now: it stops
    // while the pause is set.
    out.driver->stop(player);
    out.paused = paused;
    holdWatch(out.watch, paused, player.outputRate, now);
    if (out.devicePlaying) out.device->pause(out.output, paused);
    if (startDriver(player)) return true;
    stopOutput(player);
    return false;
}

bool seekToOrder(Player& player, int32_t order) {
    if (!knowOrderStarts(player)) return false;
    // Song time there: where the order position first starts when the song
    // plays from its beginning; for one never reached, the time it is now.
    const int64_t orderFrames =
        player.orderStarts[order] >= 0 ? player.orderStarts[order] : heardPosition(player).frames;
    Output& out = player.output;
    if (out.mode == OutputMode::live) haltLive(player);
    replayerSeekToOrder(player.replayer, order, orderFrames);
    if (out.mode == OutputMode::live) return refillLive(player);
    dropRenderBlock(out, BlockPosition{order, 0, 0, player.replayer.end.endsPassed, orderFrames, false});
    return true;
}

bool seekToFrame(Player& player, int64_t frame) {
    if (player.output.mode == OutputMode::render) {
        seekRender(player, frame);
        return true;
    }
    haltLive(player);
    runToBlock(player, frame / player.output.blockFrames * player.output.blockFrames);
    return refillLive(player);
}

BlockPosition heardPosition(const Player& player) {
    const Output& out = player.output;
    BlockPosition block = readLogEntry(out.log[out.heardBlock.load()]);
    if (out.mode == OutputMode::render) block.frames = out.nextFrame;
    return block;
}

BlockMeters heardMeters(const Player& player) {
    const Output& out = player.output;
    return readLogMeters(out.log[out.heardBlock.load()]);
}

void catchUp(Player& player) {
    Output& out = player.output;
    const int32_t playing = playingBlock(out, heardBytes(out, player.outputRate));
    const uint32_t blockBytes = static_cast<uint32_t>(out.blockFrames) * 4;
    // Every finished block, in ring order, never the one being played.
    // heardBlock moves first, so the log entry a reader takes is never the
    // one being rewritten.
    while (out.writeBlock.load(std::memory_order_relaxed) != playing && !out.stopRequested.load()) {
        const int32_t heard = nextBlock(out, out.heardBlock.load(std::memory_order_relaxed));
        out.heardBlock.store(heard);
        noteHeardBlock(out, heard);
        const int32_t block = out.writeBlock.load(std::memory_order_relaxed);
        renderBlock(player);
        if (out.devicePlaying && out.device->send != nullptr)
            out.device->send(out.output, out.ring + static_cast<size_t>(block) * out.blockFrames * 2,
                             blockBytes);
    }
    if (!out.stopRequested.load()) reviveDevice(out, player.outputRate);
}

void renderBlock(Player& player) {
    Output& out = player.output;
    const int32_t block = out.writeBlock.load(std::memory_order_relaxed);
    mixBlock(player, block);
    clipToPcm16(out.ring + static_cast<size_t>(block) * static_cast<size_t>(out.blockFrames) * 2, out.mix,
                out.blockFrames);
    // Release: the block's bytes are in the ring before the device may see
    // the new index.
    out.writeBlock.store(nextBlock(out, block), std::memory_order_release);
}

} // namespace tundra
