/*
 * Checks the numbers the output is built on: block length for a sample rate, the mixer's ramp
 * length after a start, and the conversion of float samples to 16-bit PCM. The size tests start a
 * render of a minimal song on a fresh context and read the values from it, or call the block
 * length function directly. The conversion tests need no context and pass arrays straight to
 * clipToPcm16. One table of inputs is repeated under each mixer kernel that can be forced, a
 * choice that outlasts the call and so is undone afterwards.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include <memory>

#include "player/context.h"
#include "player/mixer/kernels.h"
#include "player/mixer/mixer.h"
#include "player/pcm.h"
#include "tools/xmwriter/xmwriter.h"

using namespace tundra;

namespace {

// A minimal loaded song.
struct MinimalSong {
    // Loaded from a default module and released with the struct. The tests declare it before the
    // player, so the player is destroyed first, while its song still exists.
    Song* song = xm::loadSongFromBytes(xm::Module{}.bytes());
    ~MinimalSong() { songRelease(song); }
};

// A context at `rate` that has started a render of the song.
std::unique_ptr<Player, void (*)(Player*)> startedAt(int32_t rate, const MinimalSong& minimal) {
    std::unique_ptr<Player, void (*)(Player*)> player(tundraCreate(rate), tundraDestroy);
    // A failed start is reported here, yet the player is still returned and the calling test goes
    // on.
    EXPECT_TRUE(tundraStart(player.get(), minimal.song));
    return player;
}

} // namespace

TEST(OutputSizes, DerivedFromTheOutputRate) {
    const MinimalSong song;
    const auto player = startedAt(44100, song);
    EXPECT_EQ(player->output.blockFrames, 884);
    EXPECT_EQ(ringBlocks * player->output.blockFrames, 88400);
    EXPECT_EQ(ringBlocks, 100);
    // The compile-time constant must agree with the length worked out at run time for 44,100 Hz.
    EXPECT_EQ(SONG_BLOCK_FRAMES, player->output.blockFrames);
}

// A block is a fiftieth of a second, cut to whole frames and then raised to a multiple of four:
// 22050 / 50 = 441 becomes 444. The cut comes first: 11025 / 50 = 220.5 gives 220, where rounding
// up at once would lead to 224.
TEST(OutputSizes, BlockLengthRoundsUpToAMultipleOfFour) {
    struct Case {
        int32_t rate, frames;
    };
    const Case cases[] = {
        {44100, 884},               // 882 computed
        {48000, 960},               // already a multiple of 4
        {22050, 444},               // 441 computed
        {8000, 160},  {11025, 220}, // 220.5 truncates to 220
    };
    for (const Case& c : cases)
        EXPECT_EQ(blockFramesAt(c.rate), c.frames) << "rate " << c.rate;
}

TEST(OutputSizes, RampLengthAfterAStart) {
    const MinimalSong song;
    const auto player = startedAt(44100, song);
    EXPECT_EQ(player->mixer.rampLength, 128);
    // 1 / 128 is exact in binary, so comparing floats for equality is sound here.
    EXPECT_EQ(player->mixer.rampLengthInv, 0.0078125f);
}

namespace {

struct ClipCase {
    float in;
    int16_t out;
};

// Each case alone, and each at every place of a longer run, so that the wide
// path and the one-at-a-time tail both see every value.
void expectClipped(const ClipCase* cases, int count) {
    for (int k = 0; k < count; ++k) {
        const ClipCase& c = cases[k];
        // The case goes left and zero goes right, so a value leaking into the other channel shows.
        // The 1234 already in pcm gives away a sample that was not written.
        const float frame[2] = {c.in, 0.0f};
        int16_t pcm[2] = {1234, 1234};
        clipToPcm16(pcm, frame, 1);
        EXPECT_EQ(pcm[0], c.out) << c.in;
        EXPECT_EQ(pcm[1], 0) << c.in;
    }
    // Each shift moves the cases one place along, so a value meets different lanes of a wide step.
    for (int shift = 0; shift < 19; ++shift) {
        std::vector<float> mix(2 * 64 + 2);
        for (size_t i = 0; i < mix.size(); ++i)
            mix[i] = cases[(i + static_cast<size_t>(shift)) % count].in;
        // Even shifts convert 64 frames and leave the last two values of the buffer for the
        // overrun check below. Odd shifts convert 65 frames, 130 values, which leaves a remainder
        // after wide steps of 4, 8 or 16.
        const int32_t frames = 64 + (shift % 2);
        std::vector<int16_t> pcm(mix.size(), 1234);
        clipToPcm16(pcm.data(), mix.data(), frames);
        for (size_t i = 0; i < 2 * static_cast<size_t>(frames); ++i)
            EXPECT_EQ(pcm[i], cases[(i + static_cast<size_t>(shift)) % count].out)
                << "shift " << shift << ", " << i;
        for (size_t i = 2 * static_cast<size_t>(frames); i < pcm.size(); ++i)
            EXPECT_EQ(pcm[i], 1234) << "written past the frames";
    }
}

} // namespace

TEST(ClipToPcm16, RoundsToNearestEvenAndClamps) {
    using Case = ClipCase;
    constexpr float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        // Ties go to the even neighbour, everything else to the nearest.
        {0.5f, 0},
        {1.5f, 2},
        {2.5f, 2},
        {-0.5f, 0},
        {-1.5f, -2},
        {-2.5f, -2},
        {0.49f, 0},
        {-0.51f, -1},
        {std::nextafter(0.5f, 1.0f), 1},
        {std::nextafter(-0.5f, -1.0f), -1},
        {12345.5f, 12346},
        {-12344.5f, -12344},
        {0.0f, 0},
        {-0.0f, 0},
        {1e-40f, 0}, // subnormal
        {-1e-40f, 0},
        // The clamp edges.
        {32766.5f, 32766},
        {32767.0f, 32767},
        {32767.4f, 32767},
        {32767.5f, 32767},
        {32768.0f, 32767},
        {40000.0f, 32767},
        {3.4e38f, 32767},
        {-32767.5f, -32768},
        {-32768.0f, -32768},
        {-32768.5f, -32768},
        {-32768.6f, -32768},
        {-32769.0f, -32768},
        {-50000.0f, -32768},
        {-3.4e38f, -32768},
        {2147483648.0f, 32767}, // beyond any 32-bit integer
        {-2147483904.0f, -32768},
        {inf, 32767},
        {-inf, -32768},
        // NaN of either sign and any payload.
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {-std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::signaling_NaN(), 0},
        {std::bit_cast<float>(0x7FC12345u), 0},
        {std::bit_cast<float>(0xFFFFFFFFu), 0},
    };
    // Counted from the table, so a new row is tested without further change.
    constexpr int count = static_cast<int>(sizeof cases / sizeof cases[0]);
    // With every kernel this CPU runs.
    for (int k = 0; k < mixerKernelCount(); ++k) {
        const MixKernel& kernel = mixerKernel(k);
        // A kernel that cannot be forced is skipped, since the table would then run under another
        // one and be reported with the wrong name.
        if (!forceMixerKernel(kernel.name)) continue;
        SCOPED_TRACE(kernel.name);
        expectClipped(cases, count);
    }
    // Drops the forced choice, which would otherwise carry over into later tests.
    forceMixerKernel(nullptr);
}

TEST(ClipToPcm16, KeepsFrameOrderLeftThenRight) {
    // Whole, distinct values with alternating signs: rounding plays no part, and a swapped channel
    // or frame changes the result.
    const float mix[6] = {1.0f, -2.0f, 3.0f, -4.0f, 5.0f, -6.0f};
    int16_t pcm[6] = {};
    clipToPcm16(pcm, mix, 3);
    const int16_t expected[6] = {1, -2, 3, -4, 5, -6};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(pcm[i], expected[i]) << i;
}

TEST(ClipToPcm16, NothingForEmptyCountsOrNullPointers) {
    const float mix[2] = {100.0f, 200.0f};
    int16_t pcm[2] = {7, 7};
    // Each call must return without touching pcm. The negative count matters because, taken as
    // unsigned, -3 would be a huge length.
    clipToPcm16(pcm, mix, 0);
    clipToPcm16(pcm, mix, -3);
    clipToPcm16(nullptr, mix, 1);
    clipToPcm16(pcm, nullptr, 1);
    EXPECT_EQ(pcm[0], 7);
    EXPECT_EQ(pcm[1], 7);
}
