// Which kernel mixes: the widest the CPU runs, unless the environment or a
// test names another that it runs.
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "player/mixer/kernels.h"

using namespace tundra;

namespace {

// The widest built-in kernel this CPU runs.
std::string widestHere() {
    for (int i = mixerKernelCount() - 1; i > 0; --i)
        if (mixerKernel(i).runsHere()) return mixerKernel(i).name;
    return "portable";
}

TEST(MixerKernelChoice, StartUpFollowsTheEnvironmentWhereThisCpuCan) {
    // Run by CTest once without the variable and once for every kernel name
    // and for a name that is no kernel.
    const char* named = std::getenv("TUNDRA_MIXER_KERNEL");
    const std::string expected =
        named != nullptr && findMixerKernel(named) != nullptr ? std::string(named) : widestHere();
    EXPECT_EQ(activeMixerKernel().name, expected) << "TUNDRA_MIXER_KERNEL=" << (named ? named : "(unset)");
}

TEST(MixerKernelChoice, ForcingTakesOnlyKernelsThisCpuRuns) {
    const std::string startUp = activeMixerKernel().name;
    EXPECT_EQ(std::string(mixerKernel(0).name), "portable");
    for (int i = 0; i < mixerKernelCount(); ++i) {
        const MixKernel& kernel = mixerKernel(i);
        SCOPED_TRACE(kernel.name);
        const bool runs = kernel.runsHere();
        EXPECT_EQ(forceMixerKernel(kernel.name), runs);
        EXPECT_EQ(findMixerKernel(kernel.name) != nullptr, runs);
        if (runs) {
            EXPECT_EQ(&activeMixerKernel(), &kernel);
        }
    }
    const std::string before = activeMixerKernel().name;
    for (const char* wrong : {"", "AVX2", "avx", "sse4", "neon", "portable "}) {
        EXPECT_FALSE(forceMixerKernel(wrong)) << '"' << wrong << '"';
        EXPECT_EQ(findMixerKernel(wrong), nullptr);
    }
    EXPECT_EQ(activeMixerKernel().name, before) << "a refused name changed the kernel";
    EXPECT_TRUE(forceMixerKernel(nullptr));
    EXPECT_EQ(activeMixerKernel().name, startUp);
}

} // namespace
