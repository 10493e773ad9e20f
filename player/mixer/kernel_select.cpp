// Which kernel mixes: chosen once, at the first mix, from what the CPU runs.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "player/mixer/kernels.h"

#if defined(TUNDRA_MIXER_X86)
#include <cpuid.h>
#endif

namespace tundra {

namespace {

// One kernel a line, narrowest first, each variant after the kernel it is
// a variant of (clang-format would pack them).
// clang-format off
const MixKernel* const builtIn[] = {
    &portableKernel,
#if defined(TUNDRA_MIXER_X86)
    &sse2Kernel,
#endif
#if defined(TUNDRA_MIXER_WIDE)
    &avx2Kernel,
    &avx2PairsKernel,
    &avx512Kernel,
#endif
#if defined(TUNDRA_MIXER_WASM_SIMD)
    &simd128Kernel,
#endif
};
// clang-format on
constexpr int builtInCount = static_cast<int>(sizeof builtIn / sizeof builtIn[0]);

std::atomic<const MixKernel*> forced{nullptr};

// The widest kernel this CPU runs, variants aside.
const MixKernel* widest() {
    for (int i = builtInCount - 1; i > 0; --i)
        if (builtIn[i]->variantOf == nullptr && builtIn[i]->runsHere()) return builtIn[i];
    return builtIn[0];
}

// The variant of a kernel that each CPU runs best, where that was measured;
// every other CPU keeps the kernel itself. Rows by vendor, family and model
// as CPUID reports them.
struct VariantRow {
    const char* vendor;
    uint32_t family, firstModel, lastModel;
    const char* kernel;
};
// clang-format off
const VariantRow variantRows[] = {
    // Zen 3 (and Zen 4, which runs AVX-512 first): measured, in every step
    // class from a tenth of a frame to 16 frames 1.6 to 2.3 times the avx2
    // kernel's voice-frames a second (bench/README.md).
    {"AuthenticAMD", 0x19, 0x00, 0xFF, "avx2-pairs"},
    // Zen, Zen+ and Zen 2, and Hygon's Zen: on a Zen, two passes with a load
    // per frame took 0.78 of the avx2 kernel's time at steps below two
    // frames, where 95 % of the voice-frames of songs are, and ran at 0.61
    // of its speed above: a net gain. They avoid the cross-lane permutes and
    // the third conversion per frame that cost most on those CPUs.
    {"AuthenticAMD", 0x17, 0x00, 0xFF, "avx2-pairs"},
    {"HygonGenuine", 0x18, 0x00, 0xFF, "avx2-pairs"},
};
// clang-format on

// The variant of `kernel` the table names for this CPU, if this CPU runs it.
const MixKernel* variantForThisCpu(const MixKernel* kernel) {
    const CpuIdentity cpu = thisCpu();
    for (const VariantRow& row : variantRows) {
        if (std::strcmp(row.vendor, cpu.vendor) != 0 || row.family != cpu.family ||
            cpu.model < row.firstModel || cpu.model > row.lastModel)
            continue;
        const MixKernel* variant = findMixerKernel(row.kernel);
        if (variant != nullptr && variant->variantOf != nullptr &&
            std::strcmp(variant->variantOf, kernel->name) == 0)
            return variant;
    }
    return kernel;
}

// The environment may name a kernel, for measuring and testing one; a name
// that is unknown or that this CPU cannot run is said once and passed over.
const MixKernel* chooseAtStartUp() {
    const char* name = std::getenv("TUNDRA_MIXER_KERNEL");
    if (name == nullptr || name[0] == '\0') return &startUpMixerKernel();
    if (const MixKernel* named = findMixerKernel(name)) return named;
    const MixKernel* chosen = &startUpMixerKernel();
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

const MixKernel& startUpMixerKernel() {
    static const MixKernel* const chosen = variantForThisCpu(widest());
    return *chosen;
}

CpuIdentity thisCpu() {
    CpuIdentity cpu{};
#if defined(TUNDRA_MIXER_X86)
    unsigned int leaves = 0, a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0, &leaves, &b, &c, &d) == 0) return cpu;
    std::memcpy(cpu.vendor, &b, 4);
    std::memcpy(cpu.vendor + 4, &d, 4);
    std::memcpy(cpu.vendor + 8, &c, 4);
    if (leaves < 1 || __get_cpuid(1, &a, &b, &c, &d) == 0) return cpu;
    // The extended fields count only beyond the base ones' range.
    const uint32_t family = (a >> 8) & 0xF, model = (a >> 4) & 0xF;
    cpu.family = family == 0xF ? family + ((a >> 20) & 0xFF) : family;
    cpu.model = family == 0xF || family == 0x6 ? model | (((a >> 16) & 0xF) << 4) : model;
#endif
    return cpu;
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

ModeLoops loopsFor(const MixKernel& kernel, Interpolation mode) {
    if (mode == Interpolation::linear)
        return ModeLoops{kernel.steady, kernel.ramping, kernel.steadyStore, kernel.rampingStore};
    const int32_t i = static_cast<int32_t>(mode);
    if (kernel.modes != nullptr && kernel.modes[i].steady != nullptr) return kernel.modes[i];
    return portableModeLoops[i];
}

void useMixerKernel(const MixKernel* kernel) {
    forced.store(kernel, std::memory_order_relaxed);
}

} // namespace tundra
