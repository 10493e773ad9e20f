// The XM reader.
#pragma once

#include "player/loader/reader.h"

namespace tundra {

// Fills the zero-filled song from an XM file (one that starts with the XM
// magic text); false, with the reason given to the reader, when it is not a
// playable XM song.
bool readXm(Song* song, Reader& in);

} // namespace tundra
