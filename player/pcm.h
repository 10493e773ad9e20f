// The last step of every output path: the float mix to 16-bit PCM.
#pragma once

#include <cstdint>

namespace tundra {

// Converts frames x 2 floats to int16: nearest, ties to even, clamped to
// -32768..32767, NaN to 0. Does nothing for frames <= 0 or a null pointer.
void clipToPcm16(int16_t* dest, const float* src, int32_t frames);

} // namespace tundra
