// Starting a song and mixing it tick by tick: the device-free half of output
// streaming, shared by live playback, offline rendering and the tests.
#pragma once

#include <cstdint>

#include "player/loader/song.h"

// Resets the voices (rampLength, rampLengthInv included), the song's
// position state and tempo, and its channels, as a fresh start of playback.
// Rendering thread only, before anything of the song is mixed.
void playbackReset(Song* song);

// Mixes `frames` output frames of the song into `out` (2 x frames floats,
// cleared by the caller), calling the tick handler wherever the frames of
// the current tick run out. Does nothing for frames <= 0 or null pointers.
void playbackMix(Song* song, float* out, int32_t frames);
