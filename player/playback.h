// Starting a song in a context and mixing it tick by tick: the device-free
// core of output streaming, shared by live playback, offline rendering, the
// duration scan and the tests.
#pragma once

#include <cstdint>

#include "player/context.h"

namespace tundra {

// Recomputes samplesPerTick from a tempo in beats per minute at the player's
// output rate: 2.5 / bpm seconds a tick, rounded down to whole frames.
void setTempo(Player& player, int32_t bpm);

// Makes `song` the player's song and resets everything a fresh start of
// playback resets: the rate's block and ramp lengths, the voices, the play
// state and tempo, the song's channels, the finetune table and the record of
// rows played. The output buffers are left alone.
void playbackReset(Player& player, const Song* song);

// Mixes `frames` output frames of the song into `out` (2 x frames floats,
// cleared by the caller), calling the tick handler wherever the frames of
// the current tick run out. Does nothing for frames <= 0 or null pointers.
void playbackMix(Player& player, float* out, int32_t frames);

// As playbackMix without writing a frame: the song, its voices and their
// ramps end up exactly as playbackMix would leave them.
void playbackAdvance(Player& player, int32_t frames);

// The one block routine every output path shares: mixes player.blockFrames
// frames into `mix` (cleared here), converts them into `pcm` and returns the
// position the block was mixed from.
BlockPosition mixBlock(Player& player, float* mix, int16_t* pcm);

// Makes the song go on from row 0 of order position `order` at the next
// tick, with the channels as they are; the record of rows played starts
// afresh. `orderFrames` is the song time there (or negative to keep it).
void seekToOrder(Player& player, int32_t order, int64_t orderFrames);

// Zero-filled floats with 256 spare bytes, the start rounded up to 16
// bytes; *allocation receives what to free. Null when memory runs out.
float* allocateMix(int32_t frames, void** allocation);

} // namespace tundra
