// The playback context: a replayer, a mixer and an output side by side,
// with the listener's controls. Nothing of a playback is kept anywhere
// else, so songs play in several contexts at once and a loaded song stays
// read-only. The replayer writes only itself and, through the channels, the
// mixer's voices; the mixer reads only its voices and the samples; the
// output drives both through the render path (playback.h).
#pragma once

#include <cstdint>

#include "player/mixer/mixer.h"
#include "player/output.h"
#include "player/playback.h"
#include "player/replay/replayer.h"

// Global, as the public header names it.
struct TundraPlayer {
    int32_t outputRate;        // output frames per second, TUNDRA_MIN_RATE..TUNDRA_MAX_RATE, set at creation
    tundra::Replayer replayer; // replayer.song: the song playing or rendering, null when stopped
    tundra::Mixer mixer;       // voices c and c + 32 belong to channel c
    tundra::Output output;     // the ring, the position log, the device and the driver
    tundra::ListenerControls controls; // mutes, separation, repeat
    // Where each order position first starts (song time in frames, -1: not
    // within the scan), found by one duration scan at the first seek by
    // order at a tempo factor; a new song or factor forgets them.
    int64_t orderStarts[256];
    bool orderStartsKnown;
    int32_t orderStartsFactor; // the tempo factor they were found at
};

namespace tundra {

using Player = ::TundraPlayer;

// The context behind the seven functions of the original interface and the
// offline pair.
Player& defaultPlayer();

inline bool playing(const Player& player) {
    return player.output.mode != OutputMode::stopped;
}

} // namespace tundra
