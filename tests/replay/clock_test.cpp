// The sequencer clock: ticks, rows, order positions.
#include <string>

#include "replay_fixture.h"

using namespace tundra;

namespace {

using ClockTest = ReplayTest;
using Starts = std::vector<std::pair<int, int>>;

// Drives the sequencer one tick per call and checks which order and row are reported and when they
// change. Songs are written as XM bytes and loaded through the real loader, so module fields and
// cells must be filled in before start(). The tick counter returns to 0 on the last tick of a row,
// while row and order move only on the following call. The helpers rely on this: a call made at
// tick 0 starts a row, and a call that ends at tick 0 finishes one.
TEST_F(ClockTest, FirstCallPlaysTheFirstRowAndSpeedSixStartsTheNextOnTheSeventh) {
    start();
    tick();
    EXPECT_EQ(state().order, 0);
    EXPECT_EQ(state().row, 0);
    EXPECT_EQ(state().tick, 1);
    EXPECT_EQ(state().nextRow, 1);
    // Six calls in all complete the row: the tick has wrapped to 0, but the row still reads 0
    // until the seventh call.
    tick(5);
    EXPECT_EQ(state().row, 0);
    EXPECT_EQ(state().tick, 0);
    tick();
    EXPECT_EQ(state().row, 1);
}

// At speed 1 a call is a row. Order 0 is heard once for 4 rows, then order 1 repeats with its 3,
// since the song restarts there: 4 + 3 + 3 + 1 = 11 starts.
TEST_F(ClockTest, RowStartsFollowTheOrdersAndTheRestartPosition) {
    m.speed = 1;
    m.orders = {0, 1};
    m.restart = 1;
    m.pattern(0).rows = 4;
    m.pattern(1).rows = 3;
    start();
    const Starts expected = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1},
                             {1, 2}, {1, 0}, {1, 1}, {1, 2}, {1, 0}};
    EXPECT_EQ(rowStarts(11), expected);
}

TEST_F(ClockTest, A32RowPatternIsFollowedByTheNextOrder) {
    m.speed = 1;
    m.orders = {0, 1};
    m.pattern(0).rows = 32;
    start();
    const Starts starts = rowStarts(34);
    EXPECT_EQ(starts[31], std::make_pair(0, 31));
    EXPECT_EQ(starts[32], std::make_pair(1, 0));
    EXPECT_EQ(starts[33], std::make_pair(1, 1));
}

// A delay of 2 adds two more rounds of the row's 6 ticks, 6 * (1 + 2) = 18, and the rows after it
// are back to 6.
TEST_F(ClockTest, PatternDelayLengthensOnlyItsRow) {
    cell(0, 0) = {0, 0, 0, Effect::extended, nibbleCommand(Extended::patternDelay, 2)};
    start();
    std::vector<int> rowLengths;
    int ticks = 0;
    for (int call = 0; call < 18 + 6 + 6; ++call) {
        tick();
        ++ticks;
        // Tick 0 after a call means that call was the last of its row, so the count so far is the
        // row's length.
        if (state().tick == 0) {
            rowLengths.push_back(ticks);
            ticks = 0;
        }
    }
    EXPECT_EQ(rowLengths, (std::vector<int>{18, 6, 6}));
}

TEST_F(ClockTest, BreakTakesEffectOnlyAfterAllTicksOfItsRow) {
    m.speed = 3;
    m.orders = {0, 1};
    cell(0, 0) = {0, 0, 0, Effect::patternBreak, 0x05};
    start();
    // The three ticks of row 0 leave the position alone though the break was read on the first;
    // the fourth call carries it out.
    tick(3);
    EXPECT_EQ(state().order, 0);
    EXPECT_EQ(state().row, 0);
    tick();
    EXPECT_EQ(state().order, 1);
    EXPECT_EQ(state().row, 5);
}

TEST_F(ClockTest, SpeedZeroMakesEveryTickARow) {
    cell(1, 0) = {0, 0, 0, Effect::setSpeedOrTempo, 0x00};
    start();
    const Starts expected = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}};
    // Row 0 still takes 6 calls at the default speed. From row 1 on the tick is back at 0 after a
    // single call, so the other 4 calls start rows 1 to 4.
    EXPECT_EQ(rowStarts(6 + 4), expected);
    EXPECT_EQ(state().speed, 0);
}

// The speed is read on the row's first tick, before the row's end is decided, so row 1 already
// lasts 2 ticks.
TEST_F(ClockTest, SetSpeedInARowAppliesToThatRow) {
    cell(1, 1) = {0, 0, 0, Effect::setSpeedOrTempo, 0x02};
    start();
    std::vector<int> rowLengths;
    int ticks = 0;
    for (int call = 0; call < 6 + 2 + 2; ++call) {
        tick();
        ++ticks;
        if (state().tick == 0) {
            rowLengths.push_back(ticks);
            ticks = 0;
        }
    }
    EXPECT_EQ(rowLengths, (std::vector<int>{6, 2, 2}));
}

// A pending row past the end of the pattern it lands in starts that pattern
// from row 0 rather than reading past its cells.
TEST_F(ClockTest, PendingRowPastAShorterPatternBecomesRowZero) {
    m.speed = 1;
    m.channels = 1;
    m.orders = {0, 1};
    // Pattern 1 ends at row 15, before the row the break asks for.
    m.pattern(1).rows = 16;
    cell(0, 0) = {0, 0, 0, Effect::patternBreak, 0x20};
    start();
    const Starts expected = {{0, 0}, {1, 0}, {1, 1}};
    EXPECT_EQ(rowStarts(3), expected);
}

// The loop start, row 40, is set in pattern 0 and used in pattern 1, which has only 8 rows. The
// jump from row 2 therefore lands on row 0, and since the loop count is 1 the second pass goes on
// to row 3. The tail skips the 42 rows of pattern 0.
TEST_F(ClockTest, LoopRowCarriedIntoAShorterPatternBecomesRowZero) {
    m.speed = 1;
    m.channels = 1;
    m.orders = {0, 1};
    m.pattern(0).rows = 42;
    m.pattern(1).rows = 8;
    cell(40, 0) = {0, 0, 0, Effect::extended, nibbleCommand(Extended::patternLoop, 0)};
    cell(2, 0, 1) = {0, 0, 0, Effect::extended, nibbleCommand(Extended::patternLoop, 1)};
    start();
    const Starts starts = rowStarts(42 + 7);
    const Starts tail(starts.end() - 7, starts.end());
    const Starts expected = {{1, 0}, {1, 1}, {1, 2}, {1, 0}, {1, 1}, {1, 2}, {1, 3}};
    EXPECT_EQ(tail, expected);
}

} // namespace

namespace {

// Song fields the loader tidies, played: the clock follows what the loader
// made of them.
TEST_F(ClockTest, TidiedSongFieldsKeepThePositionInsideTheSong) {
    struct Case {
        std::string name;
        void (*edit)(xm::Module&);
        Starts expected;
    };
    const std::vector<Case> cases = {
        {"restart past the song length becomes 0",
         [](xm::Module& m) { m.restart = 50; },
         {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 0}}},
        {"negative restart becomes 0",
         [](xm::Module& m) { m.restart = -3; },
         {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 0}}},
        {"a pattern without rows plays 64 empty ones",
         [](xm::Module& m) { m.pattern(1).rowCountField = 0; },
         {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}}},
        {"an order naming a pattern the file lacks plays 64 empty rows",
         [](xm::Module& m) { m.orders[1] = 200; },
         {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // start() overwrites the song pointer, so the previous case's song has to be released
        // first; the fixture's destructor frees the last one.
        if (song != nullptr) songRelease(song);
        m = xm::Module{};
        m.speed = 1;
        m.orders = {0, 1};
        m.restart = 1;
        m.pattern(0).rows = 2;
        m.pattern(1).rows = 2;
        cell(0, 0, 1) = {0, 0, setVolumeByte(48), Effect::setVolume, 0x20};
        // Applied last, so that it overrides the valid values above.
        c.edit(m);
        start();
        // The fifth start tells the outcomes apart: {0, 0} is a restart at order 0 where a restart
        // of 1 would give {1, 0}, and {1, 2} shows pattern 1 running on past 2 rows.
        EXPECT_EQ(rowStarts(5), c.expected);
    }
}

} // namespace
