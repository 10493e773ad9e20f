// The render path: a song played on tick by tick, the sequencer called at
// the very frame where the frames of the tick before run out and the mixer
// between. Every output (live, a render, the seeks) plays songs through it.
#pragma once

#include <atomic>
#include <cstdint>

#include "player/mixer/mixer.h"
#include "player/replay/replayer.h"

namespace tundra {

// What the listener sets on a context; kept across starts. Written by the
// context's thread, read by whichever thread mixes. As initialised: the
// song as written, played on for ever.
struct ListenerControls {
    std::atomic<uint32_t> mutedChannels{0};       // bit c: channel c mixes at gain 0
    std::atomic<int32_t> separationNarrowing{0};  // 100 - stereo separation in percent, 0..100
    std::atomic<int32_t> interpolation{0};        // an Interpolation; 0: linear
    std::atomic<int32_t> endsToPlay{0};           // the song ends when it passes its end this many
                                                  // times (repeat count + 1); 0: never
    std::atomic<int32_t> watchedRow{0};           // 1 + (order << 8 | row) of the row a host watches
                                                  // for (tundraWatchRow), read at each start; 0: none
    std::atomic<int32_t> tempoFactor{unitFactor}; // Replayer::tempoFactor, minFactor..maxFactor
    std::atomic<int32_t> pitchFactor{unitFactor}; // Replayer::pitchFactor, minFactor..maxFactor
    // The level meters run from the first query of the levels on (see
    // Mixer::metering); the query takes a const context, hence mutable.
    mutable std::atomic<bool> metering{false};
};

// Starts `song` afresh at `rate` in the replayer and the mixer, channel c
// on voice c, watching for the row the controls name.
void playbackStart(Replayer& replayer, Mixer& mixer, const ListenerControls& controls, const Song* song,
                   int32_t rate);

// Plays the song on by `frames` output frames: mixed into `out` (2 x frames
// floats, left, right, every one written: silence past the song's end and
// when no song plays), or, with `out` null, the song, its voices and their
// ramps moved on exactly as mixing would leave them.
// Stops short where the song ends by the controls (PlayState::ended); sets
// PlayState::watchedRowBegan where the watched row begins. Does nothing for
// frames <= 0.
void playbackRun(Replayer& replayer, Mixer& mixer, const ListenerControls& controls, float* out,
                 int32_t frames);

} // namespace tundra
