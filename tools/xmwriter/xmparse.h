// Reads XM bytes back into the writer's model, so that a song can be changed
// as a song (a cell, an envelope point, a loop) and written out again; the
// fuzzer's structure-aware mutator works this way.
//
// The reader follows the player's loader in what it takes from the file
// (the stated header sizes, packed cells, delta-coded sample data) and is
// lenient where the loader refuses: it keeps what it could read. A file
// that ends inside a pattern keeps the patterns before it; one that ends
// inside an instrument keeps the instruments before it; sample data cut
// short keeps the frames present. What the model has no room for is
// settled the way the loader settles it: notes above 97 become empty (255
// stays a key-off), instruments above the larger of 128 and the song's
// count none, at most 255 instruments and 12 envelope points,
// at most 16 samples, loops in whole frames, and the odd byte of a 16-bit
// sample is dropped. Raw overrides are left unset, so bytes() writes a
// well-formed file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "tools/xmwriter/xmwriter.h"

namespace xm {

// The module in `size` bytes at `data`, or nothing when they do not start
// with an XM module header (the magic text and the fixed fields). Never
// throws on any input.
std::optional<Module> parseModule(const uint8_t* data, size_t size);

} // namespace xm
