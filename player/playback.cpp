#include "player/playback.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "player/mixer/mixer_controls.h"
#include "player/pcm.h"

namespace tundra {

void setTempo(Player& player, int32_t bpm) {
    // The loader refuses a tempo below 1 and the set-tempo effect passes
    // 32..255: no division by zero.
    // This exact order and these single-precision constants give
    // 44100 x 2.5 / bpm rounded down for every bpm from 1 to 255.
    const double x = bpm * static_cast<double>(0.4f);
    const double y = 1000.0 / x;
    const double z = y * player.outputRate;
    const double w = z * static_cast<double>(0.001f);
    player.state.samplesPerTick = static_cast<int32_t>(w);
    player.state.bpm = bpm;
}

void playbackReset(Player& player, const Song* song) {
    player.song = song;
    player.orderStartsKnown = false;
    if (song == nullptr) return;
    assert(keepsLoaderGuarantees(*song));

    player.blockFrames = blockFramesAt(player.outputRate);
    Mixer& mixer = player.mixer;
    mixer.rampLength = player.outputRate * 128 / 44100;
    mixer.rampLengthInv = 1.0f / static_cast<float>(mixer.rampLength);
    std::memset(mixer.voices, 0, sizeof mixer.voices);
    std::memset(mixer.voicePeaks, 0, sizeof mixer.voicePeaks);
    player.meters = BlockMeters{};
    for (int i = 0; i < voiceCount; ++i) {
        mixer.voices[i].index = i;
        mixer.voices[i].step.integer = 1; // one sample frame per output frame
    }

    PlayState& state = player.state;
    state = PlayState{};
    state.globalVolume = song->initialGlobalVolume;
    state.nextOrder = -1;
    state.nextRow = -1;
    state.speed = song->defaultSpeed;
    state.watchedRow = player.controls.watchedRow.load(std::memory_order_relaxed);
    setTempo(player, song->defaultBpm);

    // Only the song's own channels take part.
    for (int32_t i = 0; i < song->channelCount; ++i) {
        std::memset(&player.channels[i], 0, sizeof(Channel));
        player.channels[i].voice = &mixer.voices[i];
    }

    std::memset(player.finetunes, 0, sizeof player.finetunes);
    for (int32_t i = 0; i < song->instrumentCount; ++i)
        for (int32_t j = 0; j < 16; ++j)
            player.finetunes[i][j] = song->instruments[i].samples[j]->finetune;

    clearPlayedRows(player.end);
    std::memset(player.end.loopCounts, 0, sizeof player.end.loopCounts);
    player.end.endsPassed = 0;
}

namespace {

// Runs the song on by `frames` frames, mixing into `out` or, when it is
// null, only moving the voices on.
void runSong(Player& player, float* out, int32_t frames) {
    PlayState& state = player.state;
    Mixer& mixer = player.mixer;
    const ListenerControls& controls = player.controls;
    mixer.mutedChannels = controls.mutedChannels.load(std::memory_order_relaxed);
    mixer.separationNarrowing = controls.separationNarrowing.load(std::memory_order_relaxed);
    mixer.metering = controls.metering.load(std::memory_order_relaxed);
    const int32_t endsToPlay = controls.endsToPlay.load(std::memory_order_relaxed);
    int32_t left = state.tickSamplesLeft;
    int32_t done = 0;
    while (done < frames && !state.ended) {
        if (left <= 0) {
            const int32_t endsBefore = player.end.endsPassed;
            if (player.song->tickHandler != nullptr) player.song->tickHandler(&player);
            // Noted where the row begins, so that a row shorter than a block,
            // which no block's position names, is still found.
            if (state.playedTick == 0 && state.watchedRow == 1 + (state.order << 8 | state.row))
                state.watchedRowBegan = true;
            // Only an end passed now counts, so a seek after the end plays on
            // to the next one.
            if (endsToPlay > 0 && player.end.endsPassed != endsBefore &&
                player.end.endsPassed >= endsToPlay) {
                state.ended = true;
                state.endedAt = state.songFrames + done;
                break;
            }
            left = state.samplesPerTick;
            // A tick shorter than one frame would never let the mix move on.
            if (left < 1) left = 1;
        }
        const int32_t span = left < frames - done ? left : frames - done;
        if (out != nullptr)
            mixVoices(mixer, out + 2 * static_cast<int64_t>(done), span);
        else
            advanceVoices(mixer, span);
        done += span;
        left -= span;
    }
    state.tickSamplesLeft = left;
    state.songFrames += frames;
}

} // namespace

void playbackMix(Player& player, float* out, int32_t frames) {
    if (player.song == nullptr || out == nullptr || frames <= 0) return;
    runSong(player, out, frames);
}

void playbackAdvance(Player& player, int32_t frames) {
    if (player.song == nullptr || frames <= 0) return;
    runSong(player, nullptr, frames);
}

BlockPosition mixBlock(Player& player, float* mix, int16_t* pcm) {
    const int32_t frames = player.blockFrames;
    const int64_t start = player.state.songFrames;
    std::memset(mix, 0, sizeof(float) * 2 * static_cast<size_t>(frames));
    player.state.watchedRowBegan = false;
    playbackMix(player, mix, frames);
    const PlayState& state = player.state;
    BlockPosition position{state.order, state.row, state.playedTick, player.end.endsPassed, start, false};
    position.watchedRowBegan = state.watchedRowBegan;
    clipToPcm16(pcm, mix, frames);
    player.meters.speed = state.speed;
    player.meters.bpm = state.bpm;
    takeVoicePeaks(player.mixer, player.meters.levels, channelCapacity);
    return position;
}

void seekToOrder(Player& player, int32_t order, int64_t orderFrames) {
    PlayState& state = player.state;
    state.order = order;
    state.row = 0;
    state.nextOrder = order;
    state.nextRow = 0;
    state.tick = 0;
    state.playedTick = 0;
    state.patternDelay = 0;
    state.tickSamplesLeft = 0;
    state.ended = false;
    if (orderFrames >= 0) state.songFrames = orderFrames;
    clearPlayedRows(player.end);
}

float* allocateMix(int32_t frames, void** allocation) {
    const size_t bytes = static_cast<size_t>(frames) * 2 * sizeof(float) + 256;
    *allocation = std::calloc(1, bytes);
    if (*allocation == nullptr) return nullptr;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(*allocation) + 15) & ~static_cast<uintptr_t>(15);
    return reinterpret_cast<float*>(start);
}

} // namespace tundra
