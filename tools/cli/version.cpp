#include <cstdio>
#include <string>

#include "player/mixer/kernels.h"
#include "player/player.h"
#include "tools/cli/cli.h"

namespace cli {

void printVersion(const char* program) {
    // The kernel decides how fast a song mixes, never what it sounds like;
    // naming it tells which one a measurement or a report ran on.
    const tundra::MixKernel& kernel = tundra::activeMixerKernel();
    std::printf("%s %s\nmixer kernel: %s\n", program, tundraVersion(), kernel.name);
    // Which interpolations the kernel runs itself, and which fall back to
    // the portable loops (the same bytes, at the portable loops' speed).
    std::string own = "linear", portable;
    for (int32_t mode = 1; mode < tundra::interpolationCount; ++mode) {
        const auto m = static_cast<tundra::Interpolation>(mode);
        const bool itsOwn = &kernel == &tundra::portableKernel ||
                            (kernel.modes != nullptr && kernel.modes[mode].steady != nullptr);
        std::string& list = itsOwn ? own : portable;
        list += std::string(list.empty() ? "" : ", ") + tundra::interpolationName(m);
    }
    std::printf("interpolation: %s on %s", own.c_str(), kernel.name);
    if (!portable.empty()) std::printf("; %s on the portable loops", portable.c_str());
    std::printf("\n");
}

bool parseInterpolation(const char* text, int32_t* mode) {
    tundra::Interpolation named;
    if (!tundra::interpolationNamed(text, &named)) return false;
    *mode = static_cast<int32_t>(named);
    return true;
}

} // namespace cli
