// The MOD reader: the Amiga tracker format of 31 samples (with a signature
// at byte 1080 that gives the channels) or of 15 (the older files, with no
// signature), read into the same song as an XM file, with the Amiga
// frequency table, as the XM tracker plays a MOD it has loaded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/loader/reader.h"

namespace tundra {

// Bytes at the start of a file that tell a MOD: the 31-sample header and
// its signature.
inline constexpr size_t modHeadBytes = 1084;

struct ModLayout {
    int32_t samples;  // 31 or 15; 0: not a MOD
    int32_t channels; // from the signature (1..99); 4 for 15 samples
    char signature[5];
    const char* refusal; // a MOD layout the reader does not play, or null
};

// What the first `size` bytes of a file (up to modHeadBytes) say of it as
// a MOD. A 15-sample file is told by what its header must hold: names of
// text, volumes up to 64, no finetune, a song length of 1 to 128.
ModLayout identifyMod(const uint8_t* head, size_t size);

// Fills the zero-filled song from a MOD file of that layout; false, with
// the reason given to the reader, when it cannot be played.
bool readMod(Song* song, Reader& in, const ModLayout& layout);

} // namespace tundra
