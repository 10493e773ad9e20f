// The XM reader.
#pragma once

#include <cstddef>

#include "player/loader/song.h"
#include "player/loader/stream.h"

namespace tundra {

// Reads an XM song from the stream (which stays open). Null when the file is
// not a playable XM song, with the reason written to `error` (at most
// `errorSize` bytes; `error` may be null).
Song* loadXm(Stream* stream, SampleLoadCallback sampleLoad, char* error, size_t errorSize);

} // namespace tundra
