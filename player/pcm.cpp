#include "player/pcm.h"

#include "player/mixer/kernels.h"

namespace tundra {

// Each mixer kernel brings the conversion for its instruction set.
void clipToPcm16(int16_t* dest, const float* src, int32_t frames) {
    if (frames <= 0 || dest == nullptr || src == nullptr) return;
    activeMixerKernel().clip(dest, src, frames * 2);
}

} // namespace tundra
