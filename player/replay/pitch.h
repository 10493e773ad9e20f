// Periods and the voice update: the seam between channels and voices.
#pragma once

#include <cstdint>

#include "player/loader/song.h"
#include "player/replay/channel.h"
#include "player/replay/replayer.h"

namespace tundra {

// Amiga period of a sounding note (0..255) with a finetune (-128..127).
int32_t noteToPeriod(int32_t note, int32_t finetune);

// Turns the channel's pending updateFlags into its voice, with the song's
// frequency table and global volume and the replayer's rate and pitch
// factor; called once per channel at the end of every tick. A note start
// over a sounding note moves the channel to the partner voice in
// replayer.voices. `sample` is used only on a note start (null counts as
// emptySample). Frequencies are held within 100 Hz and 255 x the output
// rate, and steps below 256 frames after the pitch factor; a rewind also
// sets the voice moving forward again.
void updateVoice(Channel* channel, const Sample* sample, const Replayer& replayer);

} // namespace tundra
