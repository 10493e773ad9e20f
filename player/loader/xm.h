// The XM file reader.
#pragma once

#include "player/loader/song.h"
#include "player/loader/stream.h"

// Fills the zero-filled song from the stream; false when the file is not a
// playable XM song (the reason is then available from songLoadError).
bool readXm(Song* song, Stream* stream);
