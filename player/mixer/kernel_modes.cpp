// The plain loops of the interpolations other than linear: every kernel's
// unless it has a faster form of its own.
#include "player/mixer/mode_loops.h"

namespace tundra {

const ModeLoops portableModeLoops[interpolationCount] = {
    ModeLoops{nullptr, nullptr, nullptr, nullptr},
    modes::loopsOf<modes::Nearest>(),
    modes::loopsOf<modes::Cubic>(),
    modes::loopsOf<modes::Sinc>(),
};

} // namespace tundra
