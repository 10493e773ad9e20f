// Tone portamento, vibrato, auto-vibrato, tremolo and tremor.
#include <gtest/gtest.h>

#include <vector>

#include "player/replay/modulators.h"

using namespace tundra;

namespace {

// Runs the per-tick pitch and volume effects on hand-built channels and checks exact numbers. Tone
// portamento changes the period itself, while vibrato assigns periodDelta and auto-vibrato adds to
// it, so within a tick vibrato has to come first or it would wipe out the other's share. Tremolo
// and tremor work through volumeDelta. The pitch effects raise updateFrequency and the volume
// effects updateVolume, even on ticks where the value stays the same.
TEST(TonePortamento, MovesTowardTheTargetAndStopsOnIt) {
    struct Case {
        int32_t from, target;
        uint8_t speed;
        std::vector<int32_t> periods;
    };
    // A call moves the period by four times the speed. From 1000 at speed 2 it reaches 1008; the
    // next step would be 1016, past the target, so it lands on 1010.
    const Case cases[] = {
        {1000, 1010, 2, {1008, 1010, 1010}},
        {1010, 1000, 2, {1002, 1000, 1000}},
        {500, 500, 9, {500}},
        {1000, 1100, 0, {1000, 1000}}, // speed 0 never arrives
        {-20, 10, 4, {-4, 10}},        // comparisons are signed
    };
    for (const Case& c : cases) {
        Channel ch{};
        ch.period = c.from;
        ch.portaTarget = c.target;
        ch.portaSpeed = c.speed;
        for (int32_t expected : c.periods) {
            // Cleared before each tick to show that the flag is raised again even after the period
            // has arrived.
            ch.updateFlags = 0;
            doTonePortamento(&ch);
            EXPECT_EQ(ch.period, expected) << "from " << c.from << " to " << c.target;
            EXPECT_EQ(ch.updateFlags, updateFrequency);
        }
    }
}

// Vibrato depth 1 .. through the waveform: periodDelta is the amplitude
// scaled by depth / 32 with the low two bits cleared, against the phase sign.
int32_t vibratoDelta(uint8_t waveControl, int8_t phase, uint8_t depth) {
    Channel ch{};
    ch.waveControl = waveControl;
    ch.vibratoPos = phase;
    ch.vibratoDepth = depth;
    ch.periodDelta = 999; // assigned, not added to
    doVibrato(&ch);
    EXPECT_EQ(ch.updateFlags, updateFrequency);
    EXPECT_EQ(ch.vibratoPos, phase); // the caller advances the phase
    return ch.periodDelta;
}

// At depth 32 the scaling by depth / 32 changes nothing, so only the clearing of the low two bits
// shows: 25 becomes 24. Negative phases mirror the curve with the opposite sign, and phases 17 to
// 31 run back down it.
TEST(Vibrato, SineHasTheseAmplitudesOverAQuarterCycle) {
    // With depth 32, delta = -(amplitude with the low two bits cleared).
    const int32_t sine[17] = {0, 25, 49, 74, 97, 120, 142, 162, 181, 197, 212, 225, 236, 244, 251, 254, 255};
    for (int p = 0; p <= 16; ++p) {
        EXPECT_EQ(vibratoDelta(0, static_cast<int8_t>(p), 32), -(sine[p] & ~3)) << "phase " << p;
        if (p > 0) {
            EXPECT_EQ(vibratoDelta(0, static_cast<int8_t>(-p), 32), sine[p] & ~3) << "phase " << -p;
        }
        // Phase 16 is already covered by the first check, and 32 lies outside the range of -32 to
        // 31.
        if (p > 0 && p < 16) {
            EXPECT_EQ(vibratoDelta(0, static_cast<int8_t>(16 + p), 32), -(sine[16 - p] & ~3))
                << "phase " << 16 + p;
        }
    }
}

// The low bits are cleared before the sign is applied. At phase 16 and depth 8, (255 * 8) >> 5 =
// 63 becomes 60 and then -60; clearing after negating would give -64.
TEST(Vibrato, WaveformsGiveTheseDeltas) {
    struct Case {
        uint8_t waveControl;
        int8_t phase;
        uint8_t depth;
        int32_t delta;
    };
    // The ramp's amplitude is 8 * phase from 0 up, and 255 - 8 * (phase + 32) below 0, so phase -2
    // gives 15.
    const Case cases[] = {
        {0, 16, 8, -60},    {0, -16, 8, 60},    {0, 0, 8, 0},
        {0, -32, 8, 0},     {0x04, 16, 8, -60}, // keep-phase bit does not change the waveform
        {0xF0, 16, 8, -60},                     // nor does the tremolo nibble
        {2, 0, 15, -116},   {2, 31, 15, -116},  {2, -1, 15, 116},
        {2, -32, 15, 116},  {3, 0, 15, -116},   {3, -5, 15, 116}, // waveform 3 is the square for vibrato
        {1, 0, 15, 0},      {1, 10, 15, -36},   // ramp 80: (80 * 15) >> 5 = 37, cleared to 36
        {1, 31, 15, -116},                      // ramp 248: 116
        {1, -32, 15, 116},                      // ramp 255
        {1, -1, 15, 0},                         // ramp 7: (7 * 15) >> 5 = 3, cleared to 0
        {1, -2, 15, 4},                         // ramp 15: 7, cleared to 4
        {0, 16, 0, 0},      {2, 5, 255, -2032}, // (255 * 255) >> 5 = 2032
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vibratoDelta(c.waveControl, c.phase, c.depth), c.delta)
            << "wave " << int(c.waveControl) << " phase " << int(c.phase) << " depth " << int(c.depth);
    }
}

// Inputs and the expected volumeDelta. The delta is limited so that volume plus delta stays within
// 0 to 64.
struct TremoloCase {
    uint8_t waveControl;
    int8_t phase;
    uint8_t depth;
    int32_t volume;
    int32_t delta;
};

// Tremolo shifts by 6 where vibrato shifts by 5, keeps the low bits, and has the opposite sign: a
// positive phase makes the note louder. The waveform comes from the high nibble of waveControl.
TEST(Tremolo, WaveformsAndVolumeClamps) {
    const TremoloCase cases[] = {
        {0x00, 16, 15, 60, 4},                              // 59 held to 64 - 60
        {0x00, -16, 15, 60, -59}, {0x00, -16, 15, 10, -10}, // never below 0
        {0x00, 16, 15, 0, 59},    {0x00, 8, 15, 20, 42},    // (181 * 15) >> 6
        {0x30, 8, 15, 20, 42},                              // waveform 3 is the sine again
        {0x70, 8, 15, 20, 42},    {0x00, 0, 15, 32, 0},     {0x10, 10, 15, 32, 18}, // ramp 80: (80 * 15) >> 6
        {0x10, -32, 15, 32, -32},                       // ramp 255: 59, held at the volume
        {0x10, -1, 15, 32, -1},                         // ramp 7: 105 >> 6
        {0x20, 0, 15, 32, 32},                          // square 59, held to 64 - 32
        {0x20, -1, 15, 32, -32},  {0x20, 5, 8, 20, 31}, // (255 * 8) >> 6
        {0x02, 16, 15, 60, 4},                          // the vibrato nibble does not matter
        {0x00, 16, 15, 80, -16},                        // a volume over 64 (from Cxx) is pulled to 64
    };
    for (const TremoloCase& c : cases) {
        Channel ch{};
        ch.waveControl = c.waveControl;
        ch.tremoloPos = c.phase;
        ch.tremoloDepth = c.depth;
        ch.volume = c.volume;
        // A stale value that must be overwritten; if the delta were added to it, each case would
        // be off by 1000.
        ch.volumeDelta = 1000;
        doTremolo(&ch);
        EXPECT_EQ(ch.volumeDelta, c.delta)
            << "wave " << int(c.waveControl) << " phase " << int(c.phase) << " volume " << c.volume;
        EXPECT_EQ(ch.volume, c.volume);
        EXPECT_EQ(ch.updateFlags, updateVolume);
    }
}

// Unlike vibrato, tremolo advances its own phase. The range is -32 to 31: 30 + 5 = 35 wraps to 35
// - 64 = -29, while 26 + 5 = 31 still fits.
TEST(Tremolo, PhaseAdvancesAndWrapsInto64Steps) {
    struct Case {
        int8_t phase;
        uint8_t speed;
        int8_t next;
    };
    const Case cases[] = {{30, 5, -29}, {26, 5, 31}, {31, 1, -32}, {-32, 15, -17}, {0, 0, 0}, {31, 15, -18}};
    for (const Case& c : cases) {
        Channel ch{};
        ch.tremoloPos = c.phase;
        ch.tremoloSpeed = c.speed;
        doTremolo(&ch);
        EXPECT_EQ(ch.tremoloPos, c.next) << "phase " << int(c.phase) << " speed " << int(c.speed);
    }
}

// The sweep is the number of ticks over which the depth grows, with 0 giving full depth at once.
// The rate is added to the phase on each call, so rate 0 holds the phase still.
Instrument autoVibrato(uint8_t type, uint8_t sweep, uint8_t depth, uint8_t rate) {
    Instrument in{};
    in.vibratoType = type;
    in.vibratoSweep = sweep;
    in.vibratoDepth = depth;
    in.vibratoRate = rate;
    return in;
}

// The waveform value a at phase q, read back through depth 64 and sweep 0:
// the addition is (64 * a) >> 6 = a.
int32_t autoVibratoAt(uint8_t type, int32_t q) {
    const Instrument in = autoVibrato(type, 0, 64, 0);
    Channel ch{};
    ch.autoVibratoPos = q;
    doAutoVibrato(&ch, &in);
    return ch.periodDelta;
}

TEST(AutoVibrato, WaveformValues) {
    struct Case {
        uint8_t type;
        int32_t q, a;
    };
    // The phase runs from 0 to 255. Both ramps round down: for ramp up, 1 / 2 gives 0 and (255 -
    // 256) / 2 gives -1. The ramps jump at different places, ramp down between 127 and 128, ramp
    // up between 128 and 129. The sine cuts toward zero instead, so 45.25 gives 45 and its mirror
    // -45.
    const Case cases[] = {
        // sine: the peak truncates to 63, at q = 57..71
        {0, 0, 0},
        {0, 32, 45},
        {0, 56, 62},
        {0, 57, 63},
        {0, 64, 63},
        {0, 71, 63},
        {0, 72, 62},
        {0, 128, 0},
        {0, 160, -45},
        {0, 192, -63},
        // square
        {1, 0, 64},
        {1, 127, 64},
        {1, 128, -64},
        {1, 255, -64},
        // ramp down
        {2, 0, 0},
        {2, 1, -1},
        {2, 127, -64},
        {2, 128, 64},
        {2, 254, 1},
        {2, 255, 0},
        // ramp up
        {3, 0, 0},
        {3, 1, 0},
        {3, 2, 1},
        {3, 128, 64},
        {3, 129, -64},
        {3, 255, -1},
        // types the format does not define add nothing
        {4, 64, 0},
        {7, 128, 0},
        {255, 200, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(autoVibratoAt(c.type, c.q), c.a) << "type " << int(c.type) << " q " << c.q;
    }
}

// The peak of 63 at depth 16 gives 1008 / 64 = 15.75. The shift makes that 15 on the way up but
// -16 on the way down, so the two halves do not cancel out.
TEST(AutoVibrato, SineAdditionsRoundTowardMinusInfinity) {
    const Instrument in = autoVibrato(0, 0, 16, 0);
    Channel ch{};
    ch.autoVibratoPos = 64;
    ch.periodDelta = 100; // added to, not replaced
    doAutoVibrato(&ch, &in);
    EXPECT_EQ(ch.periodDelta, 115);
    ch.autoVibratoPos = 192;
    ch.periodDelta = 0;
    doAutoVibrato(&ch, &in);
    EXPECT_EQ(ch.periodDelta, -16);
}

// The counter is used before it is raised, so the first tick adds nothing. With a square of 64,
// the second tick adds (1 * (32 * 64) / 4) >> 6 = 8. The counter then stops at the sweep length of
// 4, where the full 32 is reached.
TEST(AutoVibrato, SweepGrowsTheDepthOverItsTicks) {
    const Instrument in = autoVibrato(1, 4, 32, 0);
    Channel ch{};
    const int32_t additions[] = {0, 8, 16, 24, 32, 32, 32};
    for (int32_t expected : additions) {
        ch.periodDelta = 0;
        doAutoVibrato(&ch, &in);
        EXPECT_EQ(ch.periodDelta, expected) << "sweep " << ch.autoVibratoSweep;
    }
    EXPECT_EQ(ch.autoVibratoSweep, 4);
}

// The shift turns -0.75 into -1, where a division by 64 would give 0.
TEST(AutoVibrato, NegativeSweptValuesTruncateThenShift) {
    // Square below zero, depth 3, sweep 4: e = 1 * (3 * -64) / 4 = -48, >> 6 = -1.
    const Instrument in = autoVibrato(1, 4, 3, 0);
    Channel ch{};
    ch.autoVibratoPos = 200;
    ch.autoVibratoSweep = 1;
    doAutoVibrato(&ch, &in);
    EXPECT_EQ(ch.periodDelta, -1);
}

// The phase wraps at 256, so 250 + 10 gives 4. Types without a waveform still advance the phase
// and the sweep counter.
TEST(AutoVibrato, PhaseSweepAndFlagAdvanceForEveryType) {
    for (uint8_t type : {uint8_t{0}, uint8_t{1}, uint8_t{2}, uint8_t{3}, uint8_t{4}, uint8_t{9}}) {
        const Instrument in = autoVibrato(type, 10, 0, 10);
        Channel ch{};
        ch.autoVibratoPos = 250;
        ch.autoVibratoSweep = 3;
        ch.periodDelta = 7;
        doAutoVibrato(&ch, &in);
        EXPECT_EQ(ch.autoVibratoPos, 4) << "type " << int(type);
        EXPECT_EQ(ch.autoVibratoSweep, 4);
        EXPECT_EQ(ch.periodDelta, 7); // depth 0
        EXPECT_EQ(ch.updateFlags, updateFrequency);
    }
}

// With sweep and rate at 0 neither counter moves and the existing delta survives, yet the flag
// still goes up.
TEST(AutoVibrato, EmptyInstrumentOnlyRaisesTheFlag) {
    Channel ch{};
    ch.periodDelta = -3;
    doAutoVibrato(&ch, &emptyInstrument);
    EXPECT_EQ(ch.periodDelta, -3);
    EXPECT_EQ(ch.autoVibratoSweep, 0);
    EXPECT_EQ(ch.autoVibratoPos, 0);
    EXPECT_EQ(ch.updateFlags, updateFrequency);
}

// A tick sounds while the counter, before it is raised, is below tremorOn. The counter returns to
// 0 on reaching on + off: with 2 and 1 it reads 0, 1, 2 before the ticks, and the third is muted.
TEST(Tremor, SoundsForOnTicksAndMutesForOffTicks) {
    struct Case {
        uint8_t on, off;
        std::vector<bool> muted;   // tick by tick
        std::vector<int> counters; // after each tick
    };
    const Case cases[] = {
        {2, 1, {false, false, true, false, false, true}, {1, 2, 0, 1, 2, 0}},
        {1, 3, {false, true, true, true, false}, {1, 2, 3, 0, 1}},
        {1, 1, {false, true, false, true}, {1, 0, 1, 0}},
        {0, 0, {true, true}, {0, 0}}, // times never set: always muted
    };
    for (const Case& c : cases) {
        // One channel serves all ticks of a case, because the counter must carry over from tick to
        // tick.
        Channel ch{};
        ch.volume = 40;
        ch.tremorOn = c.on;
        ch.tremorOff = c.off;
        for (size_t t = 0; t < c.muted.size(); ++t) {
            ch.volumeDelta = 0;
            ch.updateFlags = 0;
            doTremor(&ch);
            // Muting sets the delta to minus the volume and leaves the volume itself at 40, so the
            // next sounding tick needs nothing restored.
            EXPECT_EQ(ch.volumeDelta, c.muted[t] ? -40 : 0) << "on " << int(c.on) << " tick " << t;
            EXPECT_EQ(ch.tremorCounter, c.counters[t]) << "on " << int(c.on) << " tick " << t;
            EXPECT_EQ(ch.updateFlags, updateVolume);
        }
    }
}

} // namespace
