// The effects of the ticks after a row's first.
#include <string>

#include "player/replay/pitch.h"
#include "replay_fixture.h"

using namespace tundra;

namespace {

// Runs `count` ticks and collects one value after each.
class TickTrace : public ReplayTest {
  protected:
    // The value is read after the tick, so a trace begun at a row boundary has the state left by
    // the row's first tick as element 0.
    template <typename Read> std::vector<int32_t> trace(int count, Read read) {
        std::vector<int32_t> values;
        for (int i = 0; i < count; ++i) {
            tick();
            values.push_back(read());
        }
        return values;
    }
};

// A semitone is 64 period units in the linear table, so 0x47 gives 4 * 64 = 256 and 7 * 64 = 448,
// chosen by the tick's remainder modulo 3. The offset goes to periodDelta alone; period keeps the
// note.
TEST_F(TickTrace, ArpeggioInTheLinearTableOffsetsBySemitones) {
    addInstrument(1, 64);
    cell(0, 0) = {49, 1, 0, Effect::vibrato, 0x80};
    // The arpeggio also overrides the volume-column vibrato, on remainder 0 too.
    cell(1, 0) = {0, 0, nibbleCommand(VolumeCommand::vibrato, 8), Effect::arpeggio, 0x47};
    start();
    finishRow();
    const std::vector<int32_t> expected = {0, 256, 448, 0, 256, 448};
    EXPECT_EQ(trace(6, [&] { return ch(0).periodDelta; }), expected);
    EXPECT_EQ(ch(0).period, linearPeriod(49));
}

// Amiga periods are not evenly spaced, so the offset is the period of the shifted note minus that
// of the base note. The second case has 1 - 1 - 1 = -1, stored as 255, and the shifted notes 259
// and 262 must be looked up without wrapping back to 8 bits.
TEST_F(TickTrace, ArpeggioInTheAmigaTableUsesTheUnwrappedNote) {
    struct Case {
        std::string name;
        uint8_t note;
        int8_t relativeNote;
        int32_t realNote;
    };
    const std::vector<Case> cases = {
        {"middle note", 49, 0, 48},
        {"top of the 8-bit range", 1, -1, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (song != nullptr) songRelease(song);
        m = xm::Module{};
        m.flags = 0;
        xm::Sample& s = addInstrument(1, 64);
        s.relativeNote = c.relativeNote;
        s.finetune = 16;
        cell(0, 0) = {c.note, 1, 0, Effect::arpeggio, 0x47};
        start();
        tick();
        ASSERT_EQ(ch(0).realNote, c.realNote);
        const int32_t base = noteToPeriod(c.realNote, 16);
        EXPECT_EQ(ch(0).period, base);
        // The first tick was played above, so the trace begins at tick 1: remainder 1 adds 4
        // semitones, remainder 2 adds 7, and tick 3 is back at 0.
        const std::vector<int32_t> expected = {noteToPeriod(c.realNote + 4, 16) - base,
                                               noteToPeriod(c.realNote + 7, 16) - base, 0};
        EXPECT_EQ(trace(3, [&] { return ch(0).periodDelta; }), expected);
    }
    // 255 + 4 must not wrap to note 3, whose period is large.
    EXPECT_NE(noteToPeriod(259, 16) - noteToPeriod(255, 16), noteToPeriod(3, 16) - noteToPeriod(255, 16));
}

TEST_F(TickTrace, PortamentoUpStopsAtPeriod56) {
    addInstrument(1, 64);
    cell(0, 0) = {49, 1, 0, Effect::portamentoUp, 0xFF};
    cell(1, 0) = {0, 0, 0, Effect::portamentoUp, 0x00};
    start();
    const int32_t p = linearPeriod(49);
    // 0xFF moves 255 * 4 = 1020 a tick. From 4608, four steps reach 528; a fifth would give -492
    // and is held at 56. Row 1 repeats the slide from memory and must not get below that floor.
    const std::vector<int32_t> expected = {p,  p - 1020, p - 2040, p - 3060, p - 4080, 56,
                                           56, 56,       56,       56,       56,       56};
    EXPECT_EQ(trace(12, [&] { return ch(0).period; }), expected);
}

TEST_F(TickTrace, PortamentoDownHasNoUpperBound) {
    addInstrument(1, 64);
    cell(0, 0) = {1, 1, 0, Effect::portamentoDown, 0xFF};
    start();
    tick(6);
    // Note 1 has period 7680, and five sliding ticks bring it to 12780 with no limit applied.
    EXPECT_EQ(ch(0).period, linearPeriod(1) + 5 * 1020);
}

// Hours of one-way sliding reach the ends of the period's and the panning's
// range; there they stop instead of overflowing.
TEST_F(TickTrace, UnboundedSlidesStopAtTheEndsOfTheirRange) {
    addInstrument(1, 64);
    cell(0, 0) = {1, 1, nibbleCommand(VolumeCommand::panningSlideRight, 4), Effect::portamentoDown, 0xFF};
    start();
    tick();
    // Placed by hand just short of the limit. Two ticks add 2 * 1020 = 2040 to the period, more
    // than the 1500 left, and 2 * 4 = 8 to the panning, more than the 6 left. The voice still gets
    // a panning cut to 255.
    ch(0).period = INT32_MAX - 1500;
    ch(0).panning = INT32_MAX - 6;
    tick(2);
    EXPECT_EQ(ch(0).period, INT32_MAX);
    EXPECT_EQ(ch(0).panning, INT32_MAX);
    EXPECT_EQ(voice(0).panning, 255);
}

// 0x20 and 0x24 must give the same trace: a high nibble of 2 raises the volume by 2 per sliding
// tick, and the low nibble 4 is ignored rather than subtracted. The first tick leaves 32
// unchanged.
TEST_F(TickTrace, TonePortamentoVolumeSlideLetsTheHighNibbleWin) {
    for (const uint8_t memory : {uint8_t{0x20}, uint8_t{0x24}}) {
        SCOPED_TRACE(memory);
        if (song != nullptr) songRelease(song);
        m = xm::Module{};
        addInstrument(1, 32);
        cell(0, 0) = {49, 1, 0, 0, 0};
        cell(1, 0) = {0, 0, 0, Effect::tonePortamentoVolumeSlide, memory};
        start();
        finishRow();
        const std::vector<int32_t> expected = {32, 34, 36, 38, 40, 42};
        EXPECT_EQ(trace(6, [&] { return ch(0).volume; }), expected);
    }
}

// The phase runs from -32 to 31. Speed 2 advances it on five ticks a row, so three rows bring it
// to 30. With speed 4 the next step reaches 34, which wraps to 34 - 64 = -30.
TEST_F(TickTrace, VibratoVolumeSlideWrapsThePhase) {
    addInstrument(1, 32);
    cell(0, 0) = {49, 1, 0, Effect::vibrato, 0x20};
    cell(1, 0) = {0, 0, 0, Effect::vibrato, 0x00};
    cell(2, 0) = {0, 0, 0, Effect::vibrato, 0x00};
    cell(3, 0) = {0, 0, nibbleCommand(VolumeCommand::vibratoSpeed, 4), Effect::vibratoVolumeSlide,
                  0x00}; // the volume column sets speed 4
    start();
    finishRow();
    finishRow();
    finishRow();
    ASSERT_EQ(ch(0).vibratoPos, 30);
    tick();
    EXPECT_EQ(ch(0).vibratoSpeed, 4);
    EXPECT_EQ(ch(0).vibratoPos, 30);
    tick();
    EXPECT_EQ(ch(0).vibratoPos, -30);
}

// The effect and the volume column both advance the phase by speed 4, so it moves by 8 a tick.
// After 24 comes 32, which wraps to -32.
TEST_F(TickTrace, VibratoWithVolumeColumnVibratoAdvancesThePhaseTwice) {
    addInstrument(1, 64);
    cell(0, 0) = {49, 1, nibbleCommand(VolumeCommand::vibrato, 0), Effect::vibrato, 0x40};
    start();
    const std::vector<int32_t> expected = {0, 8, 16, 24, -32, -24};
    EXPECT_EQ(trace(6, [&] { return int32_t{ch(0).vibratoPos}; }), expected);
}

// Tick 0 is the note's own start, and tick 3 the first multiple of the interval. A pattern delay
// of 1 doubles the row to 12 ticks, with the tick count running on, so 6 and 9 trigger too.
TEST_F(TickTrace, RetriggerRestartsOnMultiplesOfItsIntervalAcrossAPatternDelay) {
    struct Case {
        std::string name;
        bool patternDelay;
        std::vector<int32_t> triggerTicks;
    };
    const std::vector<Case> cases = {
        {"E93", false, {0, 3}},
        {"E93 with EE1", true, {0, 3, 6, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (song != nullptr) songRelease(song);
        m = xm::Module{};
        addInstrument(1, 64);
        cell(0, 0) = {49, 1, 0, Effect::extended, nibbleCommand(Extended::retrigger, 3)};
        if (c.patternDelay)
            cell(0, 1) = {0, 0, 0, Effect::extended, nibbleCommand(Extended::patternDelay, 1)};
        start();
        std::vector<int32_t> triggers;
        int32_t t = 0;
        // state().tick is the tick to be played next, so 0 means that the row is over, including
        // its delay. The loop thus needs no fixed row length.
        do {
            tick();
            if (ch(0).updateFlags & updateTrigger) triggers.push_back(t);
            ++t;
        } while (state().tick != 0);
        EXPECT_EQ(triggers, c.triggerTicks);
    }
}

// The cut falls on tick 2 and the volume stays 0 through the empty row 1. The 13th value is the
// first tick of row 2, where the volume byte brings back 32; for the voice that is 32 * 255 / 128
// = 63.75, cut to 63.
TEST_F(TickTrace, NoteCutSilencesUntilANewVolume) {
    addInstrument(1, 64);
    cell(0, 0) = {49, 1, 0, Effect::extended, nibbleCommand(Extended::noteCut, 2)};
    cell(2, 0) = {0, 0, setVolumeByte(32), 0, 0};
    start();
    const std::vector<int32_t> expected = {64, 64, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32};
    EXPECT_EQ(trace(13, [&] { return ch(0).volume; }), expected);
    EXPECT_EQ(voice(0).volume, 63);
}

TEST_F(TickTrace, NoteDelayStartsTheNoteWithItsVolumeByteOnItsTick) {
    addInstrument(1, 64);
    cell(0, 0) = {49, 1, 0, Effect::setPanning, 0x40};
    cell(1, 0) = {61, 1, setVolumeByte(32), Effect::extended, nibbleCommand(Extended::noteDelay, 3)};
    start();
    finishRow();
    const int32_t oldPeriod = linearPeriod(49);
    // On ticks 0 to 2 nothing of the new cell may reach the channel or the voice, its volume byte
    // included.
    for (int t = 0; t < 3; ++t) {
        SCOPED_TRACE(t);
        tick();
        EXPECT_EQ(ch(0).period, oldPeriod);
        EXPECT_EQ(ch(0).volume, 64);
        EXPECT_EQ(ch(0).panning, 0x40);
        EXPECT_EQ(ch(0).updateFlags & (updateTrigger | updateVolume | updatePanning), 0);
        EXPECT_EQ(voice(0).index, 0);
    }
    tick();
    EXPECT_EQ(ch(0).period, linearPeriod(61));
    EXPECT_EQ(ch(0).volume, 32);
    // The instrument in the delayed cell resets the panning to 128, replacing the 0x40 set on row
    // 0.
    EXPECT_EQ(ch(0).panning, 128);
    EXPECT_NE(ch(0).updateFlags & updateTrigger, 0);
    EXPECT_EQ(voice(0).index, 32); // the old note goes to the ghost voice
    EXPECT_EQ(voice(0).volume, 63);
    tick();
    // The trigger flag lasts for one tick; left set, it would start the note again.
    EXPECT_EQ(ch(0).updateFlags & updateTrigger, 0);
}

TEST_F(TickTrace, MultiRetriggerChangesTheVolumeByItsMode) {
    struct Case {
        uint8_t param;
        int32_t volume;
        std::vector<int32_t> volumes; // after ticks 0..5
    };
    // The high nibble is the mode and the low one the interval in ticks. Mode 6 keeps two thirds,
    // rounded down: 64, 42, 28. Mode E multiplies by 3/2: 20, 30, 45. Mode F doubles and stops at
    // 64, mode 5 subtracts 16 and stops at 0, and mode 8 changes nothing.
    const std::vector<Case> cases = {
        {0x61, 64, {64, 42, 28, 18, 12, 8}},  {0xE2, 20, {20, 20, 30, 30, 45, 45}},
        {0xF1, 20, {20, 40, 64, 64, 64, 64}}, {0x51, 20, {20, 4, 0, 0, 0, 0}},
        {0x81, 20, {20, 20, 20, 20, 20, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.param);
        if (song != nullptr) songRelease(song);
        m = xm::Module{};
        addInstrument(1, static_cast<uint8_t>(c.volume));
        cell(0, 0) = {49, 1, 0, Effect::multiRetrigger, c.param};
        start();
        EXPECT_EQ(trace(6, [&] { return ch(0).volume; }), c.volumes);
    }
}

TEST_F(TickTrace, MultiRetriggerWithModeZeroOnlyRestarts) {
    addInstrument(1, 40);
    cell(0, 0) = {49, 1, 0, Effect::multiRetrigger, 0x02};
    start();
    // Played outside the loop, because this tick holds the note's own start, which is not a
    // retrigger.
    tick();
    std::vector<int32_t> triggers;
    for (int t = 1; t < 6; ++t) {
        tick();
        EXPECT_EQ(ch(0).volume, 40);
        if (ch(0).updateFlags & updateTrigger) triggers.push_back(t);
    }
    EXPECT_EQ(triggers, (std::vector<int32_t>{2, 4}));
}

// The slide changes the global volume at once, but the voices keep volume 127 and gain 63 for the
// rest of the row. The new level reaches voice 1 on the next row's first tick, though its cell
// there is empty.
TEST_F(TickTrace, GlobalVolumeSlideLeavesEveryChannelsGainsUntilItsNextVolumeUpdate) {
    addInstrument(1, 64);
    cell(0, 0) = {49, 1, 0, 0, 0};
    cell(0, 1) = {49, 1, 0, 0, 0};
    cell(1, 0) = {0, 0, 0, Effect::globalVolumeSlide, 0x02};
    start();
    finishRow();
    tick();
    EXPECT_EQ(state().globalVolume, 64);
    const std::vector<int32_t> expected = {62, 60, 58, 56, 54};
    EXPECT_EQ(trace(5, [&] { return state().globalVolume; }), expected);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(voice(c).volume, 127) << c;
        EXPECT_EQ(voice(c).gainLeft, 63) << c;
    }
    tick();
    EXPECT_EQ(voice(1).volume, 107); // 54 x 255 / 128
}

TEST_F(TickTrace, PanningSlideClampsAndUpdates) {
    struct Case {
        uint8_t param;
        std::vector<int32_t> panning; // after ticks 1..5
    };
    // A nibble of 15 moves the panning by 15 per tick from 128: 143 upwards, 113 downwards. 0xF5
    // matches 0xF0 because the high nibble wins.
    const std::vector<Case> cases = {
        {0xF0, {143, 158, 173, 188, 203}},
        {0x0F, {113, 98, 83, 68, 53}},
        {0xF5, {143, 158, 173, 188, 203}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.param);
        if (song != nullptr) songRelease(song);
        m = xm::Module{};
        addInstrument(1, 64);
        cell(0, 0) = {49, 1, 0, Effect::panningSlide, c.param};
        start();
        tick();
        EXPECT_EQ(trace(5, [&] { return ch(0).panning; }), c.panning);
    }
}

} // namespace
