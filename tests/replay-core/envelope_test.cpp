// Stepping instrument envelopes tick by tick.
#include <gtest/gtest.h>

#include <vector>

#include "player/replay/modulators.h"

using namespace tundra;

namespace {

// An instrument envelope with the given points, as the loader leaves one.
struct Shape {
    Envelope envelope{};

    // Each point is a tick and a value, but sustain, loopStart and loopEnd are indexes into the
    // points: sustain 1 with points at ticks 0, 4 and 8 means tick 4. The type bits decide whether
    // an index counts.
    Shape(std::vector<EnvelopePoint> points, uint8_t type, uint8_t sustain = 0, uint8_t loopStart = 0,
          uint8_t loopEnd = 0) {
        for (size_t i = 0; i < points.size(); ++i)
            envelope.points[i] = points[i];
        envelope.pointCount = static_cast<uint8_t>(points.size());
        envelope.type = type;
        envelope.sustain = sustain;
        envelope.loopStart = loopStart;
        envelope.loopEnd = loopEnd;
    }
};

// Steps like the replayer does (only while not done) and returns the value
// after each tick.
std::vector<int32_t> run(Channel& ch, const Shape& shape, int ticks) {
    std::vector<int32_t> values;
    // A finished envelope gives fewer values than the ticks asked for, so the length of the result
    // also shows when it ended.
    for (int t = 0; t < ticks && !ch.volumeEnvelope.done; ++t) {
        // Position and key-off live in the channel, so a second run on the same channel carries on
        // where the first one stopped.
        stepEnvelope(ch.volumeEnvelope, shape.envelope, ch.keyOff);
        values.push_back(ch.volumeEnvelope.value);
    }
    return values;
}

Channel freshChannel() {
    Channel ch{};
    resetChannel(&ch, &emptySample);
    return ch;
}

using Values = std::vector<int32_t>;

// The step is -64 * 65536 / 10, cut to -419430. One step down from 64 leaves 57.6, shown as 57.
// The last point is reached at tick 10, so 11 values come back although 20 ticks were asked for.
TEST(Envelope, FallsInSixteenSixteenStepsAndStopsAtTheLastPoint) {
    const Shape shape({{0, 64}, {10, 0}}, envelopeOn);
    Channel ch = freshChannel();
    EXPECT_EQ(run(ch, shape, 20), (Values{64, 57, 51, 44, 38, 32, 25, 19, 12, 6, 0}));
    EXPECT_EQ(ch.volumeEnvelope.step, -419430);
    EXPECT_TRUE(ch.volumeEnvelope.done);
    EXPECT_EQ(ch.volumeEnvelope.tick, 10);
    EXPECT_EQ(ch.volumeEnvelope.value, 0);
}

TEST(Envelope, HoldsAtTheSustainPointUntilKeyOff) {
    const Shape shape({{0, 0}, {4, 64}, {8, 32}}, envelopeOn | envelopeSustain, 1);
    Channel ch = freshChannel();
    EXPECT_EQ(run(ch, shape, 8), (Values{0, 16, 32, 48, 64, 64, 64, 64}));
    EXPECT_EQ(ch.volumeEnvelope.tick, 4); // the counter waits at the point
    EXPECT_EQ(ch.volumeEnvelope.point, 1);
    ch.keyOff = true;
    // The first value after the release is 64 once more, since the counter was still waiting at
    // tick 4. From there the step is (32 - 64) / 4 = -8.
    EXPECT_EQ(run(ch, shape, 20), (Values{64, 56, 48, 40, 32}));
    EXPECT_TRUE(ch.volumeEnvelope.done);
}

// The same points and sustain index as in the test above, without the type bit: 64 appears only
// once.
TEST(Envelope, SustainBitOffDoesNotHold) {
    const Shape shape({{0, 0}, {4, 64}, {8, 32}}, envelopeOn, 1);
    Channel ch = freshChannel();
    EXPECT_EQ(run(ch, shape, 20), (Values{0, 16, 32, 48, 64, 56, 48, 40, 32}));
}

// The loop runs from point 1 at tick 2 to point 2 at tick 4. Reaching tick 4 jumps back before a
// value is shown, so 64 never appears and the cycle lasts two ticks, 32 and 48.
TEST(Envelope, LoopBeforeTheEndRepeatsAndNeverFinishes) {
    const Shape shape({{0, 0}, {2, 32}, {4, 64}, {6, 0}}, envelopeOn | envelopeLoop, 0, 1, 2);
    Channel ch = freshChannel();
    EXPECT_EQ(run(ch, shape, 10), (Values{0, 16, 32, 48, 32, 48, 32, 48, 32, 48}));
    EXPECT_FALSE(ch.volumeEnvelope.done);
}

// The jump back is taken before the end is noticed, so the last point's 0 is never shown and done
// stays false.
TEST(Envelope, LoopEndingAtTheLastPointNeverFinishes) {
    const Shape shape({{0, 64}, {4, 0}}, envelopeOn | envelopeLoop, 0, 0, 1);
    Channel ch = freshChannel();
    EXPECT_EQ(run(ch, shape, 10), (Values{64, 48, 32, 16, 64, 48, 32, 16, 64, 48}));
    EXPECT_FALSE(ch.volumeEnvelope.done);
}

// On reaching tick 4 the envelope shows point 0's value, not the 64 of the sustain point.
TEST(Envelope, SustainOnTheLoopEndIsNeverHeldBecauseTheJumpComesFirst) {
    const Shape shape({{0, 0}, {2, 32}, {4, 64}}, envelopeOn | envelopeSustain | envelopeLoop, 2, 0, 2);
    Channel ch = freshChannel();
    EXPECT_EQ(run(ch, shape, 9), (Values{0, 16, 32, 48, 0, 16, 32, 48, 0}));
}

TEST(Envelope, SustainOnTheLoopStartHoldsAfterTheJumpBack) {
    const Shape shape({{0, 0}, {2, 32}, {4, 64}, {6, 0}}, envelopeOn | envelopeSustain | envelopeLoop, 1, 1,
                      2);
    Channel ch = freshChannel();
    ch.keyOff = true; // released: the loop runs 32, 48, 32, 48
    EXPECT_EQ(run(ch, shape, 6), (Values{0, 16, 32, 48, 32, 48}));
    // Held again just as the counter reaches the loop end: back to the loop
    // start, which is the sustain point.
    ch.keyOff = false;
    EXPECT_EQ(run(ch, shape, 4), (Values{32, 32, 32, 32}));
    // The counter stands at the loop start's tick, not at tick 4 where the loop ends.
    EXPECT_EQ(ch.volumeEnvelope.tick, 2);
    EXPECT_EQ(ch.volumeEnvelope.point, 1);
}

// Ticks 0 to 2 lie before the first point and show the fixed value shifted down by 16 bits. Tick 3
// loads 40, and the slope of (10 - 40) / 3 = -10 follows.
TEST(Envelope, FirstPointAfterZeroShowsTheFixedValueUntilReached) {
    const Shape shape({{3, 40}, {6, 10}}, envelopeOn);
    Channel ch = freshChannel();
    ch.volumeEnvelope.fixed = 20 << 16; // left by an earlier note; the reset keeps it
    EXPECT_EQ(run(ch, shape, 10), (Values{20, 20, 20, 40, 30, 20, 10}));
    Channel fresh{}; // at playback start the fixed value is 0
    resetChannel(&fresh, &emptySample);
    EXPECT_EQ(run(fresh, shape, 10), (Values{0, 0, 0, 40, 30, 20, 10}));
}

// The first two points span no ticks, so there is no length to divide by. The value stays at 64,
// and the second point's 20 does not appear.
TEST(Envelope, PointsAtTheSamePositionGiveAZeroStep) {
    const Shape shape({{0, 64}, {0, 20}, {5, 0}}, envelopeOn);
    Channel ch = freshChannel();
    EXPECT_EQ(run(ch, shape, 4), (Values{64, 64, 64, 64}));
    EXPECT_EQ(ch.volumeEnvelope.step, 0);
}

// Two steps give 42.67, shown as 42. A third would give 4194303 / 65536, shown as 63, so the final
// 64 must come from the point itself.
TEST(Envelope, RisingStepTruncatesTowardZero) {
    const Shape shape({{0, 0}, {3, 64}}, envelopeOn);
    Channel ch = freshChannel();
    EXPECT_EQ(run(ch, shape, 10), (Values{0, 21, 42, 64}));
    EXPECT_EQ(ch.volumeEnvelope.step, 1398101); // 64 * 65536 / 3
}

// With two points the valid indexes are 0 and 1. At index 2 the tick still counts on from 40 to
// 42, the low bits of the fixed value are dropped, and the envelope does not finish.
TEST(Envelope, PointIndexPastTheCountShowsTheFixedValue) {
    const Shape shape({{0, 64}, {10, 0}}, envelopeOn);
    Channel ch = freshChannel();
    ch.volumeEnvelope.point = 2;
    ch.volumeEnvelope.fixed = (17 << 16) + 5;
    ch.volumeEnvelope.tick = 40;
    EXPECT_EQ(run(ch, shape, 2), (Values{17, 17}));
    EXPECT_EQ(ch.volumeEnvelope.tick, 42);
}

// One tick of both envelopes and the fade-out, as row and tick processing
// run it.
TEST(Envelope, AdvanceStepsTheEnvelopesThatAreOnAndFadesAfterAKeyOff) {
    struct Case {
        const char* what;
        bool volumeOn, panningOn, keyOff;
        uint8_t flags;
        int32_t volume, panning, fadeout;
    };
    const Case cases[] = {
        {"no envelope", false, false, false, 0, 64, 32, 65536},
        {"volume envelope", true, false, false, updateVolume, 10, 32, 65536},
        {"panning envelope", false, true, false, updatePanning, 64, 50, 65536},
        {"both", true, true, false, updateVolume | updatePanning, 10, 50, 65536},
        {"key-off without a volume envelope silences", false, true, true, updateVolume | updatePanning, 0, 50,
         65536 - 1000},
        {"key-off with a volume envelope fades", true, false, true, updateVolume, 10, 32, 65536 - 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Instrument in{};
        // Both envelopes get points even when off, so an untouched 64 or 32 shows that the type
        // bit decides. The first tick of one that is on shows its first point, 10 or 50.
        in.volumeEnvelope = Shape({{0, 10}, {4, 30}}, c.volumeOn ? envelopeOn : 0).envelope;
        in.panningEnvelope = Shape({{0, 50}, {4, 10}}, c.panningOn ? envelopeOn : 0).envelope;
        in.fadeout = 1000;
        Channel ch = freshChannel();
        ch.keyOff = c.keyOff;
        // The reset in freshChannel raises the volume and panning flags itself; clearing them
        // leaves only what the advance sets.
        ch.updateFlags = 0;
        advanceEnvelopes(&ch, &in);
        EXPECT_EQ(ch.updateFlags, c.flags);
        EXPECT_EQ(ch.volumeEnvelope.value, c.volume);
        EXPECT_EQ(ch.panningEnvelope.value, c.panning);
        EXPECT_EQ(ch.fadeoutVolume, c.fadeout);
    }
}

// The fade-out goes from 65536 to 25536, and the next 40000 would take it below zero, so it is
// held at 0. The finished envelope keeps its 7 even with the key released.
TEST(Envelope, AdvanceLeavesAFinishedEnvelopeAndTheFadeOutAtZero) {
    Instrument in{};
    in.volumeEnvelope = Shape({{0, 10}, {4, 30}}, envelopeOn).envelope;
    in.fadeout = 40000;
    Channel ch = freshChannel();
    ch.volumeEnvelope.done = true;
    ch.volumeEnvelope.value = 7;
    ch.keyOff = true;
    for (int tick = 0; tick < 3; ++tick)
        advanceEnvelopes(&ch, &in);
    EXPECT_EQ(ch.volumeEnvelope.value, 7);
    EXPECT_EQ(ch.fadeoutVolume, 0);
}

} // namespace
