// Counts the audible voice-frames of a render: the frames the mixer's
// kernels mix, voice by voice, in `xmrender SONG --seconds S` (44,100 Hz,
// block by block, as xmrender renders). A voice that is silent or idle costs
// none. bench/peers/run.sh divides a render's cycles by this count.
//
//   bench_voice_frames SONG.xm SECONDS
//   bench_voice_frames --kernels
//
// Prints the count, then the output frames, on one line; or the kernels this
// CPU runs, the start-up choice first, one a line.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "player/mixer/kernels.h"
#include "player/player.h"

using namespace tundra;

namespace {

const MixKernel* counted = nullptr;
int64_t voiceFrames = 0;

void steady(const Segment& s) {
    voiceFrames += s.frames;
    counted->steady(s);
}

void ramping(const Segment& s) {
    voiceFrames += s.frames;
    counted->ramping(s);
}

void clip(int16_t* dest, const float* src, int32_t count) {
    counted->clip(dest, src, count);
}

bool always() {
    return true;
}

// The count is the same whichever kernel mixes: they all cut the same
// segments.
const MixKernel counting{"counting", always, steady, ramping, clip};

int fail(const char* message, const char* what) {
    std::fprintf(stderr, "bench_voice_frames: %s%s\n", message, what);
    return 1;
}

} // namespace

int listKernels() {
    const MixKernel& chosen = startUpMixerKernel();
    std::printf("%s\n", chosen.name);
    for (int i = 0; i < mixerKernelCount(); ++i)
        if (&mixerKernel(i) != &chosen && mixerKernel(i).runsHere()) std::printf("%s\n", mixerKernel(i).name);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--kernels") return listKernels();
    if (argc != 3)
        return fail("usage: bench_voice_frames SONG.xm SECONDS, or bench_voice_frames --kernels", "");
    char* end = nullptr;
    errno = 0;
    const double seconds = std::strtod(argv[2], &end);
    if (errno != 0 || end == argv[2] || *end != '\0' || !(seconds > 0 && seconds < 1e6))
        return fail("bad length ", argv[2]);
    char why[256] = "";
    Song* song = tundraLoadFile(argv[1], why, sizeof why);
    if (song == nullptr) return fail("cannot load the song: ", why);
    TundraPlayer* player = tundraCreate(TUNDRA_DEFAULT_RATE);
    if (player == nullptr || !tundraStart(player, song)) return fail("cannot start the song", "");
    // xmrender's length: the fewest whole 884-frame blocks that cover it.
    constexpr int32_t blockFrames = 884;
    const double frames = seconds * TUNDRA_DEFAULT_RATE;
    auto blocks = static_cast<int64_t>(frames / blockFrames);
    if (static_cast<double>(blocks) * blockFrames < frames) ++blocks;
    if (blocks < 1) blocks = 1;
    counted = &startUpMixerKernel();
    useMixerKernel(&counting);
    std::vector<int16_t> pcm(2 * blockFrames);
    for (int64_t block = 0; block < blocks; ++block)
        tundraRender(player, pcm.data(), blockFrames);
    useMixerKernel(nullptr);
    tundraDestroy(player);
    tundraFreeSong(song);
    std::printf("%lld %lld\n", static_cast<long long>(voiceFrames),
                static_cast<long long>(blocks * blockFrames));
    return 0;
}
