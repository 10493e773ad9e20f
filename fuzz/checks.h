// What the fuzzers hold the player to, beyond "no crash": positions
// inside the song, sound inside its range, and the choices an input makes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/duration.h"
#include "player/player.h"

namespace tundra::fuzz {

// Stops the run with the broken rule on standard error, so that libFuzzer
// keeps the input that broke it.
[[noreturn]] void fail(const char* rule);

inline void require(bool holds, const char* rule) {
    if (!holds) fail(rule);
}

// The 20 bytes of the module's name, which the song fuzzers read as their
// choices (rate, steps, seeks), so that the mutator can change them like
// any other field and a corpus file is still a plain XM file.
struct Choices {
    uint8_t bytes[20];
    uint8_t at(size_t i) const { return bytes[i % 20]; }
};
Choices choicesOf(const uint8_t* data, size_t size);

// An output rate from a choice byte, mostly the lowest, so that a few hundred
// ticks cost little to mix.
int32_t rateOf(uint8_t choice);

// Song time in which the song plays at most `ticks` ticks at `rate`,
// whatever its tempo: the set-tempo effect reaches 255 BPM, the header
// may state far more (a tick then lasts a frame).
int64_t framesForTicks(const Song* song, int32_t rate, int32_t ticks);

// tundraSeekOrder and tundraGetDuration scan the song for up to 24 hours of
// song time, which on a song that ends late takes seconds. The targets scan
// with a bound first (`ticks` ticks) and make those calls only on songs
// whose end it found: they then stop at that end too. The scan runs at
// `tempoFactor` (Replayer::tempoFactor), the frames still bounded as at 1.
bool endsWithin(const Song* song, int32_t rate, int32_t passes, int32_t ticks, SongScan& scan,
                int32_t tempoFactor = unitFactor);

// A position the player reported for `song`: inside the orders, on the
// pattern played there and inside its rows.
void checkPosition(const Song* song, const TundraPosition& position);

// Two positions of one playback with no seek or restart between them: song
// time and passed ends never go back.
void checkProgress(const TundraPosition& before, const TundraPosition& after);

// A position after `frames` frames of an offline render that started at
// song time `from`.
void checkRenderedPosition(const Song* song, const TundraPosition& position, int64_t from, int64_t frames);

// Float frames finite and within what `channels` channels can add up to.
// `interpolation`: the context's TUNDRA_INTERPOLATION_*, whose reads may
// overshoot the frames they read between.
void checkFloatFrames(const float* frames, int32_t count, int32_t channels,
                      int32_t interpolation = TUNDRA_INTERPOLATION_LINEAR);

// 16-bit frames equal to the float frames of the same sound, converted.
void checkConverted(const int16_t* pcm, const float* frames, int32_t count);

} // namespace tundra::fuzz
