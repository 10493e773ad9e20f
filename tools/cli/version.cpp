#include <cstdio>

#include "player/mixer/kernels.h"
#include "player/player.h"
#include "tools/cli/cli.h"

namespace cli {

void printVersion(const char* program) {
    // The kernel decides how fast a song mixes, never what it sounds like;
    // naming it tells which one a measurement or a report ran on.
    std::printf("%s %s\nmixer kernel: %s\n", program, tundraVersion(), tundra::activeMixerKernel().name);
}

} // namespace cli
