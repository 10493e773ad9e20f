// The mixer against a plain reference that mixes one frame at a time, tests
// every condition where it arises and keeps nothing between frames but the
// position and the gains. Random voices, driven the way the voice update
// drives them between calls, must give the same floats bit for bit.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "mixer_fixture.h"
#include "player/mixer/kernels.h"
#include "player/mixer/mixer.h"

using namespace tundra;

namespace {

// Both halves as one signed 32.32 number, so that distances, steps and mirrors are plain integer
// arithmetic; a frame is 2^32 units.
int64_t whole(FramePosition p) {
    return fixedOf(p);
}

// The inverse of whole. The right shift keeps the sign, so -1 becomes frame -1 with fraction
// 0xFFFFFFFF, one unit below frame 0.
FramePosition split(int64_t p) {
    return FramePosition{static_cast<uint32_t>(static_cast<uint64_t>(p)), static_cast<int32_t>(p >> 32)};
}

// Works in segments: each pass finds how many frames fit before the boundary, the ramp's end or
// the end of the call, whichever comes first, mixes them, then deals with what stopped it. Changes
// the voice in place and adds to out. The sample must be set, and frames positive.
void referenceMixVoice(Voice& v, float* out, int32_t frames) {
    const float k255 = 0.003921569f;
    const Sample& s = *v.sample;
    const int64_t loopEnd = int64_t{s.loopStart} + s.loopLength;
    int32_t remaining = frames;
    for (;;) {
        // Frames to the boundary.
        const int64_t p = whole(v.position);
        int64_t d;
        if (v.direction == 1) {
            // A position in a frame beyond the loop end plays on to the end of the sample. With a
            // loop of 10 to 30 in 40 frames, frame 38 has 2 frames to go; 30.25 is still measured
            // against 30 and gives a negative distance.
            const int64_t end = (p >> 32) > loopEnd ? int64_t{s.length} : loopEnd;
            d = end * 4294967296LL - p;
        } else {
            d = p - int64_t{s.loopStart} * 4294967296LL;
        }
        // A step of 0 would divide by zero below. The substitute serves the count alone; the
        // position still advances by the real step, that is, not at all.
        const uint32_t fraction = whole(v.step) == 0 ? 0x17C6F8Cu : v.step.fraction;
        // The step with 24 fraction bits, in 32 bits in all. This needs a step below 256 frames,
        // whose integer part would be masked away, and a nonzero step of at least 2^-24 frames, or
        // the divisor is 0.
        const uint64_t s24 =
            (uint64_t{static_cast<uint32_t>(v.step.integer)} << 24 | fraction >> 8) & 0xFFFFFFFFu;
        int32_t segment = remaining;
        bool due = false;
        // Already past the boundary: mix nothing and go straight to the wrap, turn or stop.
        if (d < 0) {
            segment = 0;
            due = true;
        } else if (static_cast<uint32_t>(static_cast<uint64_t>(d) >> 32) < 0x1000000u) {
            // Beyond 2^24 frames no count is made and the segment takes all that remains. The
            // longest random call, 5000 frames at under 256 each, covers less than 1.3 million.
            const uint64_t d24 = static_cast<uint64_t>(d) >> 8;
            // Rounded up, so that the last frame counted steps onto or over the boundary: a
            // distance of 7 at a step of 2 gives 4 frames. Distance and step have both lost their
            // low 8 bits, so the count can be off from the exact one, and the boundary code must
            // accept a position on either side.
            uint64_t n = d24 / s24 + (d24 % s24 != 0 ? 1 : 0);
            // With under 256 units left the count is 0, yet the wrap below leaves a position short
            // of the loop end alone. Without one forced frame the outer loop would never move on.
            // A ping-pong voice needs no such help, as its turn changes the direction.
            if (n == 0 && d > 0 && s.loopMode == 2) n = 1;
            // A count equal to the remaining frames is due as well, so the boundary is handled in
            // this call and not left to the next one. Another pass with no frames left then
            // follows, unless the sample has ended.
            if (n <= static_cast<uint64_t>(remaining)) {
                segment = static_cast<int32_t>(n);
                due = true;
            }
        }

        // Ramp.
        if (!(v.rampRemaining > 0 && v.gainLeft == v.rampTargetLeft && v.gainRight == v.rampTargetRight)) {
            // Reached for steady voices too, on each pass. Differences are taken in whole gain
            // steps, the 8.8 gain shifted down. If both are 0, an older ramp keeps its remaining
            // frames with zero increments: at about 20000 (78.125) with a target of 78, the gain
            // holds and drops to 19968 when the ramp runs out.
            v.rampTargetLeft = v.gainLeft;
            v.rampTargetRight = v.gainRight;
            const int dl = v.gainLeft - (v.currentGainLeft >> 8);
            const int dr = v.gainRight - (v.currentGainRight >> 8);
            v.rampIncLeft = dl == 0 ? 0.0f : toFloat(dl * double{k255} * double{testMixer.rampLengthInv});
            v.rampIncRight = dr == 0 ? 0.0f : toFloat(dr * double{k255} * double{testMixer.rampLengthInv});
            if (dl != 0 || dr != 0) v.rampRemaining = testMixer.rampLength;
        }
        const bool ramp = v.rampRemaining > 0;
        bool cut = false;
        // The ramp ends inside the segment: mix up to its end, then go round again for the rest at
        // the steady gain. For 300 frames and a ramp of 128 that makes 128 and 172. The boundary
        // is not reached yet, so due is withdrawn.
        if (ramp && v.rampRemaining < segment) {
            segment = v.rampRemaining;
            due = false;
            cut = true;
        }
        // From 8.8 to a factor of about 0 to 1: 65280 is 255, or full gain. The value is rounded
        // to float but kept in a double, in which the ramp then sums.
        double gl = toFloat(v.currentGainLeft * (1.0 / 256.0) * double{k255});
        double gr = toFloat(v.currentGainRight * (1.0 / 256.0) * double{k255});

        // Frames.
        for (int32_t k = 0; k < segment; ++k) {
            int64_t q = whole(v.position);
            const int32_t i = v.position.integer;
            const uint32_t f = v.position.fraction;
            const double s0 = s.data[i];
            // Reads one frame past the position, so the sample data must have a readable frame
            // after its last one.
            const double s1 = s.data[i + 1];
            // The lowest fraction bit is dropped before scaling: 0x80000000 becomes 0x40000000 /
            // 2^31 = 0.5.
            const double t = (f >> 1) / 2147483648.0;
            const double value = s0 + t * (s1 - s0);
            // Rounds to float once per voice and frame, so the order in which voices are added
            // affects the last bits.
            out[0] = static_cast<float>(out[0] + value * gl);
            out[1] = static_cast<float>(out[1] + value * gr);
            out += 2;
            if (ramp) {
                gl += v.rampIncLeft;
                gr += v.rampIncRight;
            }
            // The lowest bit is cleared before each step, not just for the interpolation. It shows
            // after a mirror, which turns an even position into an odd one; skipping this would
            // leave positions one unit off.
            q -= q & 1;
            q = v.direction == 1 ? q + whole(v.step)
                                 : q + static_cast<int64_t>(0 - static_cast<uint64_t>(whole(v.step)));
            v.position = split(q);
        }
        remaining -= segment;

        if (ramp) {
            // Back to 8.8, rounded to nearest, at the end of each ramped segment. The next segment
            // starts from this rounded gain even within the same call, so where segments are split
            // affects the output.
            v.currentGainLeft = static_cast<int32_t>(std::nearbyint(gl * 255 * 256));
            v.currentGainRight = static_cast<int32_t>(std::nearbyint(gr * 255 * 256));
            v.rampRemaining -= segment;
            // The last frame of a ramp sets the exact target, which removes the rounding gathered
            // on the way: a target of 200 leaves 51200.
            if (v.rampRemaining == 0) {
                v.rampIncLeft = v.rampIncRight = 0.0f;
                v.currentGainLeft = v.gainLeft * 256;
                v.currentGainRight = v.gainRight * 256;
            }
        }
        if (cut) continue;
        // Neither cut nor due means that the segment took all remaining frames.
        if (!due) return;

        // Boundary.
        if (s.loopMode == 2) {
            // Subtracts whole loops and leaves the fraction alone; a step longer than the loop
            // takes several rounds. If the count came out short, the position is still inside and
            // nothing changes. The loop length must not be 0.
            while (v.position.integer >= loopEnd)
                v.position.integer -= static_cast<int32_t>(s.loopLength);
        } else if (s.loopMode == 4) {
            const int64_t ls = s.loopStart, le = loopEnd;
            int64_t q = whole(v.position);
            // The first mirror is about the end the voice was moving toward, then the ends
            // alternate until the position is inside. With a loop of 4 to 8, position 13 mirrors
            // about 8 to 3 less one unit, then about 4 to exactly 5, moving forward.
            bool mirrorAtEnd = v.direction == 1;
            for (;;) {
                if (mirrorAtEnd) {
                    q = 2 * le * 4294967296LL - 1 - q;
                    v.direction = 2;
                    if ((q >> 32) >= ls) break;
                } else {
                    q = 2 * ls * 4294967296LL - 1 - q;
                    v.direction = 1;
                    if ((q >> 32) < le) break;
                }
                mirrorAtEnd = !mirrorAtEnd;
            }
            // Turning exactly on a loop start of 0 gives -1, which is raised to frame 0.
            if (q < 0) q = 0;
            v.position = split(q);
        } else {
            // Modes other than 2 and 4 end here. The cleared sample makes later calls pass over
            // the voice.
            v.sample = nullptr;
            v.position = FramePosition{0, 0};
            return;
        }
    }
}

// Each voice starts again at the beginning of out, in array order, which the rounding of the sums
// depends on.
void referenceMixVoices(float* out, int32_t frames) {
    if (frames <= 0) return;
    for (Voice& v : testMixer.voices)
        if (v.sample != nullptr) referenceMixVoice(v, out, frames);
}

// Random samples, voices and calls, driven as the voice update would drive
// them: note starts, gain changes mid-ramp, ghosts, pitch changes.
class RandomSong {
  public:
    explicit RandomSong(uint32_t seed) : rng(seed) {
        for (int i = 0; i < 24; ++i)
            makeSample();
    }

    // Between two calls: change some voices as a tick of the replayer might.
    void tick() {
        // A sounding voice stays as it was in 12 of 16 draws, so ramps and loops carry over
        // between calls. An idle one starts a note in 4 of 16, which means the other changes reach
        // sounding voices alone.
        for (int i = 0; i < voiceCount; ++i) {
            Voice& v = testMixer.voices[i];
            const int what = pick(0, 15);
            if (what == 0 || (v.sample == nullptr && what < 4))
                noteStart(v);
            else if (what == 1)
                setGains(v);
            else if (what == 2)
                v.step = randomStep();
            else if (what == 3 && v.sample != nullptr)
                v.gainLeft = v.gainRight = 0; // ghost
        }
    }

    // Covers empty and tiny calls, ordinary ones, and calls long enough to hold a whole ramp and
    // many loop passes.
    int32_t callFrames() {
        const int kind = pick(0, 9);
        if (kind == 0) return pick(0, 3);
        if (kind < 8) return pick(1, 900);
        return pick(900, 5000);
    }

  private:
    std::mt19937 rng;
    // Voices point into these samples, so the song must outlive the mixing, and the tests reset
    // the voices before building a new song.
    std::vector<std::unique_ptr<TestSample>> samples;

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    void makeSample() {
        const int length = pick(0, 5) == 0 ? pick(1, 8) : pick(1, 3000);
        const int amplitude = pick(0, 3) == 0 ? 32767 : pick(1, 3000);
        std::vector<int16_t> frames(static_cast<size_t>(length));
        // Full scale reaches down to -32768, one further than the positive side.
        for (int16_t& f : frames)
            f = static_cast<int16_t>(pick(-amplitude - (amplitude == 32767), amplitude));
        // Two in three samples loop, split evenly between modes 2 and 4.
        const int mode = std::array{0, 1, 2, 4, 4, 2}[static_cast<size_t>(pick(0, 5))];
        uint32_t loopStart = 0, loopLength = 0;
        if (mode == 2 || mode == 4) {
            // The start is at most length - 1 and the loop at least one frame, so the loop stays
            // within the sample.
            loopStart = static_cast<uint32_t>(pick(0, 2) == 0 ? 0 : pick(0, length - 1));
            loopLength = static_cast<uint32_t>(pick(1, length - static_cast<int>(loopStart)));
            // One loop in four is cut to at most 3 frames, so that a single step can cross it
            // several times.
            if (pick(0, 3) == 0)
                loopLength =
                    static_cast<uint32_t>(std::min(pick(1, 3), length - static_cast<int>(loopStart)));
        }
        samples.push_back(
            std::make_unique<TestSample>(frames, static_cast<uint8_t>(mode), loopStart, loopLength));
    }

    FramePosition randomStep() {
        switch (pick(0, 7)) {
        case 0: return framePosition(1);
        // Quarter-frame steps from 0.25 to 4.75, which often land exactly on a boundary.
        case 1: return framePosition(pick(0, 4), static_cast<uint32_t>(pick(1, 3)) << 30);
        // Long steps, kept under the limit of 256 frames that the 24-bit count requires.
        case 2: return framePosition(pick(100, 255), static_cast<uint32_t>(rng()));
        default: {
            // Log-uniform from 100 Hz up to 255 frames per output frame.
            const double frames =
                std::exp(std::uniform_real_distribution<double>(std::log(0.0023), std::log(255.0))(rng));
            const uint64_t fixed = static_cast<uint64_t>(frames * 4294967296.0);
            return FramePosition{static_cast<uint32_t>(fixed), static_cast<int32_t>(fixed >> 32)};
        }
        }
    }

    void setGains(Voice& v) {
        // Draws the extremes more often: full gain on the left, silence on the right.
        v.gainLeft = pick(0, 4) == 0 ? 255 : pick(0, 255);
        v.gainRight = pick(0, 4) == 0 ? 0 : pick(0, 255);
    }

    void noteStart(Voice& v) {
        const Sample& s = pick(0, 20) == 0 ? emptySample : samples[static_cast<size_t>(pick(0, 23))]->sample;
        v.sample = &s;
        const uint32_t loopEnd = s.loopStart + s.loopLength;
        // A loop end of 0 must skip the draw, whose upper bound would be -1.
        const uint32_t offset = pick(0, 2) == 0 || loopEnd == 0
                                    ? 0
                                    : static_cast<uint32_t>(pick(0, static_cast<int>(loopEnd) - 1));
        v.position = framePosition(static_cast<int32_t>(offset));
        v.direction = 1;
        v.step = randomStep();
        setGains(v);
        // Zero gains with no ramp left make the next mix set up a ramp from silence to the new
        // gains.
        v.currentGainLeft = v.currentGainRight = 0;
        v.rampRemaining = 0;
    }
};

void expectSameVoice(const Voice& got, const Voice& want, int index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(got.sample, want.sample);
    EXPECT_EQ(got.position.integer, want.position.integer);
    EXPECT_EQ(got.position.fraction, want.position.fraction);
    EXPECT_EQ(got.direction, want.direction);
    EXPECT_EQ(got.rampTargetLeft, want.rampTargetLeft);
    EXPECT_EQ(got.rampTargetRight, want.rampTargetRight);
    EXPECT_EQ(got.currentGainLeft, want.currentGainLeft);
    EXPECT_EQ(got.currentGainRight, want.currentGainRight);
    // Compared as bytes, because 0.0f and -0.0f would pass as equal otherwise.
    EXPECT_EQ(std::memcmp(&got.rampIncLeft, &want.rampIncLeft, sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(&got.rampIncRight, &want.rampIncRight, sizeof(float)), 0);
    EXPECT_EQ(got.rampRemaining, want.rampRemaining);
}

// Every kernel built in, on every seed; a kernel this CPU cannot run is skipped.
// Mixes one call with `mix` into got and with the reference into want, from
// the same voices, and holds the two buffers and the voices after them
// equal; the caller stops on HasFailure().
template <typename Mix>
void expectMixOfReference(Mix mix, std::vector<float>& got, std::vector<float>& want, int32_t frames,
                          int call) {
    // Both mixes must start from the same voices, so they are saved, mixed, set aside and restored
    // before the reference runs. The reference's result stays in testMixer, and the next call goes
    // on from it.
    Voice expected[voiceCount];
    std::memcpy(expected, testMixer.voices, sizeof expected);
    mix(got.data(), frames);
    Voice mixed[voiceCount];
    std::memcpy(mixed, testMixer.voices, sizeof mixed);
    std::memcpy(testMixer.voices, expected, sizeof expected);
    referenceMixVoices(want.data(), frames);

    // The size takes in the two floats after the last frame, so a write just past the block fails
    // too.
    ASSERT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0) << "call " << call;
    for (int i = 0; i < voiceCount; ++i)
        expectSameVoice(mixed[i], testMixer.voices[i], i);
}

class MixerReference : public ::testing::TestWithParam<std::tuple<std::string, uint32_t>> {
  protected:
    void TearDown() override { forceMixerKernel(nullptr); }
};

TEST_P(MixerReference, RandomVoicesMatchOneFrameAtATimeBitForBit) {
    const auto& [kernel, seed] = GetParam();
    if (!forceMixerKernel(kernel.c_str())) GTEST_SKIP() << kernel << ": this CPU cannot run it";
    resetVoices();
    RandomSong song(seed);
    for (int call = 0; call < 150; ++call) {
        song.tick();
        const int32_t frames = song.callFrames();
        // Start from a buffer that already holds sound, as a mix of
        // earlier voices would.
        std::vector<float> got(2 * static_cast<size_t>(frames) + 2);
        // Whole numbers from -15000 to 14856. The period is odd, so left and right hold different
        // values.
        for (size_t i = 0; i < got.size(); ++i)
            got[i] = static_cast<float>(static_cast<int>(i % 97) * 311 - 15000);
        std::vector<float> want = got;
        expectMixOfReference([](float* out, int32_t n) { mixVoices(testMixer, out, n); }, got, want, frames,
                             call);
        ASSERT_FALSE(HasFailure()) << "call " << call;
    }
}

// A block written whole (writeVoices, over whatever it held) against the
// reference adding into a cleared one.
TEST_P(MixerReference, RandomVoicesWrittenOverAnyBlockMatchTheReferenceInACleared) {
    const auto& [kernel, seed] = GetParam();
    if (!forceMixerKernel(kernel.c_str())) GTEST_SKIP() << kernel << ": this CPU cannot run it";
    resetVoices();
    // Seeds 101 to 112, so these songs differ from those of the test above.
    RandomSong song(seed + 100);
    for (int call = 0; call < 150; ++call) {
        song.tick();
        // Every third call with few voices, so that blocks have frames no
        // voice reaches.
        if (call % 3 == 0)
            for (int i = 3; i < voiceCount; ++i)
                testMixer.voices[i].sample = nullptr;
        const int32_t frames = song.callFrames();
        std::vector<float> got(2 * static_cast<size_t>(frames) + 2);
        // A float that is added to or left alone shows up: NaN survives any addition, and -0.0f
        // differs in its bits from the cleared 0.0f.
        for (size_t i = 0; i < got.size(); ++i)
            got[i] = i % 3 == 0 ? -0.0f : std::nanf("");
        std::vector<float> want(got.size(), 0.0f);
        // The last two floats lie outside the block and must keep their fill.
        want[want.size() - 2] = got[got.size() - 2];
        want[want.size() - 1] = got[got.size() - 1];
        expectMixOfReference([](float* out, int32_t n) { writeVoices(testMixer, out, n); }, got, want, frames,
                             call);
        ASSERT_FALSE(HasFailure()) << "call " << call;
    }
}

// One seed per test, so that each runs under its own time limit.
INSTANTIATE_TEST_SUITE_P(Kernels, MixerReference,
                         ::testing::Combine(::testing::ValuesIn(builtInKernelNames()),
                                            ::testing::Range(1u, 13u)),
                         [](const auto& info) {
                             // The range excludes its end, so the suffixes run from _seed1 to
                             // _seed12.
                             return testNameOf(std::get<0>(info.param)) + "_seed" +
                                    std::to_string(std::get<1>(info.param));
                         });

// A seek moves the voices on with advanceVoices, which writes nothing: they
// must end where mixing the same frames leaves them, ramps, loop wraps,
// turns and sample ends included.
TEST(MixerAdvance, RandomVoicesEndWhereMixingLeavesThem) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        resetVoices();
        RandomSong song(seed);
        for (int call = 0; call < 150; ++call) {
            song.tick();
            const int32_t frames = song.callFrames();
            Voice before[voiceCount];
            std::memcpy(before, testMixer.voices, sizeof before);
            // Needed for mixing but not compared; the state of the voices is what counts here.
            std::vector<float> out(2 * static_cast<size_t>(frames) + 2, 0.0f);
            mixVoices(testMixer, out.data(), frames);
            Voice mixed[voiceCount];
            std::memcpy(mixed, testMixer.voices, sizeof mixed);
            // Puts back the voices from before the mix, so that advanceVoices covers the same
            // frames from the same start.
            std::memcpy(testMixer.voices, before, sizeof before);
            advanceVoices(testMixer, frames);
            for (int i = 0; i < voiceCount; ++i)
                expectSameVoice(testMixer.voices[i], mixed[i], i);
            ASSERT_FALSE(HasFailure()) << "call " << call;
        }
    }
}

} // namespace
