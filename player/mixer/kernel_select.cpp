// Which kernel mixes: chosen once, at the first mix, from what the CPU runs.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "player/mixer/kernels.h"

namespace tundra {

namespace {

// One kernel a line, narrowest first (clang-format would pack them).
// clang-format off
const MixKernel* const builtIn[] = {
    &portableKernel,
#if defined(TUNDRA_MIXER_X86)
    &sse2Kernel,
#endif
#if defined(TUNDRA_MIXER_WIDE)
    &avx2Kernel,
    &avx512Kernel,
#endif
#if defined(TUNDRA_MIXER_WASM_SIMD)
    &simd128Kernel,
#endif
};
// clang-format on
constexpr int builtInCount = static_cast<int>(sizeof builtIn / sizeof builtIn[0]);

std::atomic<const MixKernel*> forced{nullptr};

const MixKernel* widest() {
    for (int i = builtInCount - 1; i > 0; --i)
        if (builtIn[i]->runsHere()) return builtIn[i];
    return builtIn[0];
}

// The environment may name a kernel, for measuring and testing one; a name
// that is unknown or that this CPU cannot run is said once and passed over.
const MixKernel* chooseAtStartUp() {
    const char* name = std::getenv("TUNDRA_MIXER_KERNEL");
    if (name == nullptr || name[0] == '\0') return widest();
    if (const MixKernel* named = findMixerKernel(name)) return named;
    const MixKernel* chosen = widest();
    std::fprintf(stderr, "tundra: TUNDRA_MIXER_KERNEL=%s is no kernel this CPU runs; mixing with %s\n", name,
                 chosen->name);
    return chosen;
}

} // namespace

const MixKernel& activeMixerKernel() {
    static const MixKernel* const chosen = chooseAtStartUp();
    const MixKernel* kernel = forced.load(std::memory_order_relaxed);
    return kernel != nullptr ? *kernel : *chosen;
}

const MixKernel* findMixerKernel(const char* name) {
    if (name == nullptr) return nullptr;
    for (const MixKernel* kernel : builtIn)
        if (std::strcmp(kernel->name, name) == 0) return kernel->runsHere() ? kernel : nullptr;
    return nullptr;
}

int mixerKernelCount() {
    return builtInCount;
}

const MixKernel& mixerKernel(int index) {
    return *builtIn[index];
}

bool forceMixerKernel(const char* name) {
    if (name == nullptr) {
        forced.store(nullptr, std::memory_order_relaxed);
        return true;
    }
    const MixKernel* kernel = findMixerKernel(name);
    if (kernel == nullptr) return false;
    forced.store(kernel, std::memory_order_relaxed);
    return true;
}

} // namespace tundra
