// Which kernel mixes: the widest the CPU runs or a variant of it, unless the
// environment or a test names another that it runs.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "player/mixer/kernels.h"

using namespace tundra;

namespace {

// The widest built-in kernel this CPU runs, variants aside.
std::string widestHere() {
    for (int i = mixerKernelCount() - 1; i > 0; --i)
        if (mixerKernel(i).variantOf == nullptr && mixerKernel(i).runsHere()) return mixerKernel(i).name;
    return "portable";
}

TEST(MixerKernelChoice, StartUpFollowsTheEnvironmentWhereThisCpuCan) {
    // Run by CTest once without the variable and once for every kernel name
    // and for a name that is no kernel.
    const char* named = std::getenv("TUNDRA_MIXER_KERNEL");
    const std::string expected = named != nullptr && findMixerKernel(named) != nullptr
                                     ? std::string(named)
                                     : std::string(startUpMixerKernel().name);
    EXPECT_EQ(activeMixerKernel().name, expected) << "TUNDRA_MIXER_KERNEL=" << (named ? named : "(unset)");
}

TEST(MixerKernelChoice, StartUpIsTheWidestKernelOrOneOfItsVariants) {
    const MixKernel& chosen = startUpMixerKernel();
    EXPECT_TRUE(chosen.runsHere());
    EXPECT_EQ(chosen.variantOf != nullptr ? chosen.variantOf : chosen.name, widestHere()) << chosen.name;
    EXPECT_EQ(&startUpMixerKernel(), &chosen) << "chosen again";
}

#if defined(__linux__) && defined(TUNDRA_MIXER_X86)
// The family and model that pick a variant, decoded from CPUID as Linux
// decodes them for /proc/cpuinfo (the extended fields count only beyond
// the base ones' range).
TEST(MixerKernelChoice, TheCpuIsKnownByTheFamilyAndModelLinuxReports) {
    std::ifstream info("/proc/cpuinfo");
    std::string line, vendor;
    long family = -1, model = -1;
    while (std::getline(info, line) && (vendor.empty() || family < 0 || model < 0)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon + 2 > line.size()) continue;
        const std::string key = line.substr(0, line.find_last_not_of(" \t", colon - 1) + 1);
        const std::string value = line.substr(colon + 2);
        if (key == "vendor_id") vendor = value;
        if (key == "cpu family") family = std::stol(value);
        if (key == "model") model = std::stol(value);
    }
    if (vendor.empty() || family < 0 || model < 0)
        GTEST_SKIP() << "/proc/cpuinfo names no vendor, family and model";
    const CpuIdentity cpu = thisCpu();
    EXPECT_EQ(std::string(cpu.vendor), vendor);
    EXPECT_EQ(cpu.family, static_cast<uint32_t>(family));
    EXPECT_EQ(cpu.model, static_cast<uint32_t>(model));
}
#endif

TEST(MixerKernelChoice, VariantsRunOnlyWhereTheirKernelRuns) {
    for (int i = 0; i < mixerKernelCount(); ++i) {
        const MixKernel& variant = mixerKernel(i);
        if (variant.variantOf == nullptr) continue;
        SCOPED_TRACE(variant.name);
        const MixKernel* of = nullptr;
        for (int j = 0; j < i; ++j)
            if (std::strcmp(mixerKernel(j).name, variant.variantOf) == 0) of = &mixerKernel(j);
        ASSERT_NE(of, nullptr) << "no kernel " << variant.variantOf << " before it";
        EXPECT_EQ(of->variantOf, nullptr) << "a variant of a variant";
        if (variant.runsHere()) {
            EXPECT_TRUE(of->runsHere());
        }
    }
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
    for (const char* wrong : {"", "AVX2", "avx", "avx2-", "avx2-Pairs", "sse4", "neon", "portable "}) {
        EXPECT_FALSE(forceMixerKernel(wrong)) << '"' << wrong << '"';
        EXPECT_EQ(findMixerKernel(wrong), nullptr);
    }
    EXPECT_EQ(activeMixerKernel().name, before) << "a refused name changed the kernel";
    EXPECT_TRUE(forceMixerKernel(nullptr));
    EXPECT_EQ(activeMixerKernel().name, startUp);
}

} // namespace
