// Stepping instrument envelopes tick by tick.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "player/replay/modulators.h"

using namespace tundra;

namespace {

constexpr uint8_t envelopeOn = 1, envelopeSustain = 2, envelopeLoop = 4;

// An instrument whose volume envelope has the given points; the points also
// go into a separate array of exactly 20 points, so that the address
// sanitizer sees any read past the stored points.
struct Shape {
    Instrument instrument{};
    std::unique_ptr<EnvelopePoint[]> stored{new EnvelopePoint[20]{}};

    Shape(std::vector<EnvelopePoint> points, uint8_t type, uint8_t sustain = 0, uint8_t loopStart = 0,
          uint8_t loopEnd = 0) {
        for (size_t i = 0; i < points.size() && i < 20; ++i) {
            instrument.volumeEnvelope[i] = points[i];
            stored[i] = points[i];
        }
        instrument.volumePointCount = static_cast<uint8_t>(points.size());
        instrument.volumeType = type;
        instrument.volumeSustain = sustain;
        instrument.volumeLoopStart = loopStart;
        instrument.volumeLoopEnd = loopEnd;
    }

    Envelope of(Channel* channel) const {
        Envelope e = volumeEnvelopeOf(channel, &instrument);
        e.points = stored.get();
        return e;
    }
};

// Steps like the replayer does (only while not done) and returns the value
// after each tick.
std::vector<int32_t> run(Channel& ch, const Shape& shape, int ticks) {
    std::vector<int32_t> values;
    for (int t = 0; t < ticks && !ch.volEnvDone; ++t) {
        ch.updateFlags = 0;
        stepEnvelope(&ch, shape.of(&ch), updateVolume);
        EXPECT_EQ(ch.updateFlags, updateVolume);
        values.push_back(ch.volEnvValue);
    }
    return values;
}

Channel freshChannel() {
    Channel ch{};
    resetChannel(&ch, &emptySample);
    return ch;
}

using Values = std::vector<int32_t>;

TEST(Envelope, FallsInSixteenSixteenStepsAndStopsAtTheLastPoint) {
    const Shape shape({{0, 64}, {10, 0}}, envelopeOn);
    Channel ch = freshChannel();
    EXPECT_EQ(run(ch, shape, 20), (Values{64, 57, 51, 44, 38, 32, 25, 19, 12, 6, 0}));
    EXPECT_EQ(ch.volEnvStep, -419430);
    EXPECT_TRUE(ch.volEnvDone);
    EXPECT_EQ(ch.volEnvTick, 10);
    EXPECT_EQ(ch.volEnvValue, 0);
}

TEST(Envelope, HoldsAtTheSustainPointUntilKeyOff) {
    const Shape shape({{0, 0}, {4, 64}, {8, 32}}, envelopeOn | envelopeSustain, 1);
    Channel ch = freshChannel();
    EXPECT_EQ(run(ch, shape, 8), (Values{0, 16, 32, 48, 64, 64, 64, 64}));
    EXPECT_EQ(ch.volEnvTick, 4); // the counter waits at the point
    EXPECT_EQ(ch.volEnvPoint, 1);
    ch.keyOff = true;
    EXPECT_EQ(run(ch, shape, 20), (Values{64, 56, 48, 40, 32}));
    EXPECT_TRUE(ch.volEnvDone);
}

TEST(Envelope, SustainBitOffDoesNotHold) {
    const Shape shape({{0, 0}, {4, 64}, {8, 32}}, envelopeOn, 1);
    Channel ch = freshChannel();
    EXPECT_EQ(run(ch, shape, 20), (Values{0, 16, 32, 48, 64, 56, 48, 40, 32}));
}

TEST(Envelope, LoopBeforeTheEndRepeatsAndNeverFinishes) {
    const Shape shape({{0, 0}, {2, 32}, {4, 64}, {6, 0}}, envelopeOn | envelopeLoop, 0, 1, 2);
    Channel ch = freshChannel();
    EXPECT_EQ(run(ch, shape, 10), (Values{0, 16, 32, 48, 32, 48, 32, 48, 32, 48}));
    EXPECT_FALSE(ch.volEnvDone);
}

TEST(Envelope, LoopEndingAtTheLastPointNeverFinishes) {
    const Shape shape({{0, 64}, {4, 0}}, envelopeOn | envelopeLoop, 0, 0, 1);
    Channel ch = freshChannel();
    EXPECT_EQ(run(ch, shape, 10), (Values{64, 48, 32, 16, 64, 48, 32, 16, 64, 48}));
    EXPECT_FALSE(ch.volEnvDone);
}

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
    EXPECT_EQ(ch.volEnvTick, 2);
    EXPECT_EQ(ch.volEnvPoint, 1);
}

TEST(Envelope, FirstPointAfterZeroShowsTheFixedValueUntilReached) {
    const Shape shape({{3, 40}, {6, 10}}, envelopeOn);
    Channel ch = freshChannel();
    ch.volEnvFixed = 20 << 16; // left by an earlier note; the reset keeps it
    EXPECT_EQ(run(ch, shape, 10), (Values{20, 20, 20, 40, 30, 20, 10}));
    Channel fresh{}; // at playback start the fixed value is 0
    resetChannel(&fresh, &emptySample);
    EXPECT_EQ(run(fresh, shape, 10), (Values{0, 0, 0, 40, 30, 20, 10}));
}

TEST(Envelope, PointsAtTheSamePositionGiveAZeroStep) {
    const Shape shape({{0, 64}, {0, 20}, {5, 0}}, envelopeOn);
    Channel ch = freshChannel();
    EXPECT_EQ(run(ch, shape, 4), (Values{64, 64, 64, 64}));
    EXPECT_EQ(ch.volEnvStep, 0);
}

TEST(Envelope, RisingStepTruncatesTowardZero) {
    const Shape shape({{0, 0}, {3, 64}}, envelopeOn);
    Channel ch = freshChannel();
    EXPECT_EQ(run(ch, shape, 10), (Values{0, 21, 42, 64}));
    EXPECT_EQ(ch.volEnvStep, 1398101); // 64 * 65536 / 3
}

TEST(Envelope, PointIndexPastTheCountShowsTheFixedValue) {
    const Shape shape({{0, 64}, {10, 0}}, envelopeOn);
    Channel ch = freshChannel();
    ch.volEnvPoint = 2;
    ch.volEnvFixed = (17 << 16) + 5;
    ch.volEnvTick = 40;
    EXPECT_EQ(run(ch, shape, 2), (Values{17, 17}));
    EXPECT_EQ(ch.volEnvTick, 42);
}

TEST(Envelope, IndicesBeyondTheStoredPointsAreNeverRead) {
    std::vector<EnvelopePoint> twenty;
    for (uint16_t i = 0; i < 20; ++i)
        twenty.push_back({static_cast<uint16_t>(i * 2), static_cast<uint16_t>(i)});
    struct Case {
        uint8_t count, type, sustain, loopStart, loopEnd;
    };
    const Case cases[] = {
        {25, envelopeOn, 0, 0, 0},                   // count past the stored points
        {255, envelopeOn | envelopeLoop, 0, 30, 19}, // loop start outside
        {20, envelopeOn | envelopeLoop | envelopeSustain, 40, 200, 255},
        {4, envelopeOn | envelopeLoop, 0, 12, 3}, // loop start past the count
    };
    for (const Case& c : cases) {
        Shape shape(twenty, c.type, c.sustain, c.loopStart, c.loopEnd);
        shape.instrument.volumePointCount = c.count;
        Channel ch = freshChannel();
        const Values values = run(ch, shape, 100);
        const int last = (c.count < 20 ? c.count : 20) - 1;
        EXPECT_TRUE(ch.volEnvDone) << "count " << int(c.count);
        EXPECT_EQ(values.back(), last) << "count " << int(c.count);
    }
}

TEST(Envelope, PanningEnvelopeStepsThePanningFieldsAndRaisesItsBit) {
    Instrument in{};
    in.panningEnvelope[0] = {0, 32};
    in.panningEnvelope[1] = {4, 64};
    in.panningPointCount = 2;
    in.panningType = envelopeOn;
    in.volumeEnvelope[0] = {0, 10};
    in.volumePointCount = 2;
    Channel ch = freshChannel();
    std::vector<int32_t> values;
    while (!ch.panEnvDone && values.size() < 10) {
        ch.updateFlags = 0;
        stepEnvelope(&ch, panningEnvelopeOf(&ch, &in), updatePanning);
        EXPECT_EQ(ch.updateFlags, updatePanning);
        values.push_back(ch.panEnvValue);
    }
    EXPECT_EQ(values, (Values{32, 40, 48, 56, 64}));
    EXPECT_EQ(ch.panEnvTick, 4);
    EXPECT_EQ(ch.volEnvValue, 64); // the volume envelope is not touched
    EXPECT_EQ(ch.volEnvTick, 0);
    EXPECT_FALSE(ch.volEnvDone);
}

TEST(Envelope, AccessorsBindTheInstrumentAndTheChannel) {
    Instrument in{};
    in.volumePointCount = 3;
    in.volumeSustain = 1;
    in.volumeLoopStart = 0;
    in.volumeLoopEnd = 2;
    in.volumeType = 7;
    in.panningPointCount = 5;
    in.panningSustain = 4;
    in.panningLoopStart = 2;
    in.panningLoopEnd = 3;
    in.panningType = 5;
    Channel ch{};
    const Envelope v = volumeEnvelopeOf(&ch, &in);
    EXPECT_EQ(v.points, in.volumeEnvelope);
    EXPECT_EQ(v.pointCount, 3);
    EXPECT_EQ(v.sustain, 1);
    EXPECT_EQ(v.loopEnd, 2);
    EXPECT_EQ(v.type, 7);
    EXPECT_EQ(v.tick, &ch.volEnvTick);
    EXPECT_EQ(v.point, &ch.volEnvPoint);
    EXPECT_EQ(v.fixed, &ch.volEnvFixed);
    EXPECT_EQ(v.value, &ch.volEnvValue);
    EXPECT_EQ(v.step, &ch.volEnvStep);
    EXPECT_EQ(v.done, &ch.volEnvDone);
    const Envelope p = panningEnvelopeOf(&ch, &in);
    EXPECT_EQ(p.points, in.panningEnvelope);
    EXPECT_EQ(p.pointCount, 5);
    EXPECT_EQ(p.sustain, 4);
    EXPECT_EQ(p.loopStart, 2);
    EXPECT_EQ(p.loopEnd, 3);
    EXPECT_EQ(p.type, 5);
    EXPECT_EQ(p.tick, &ch.panEnvTick);
    EXPECT_EQ(p.point, &ch.panEnvPoint);
    EXPECT_EQ(p.fixed, &ch.panEnvFixed);
    EXPECT_EQ(p.value, &ch.panEnvValue);
    EXPECT_EQ(p.step, &ch.panEnvStep);
    EXPECT_EQ(p.done, &ch.panEnvDone);
}

} // namespace
