// First-tick processing of pattern rows.
#include <string>

#include "replay_fixture.h"

using namespace tundra;

namespace {

using RowTest = ReplayTest;

// The cell on row 1 names instrument 2 beside a tone portamento, and the channel is expected to
// stay on instrument 1. The two instruments differ in volume (48 and 20) and relative note (0 and
// 12), so a switch would show in either figure: the target would be 3072 instead of 3840.
TEST_F(RowTest, TonePortaCellKeepsInstrumentAndKeyAndResetsFromThePreviousSample) {
    addInstrument(1, 48);
    xm::Sample& other = addInstrument(2, 20);
    other.relativeNote = 12;
    // Volume 10 from the volume column, so that 48 on the next row shows a reset to the sample's
    // own volume.
    cell(0, 0) = {49, 1, setVolumeByte(10), 0, 0};
    cell(1, 0) = {61, 2, 0, Effect::tonePortamento, 0x10};
    cell(2, 0) = {0, 0, 0, Effect::tonePortamento, 0x00};
    start();
    finishRow();
    ASSERT_EQ(ch(0).volume, 10);

    // The first tick only sets target and speed; the sounding period starts to move on the tick
    // after it.
    tick();
    EXPECT_EQ(ch(0).instrumentIndex, 0);
    EXPECT_EQ(ch(0).keyNote, 48);
    EXPECT_EQ(ch(0).notePeriod, linearPeriod(61)); // with the old sample's relative note 0
    EXPECT_EQ(ch(0).portaTarget, linearPeriod(61));
    EXPECT_EQ(ch(0).portaSpeed, 0x10);
    EXPECT_EQ(ch(0).period, linearPeriod(49));
    EXPECT_EQ(ch(0).volume, 48); // reset from instrument 1's sample, not instrument 2's
    EXPECT_EQ(ch(0).updateFlags & updateTrigger, 0);
    EXPECT_EQ(voice(0).index, 0); // no note start, so no hand-over to the ghost voice

    tick();
    // The parameter is scaled by four: 0x10 is 16, so a sliding tick takes 64 off the period. A
    // row of six ticks slides on five of them, hence 5 * 64 at the row's end.
    EXPECT_EQ(ch(0).period, linearPeriod(49) - 64);
    finishRow();
    EXPECT_EQ(ch(0).period, linearPeriod(49) - 5 * 64);

    // 300 with no parameter and no note: same speed, toward the last note's period.
    tick(2);
    EXPECT_EQ(ch(0).portaSpeed, 0x10);
    EXPECT_EQ(ch(0).portaTarget, linearPeriod(61));
    // Two ticks were played, but the first tick of a row does not slide, so just one more step of
    // 64 is added.
    EXPECT_EQ(ch(0).period, linearPeriod(49) - 6 * 64);
}

// Row 1 puts the channel into a state that row 2 must undo: volume 16, key-off set, envelope value
// 0. Instrument 1 alone, with no note, then restores volume, envelope, fade-out and the key-off
// flag while the voice plays on, with no trigger flag and no change of voice.
TEST_F(RowTest, InstrumentOnlyCellResetsWithoutStartingANote) {
    addInstrument(1, 48);
    cell(0, 0) = {49, 1, 0, 0, 0};
    cell(1, 0) = {xm::keyOff, 0, setVolumeByte(16), 0, 0};
    cell(2, 0) = {0, 1, 0, 0, 0};
    start();
    finishRow();
    tick();
    // These guard the checks below: had the state not changed, a reset could not be seen.
    ASSERT_EQ(ch(0).volume, 16);
    ASSERT_TRUE(ch(0).keyOff);
    ASSERT_EQ(ch(0).volumeEnvelope.value, 0); // key-off without a volume envelope
    finishRow();

    tick();
    EXPECT_EQ(ch(0).volume, 48);
    EXPECT_FALSE(ch(0).keyOff);
    // 64 is the full envelope level, which the channel gets even though this instrument has no
    // volume envelope; 65536 is the full scale of the fade-out.
    EXPECT_EQ(ch(0).volumeEnvelope.value, 64);
    EXPECT_EQ(ch(0).fadeoutVolume, 65536);
    EXPECT_EQ(ch(0).updateFlags & updateTrigger, 0);
    EXPECT_EQ(voice(0).index, 0);
    EXPECT_EQ(voice(0).volume, 95); // 48 x 255 / 128
}

// Where the song goes after a row whose cells jump or break.
struct JumpCase {
    std::string name;
    std::vector<std::pair<int, xm::Cell>> cells; // channel, cell in row 0 of pattern 0
    std::pair<int, int> next;                    // order, row
};

// Cells act in channel order, so the result depends on which channel holds which effect. A jump
// sets the order and puts the row back to 0; a break sets the row and keeps an order that a jump
// has already chosen. B02 then D05 gives order 2, row 5, while D05 then B02 gives order 2, row 0.
TEST_F(RowTest, PositionJumpAndPatternBreakInEitherChannelOrder) {
    // The break parameter is read as tens and ones: 0x1F is 1 * 10 + 15 = 25, and 0x64 is 64, past
    // the last row 63, so row 0 is used. Order 7 is past the three orders and leads to order 0,
    // although the restart is 1.
    const std::vector<JumpCase> cases = {
        {"B02 then D05", {{1, {0, 0, 0, 11, 0x02}}, {3, {0, 0, 0, 13, 0x05}}}, {2, 5}},
        {"D05 then B02", {{1, {0, 0, 0, 13, 0x05}}, {3, {0, 0, 0, 11, 0x02}}}, {2, 0}},
        {"D1F counts the low nibble as is", {{0, {0, 0, 0, 13, 0x1F}}}, {1, 25}},
        {"D64 is past row 63", {{0, {0, 0, 0, 13, 0x64}}}, {1, 0}},
        {"B07 is past the song", {{2, {0, 0, 0, 11, 0x07}}}, {0, 0}},
        {"no effect", {}, {0, 1}},
    };
    for (const JumpCase& c : cases) {
        SCOPED_TRACE(c.name);
        // start() makes a new song for the case, so the song of the case before is released first;
        // ahead of the first start there may be none. The module is then built afresh to keep the
        // earlier case's cells out.
        if (song != nullptr) songRelease(song);
        m = xm::Module{};
        m.channels = 4;
        // With one tick per row, a single tick is enough to reach the next row start.
        m.speed = 1;
        m.orders = {0, 1, 2};
        m.restart = 1;
        // Called for its effect on the module, not for its result: the order list names patterns
        // up to 2, and these cases put no cell into pattern 2.
        m.pattern(2);
        for (const auto& [channel, content] : c.cells)
            cell(0, channel) = content;
        start();
        const auto starts = rowStarts(2);
        // A wrong count must end the test here, because the next lines index both elements.
        ASSERT_EQ(starts.size(), 2u);
        EXPECT_EQ(starts[0], std::make_pair(0, 0));
        EXPECT_EQ(starts[1], c.next);
    }
}

// The jump goes straight to order 2, the last one, so the break there has no following order. It
// wraps to order 0 rather than to restart order 1, and its row still applies: 0x10 reads as
// decimal 10.
TEST_F(RowTest, PatternBreakInTheLastOrderGoesToTheFirstNotTheRestart) {
    m.speed = 1;
    m.orders = {0, 1, 2};
    m.restart = 1;
    cell(0, 0) = {0, 0, 0, Effect::positionJump, 0x02};
    cell(0, 0, 2) = {0, 0, 0, Effect::patternBreak, 0x10};
    start();
    const std::vector<std::pair<int, int>> expected = {{0, 0}, {2, 0}, {0, 10}};
    EXPECT_EQ(rowStarts(3), expected);
}

// Parameter 0 on row 1 marks the loop start, and parameter 2 on row 3 asks for two repeats after
// the first pass, so rows 1 to 3 play three times before row 4 follows. The twelve row starts are
// 1 + 3 * 3 + 2.
TEST_F(RowTest, PatternLoopRepeatsTheRowsFromTheLoopStart) {
    m.speed = 1;
    m.channels = 1;
    m.pattern(0).rows = 8;
    cell(1, 0) = {0, 0, 0, Effect::extended, nibbleCommand(Extended::patternLoop, 0)};
    cell(3, 0) = {0, 0, 0, Effect::extended, nibbleCommand(Extended::patternLoop, 2)};
    start();
    std::vector<int> rows;
    for (const auto& [order, row] : rowStarts(12))
        rows.push_back(row);
    const std::vector<int> expected = {0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 4, 5};
    EXPECT_EQ(rows, expected);
}

// A delay of 0 does not mean an immediate start. The note is held back on the first tick as with
// other delays, and no later tick of the row lets it go, so the row ends with the old note still
// sounding.
TEST_F(RowTest, NoteDelayKeepsTheOldNoteOnTheFirstTickAndZeroNeverFires) {
    addInstrument(1, 64);
    cell(0, 0) = {49, 1, 0, Effect::setPanning, 0x40};
    cell(1, 0) = {61, 1, setVolumeByte(32), Effect::extended, nibbleCommand(Extended::noteDelay, 0)};
    start();
    finishRow();
    tick();
    EXPECT_EQ(ch(0).period, linearPeriod(49));
    EXPECT_EQ(ch(0).volume, 64);
    EXPECT_EQ(ch(0).panning, 0x40);
    // notePeriod already holds the new note while period, the one in use, keeps the old one. Code
    // that reads the last note's period must expect the two to differ.
    EXPECT_EQ(ch(0).notePeriod, linearPeriod(61));
    EXPECT_EQ(ch(0).updateFlags & (updateTrigger | updateVolume | updatePanning), 0);
    finishRow();
    EXPECT_EQ(ch(0).period, linearPeriod(49));
    EXPECT_EQ(voice(0).index, 0);
}

// The parameter counts units of 256 frames: 0x02 starts at 512, inside the 1000 frames, and 0x04
// asks for 1024, past the end. Row 2 has parameter 0 and behaves like row 1, because 0 repeats the
// last offset.
TEST_F(RowTest, SampleOffsetStartsInsideTheSampleOrRewindsPastItsEnd) {
    addInstrument(1, 64, 1000); // no loop: the loop end is the sample's end
    cell(0, 0) = {49, 1, 0, Effect::sampleOffset, 0x02};
    cell(1, 0) = {49, 1, 0, Effect::sampleOffset, 0x04};
    cell(2, 0) = {49, 1, 0, Effect::sampleOffset, 0x00};
    start();
    tick();
    EXPECT_EQ(voice(0).position.integer, 512);
    // The tick that applies the offset also clears it, so it cannot leak into a later start.
    EXPECT_EQ(ch(0).startOffset, 0u);
    finishRow();

    for (int row = 1; row <= 2; ++row) {
        SCOPED_TRACE(row);
        // Moved off 0 by hand, so that 0 after the tick proves a rewind.
        voice(0).position.integer = 300;
        tick();
        EXPECT_EQ(ch(0).updateFlags & updateTrigger, 0);
        // An offset past the end rewinds the current voice instead of triggering a start: the
        // trigger flag stays clear and the voice index does not change.
        EXPECT_NE(ch(0).updateFlags & updateRewind, 0);
        EXPECT_EQ(voice(0).index, 0);
        EXPECT_EQ(voice(0).position.integer, 0);
        EXPECT_EQ(ch(0).startOffset, 0u);
        finishRow();
    }
}

// A first-tick effect on a note of an instrument at volume 32.
struct FirstTickCase {
    std::string name;
    uint8_t effect;
    uint8_t param;
    // These are the values after the row's first tick. Without an effect they would be volume 32,
    // panning 128, the period of note 49 and global volume 64.
    int32_t volume;
    int32_t panning;
    int32_t period;
    int32_t globalVolume;
};

TEST_F(RowTest, FirstTickEffectsSetTheChannel) {
    const int32_t p = linearPeriod(49);
    // The fine period slides differ in scale: E12 moves by 2 * 4 = 8, X12 by 2 alone. A channel
    // volume of 0x50 is kept as 80, whereas a global volume of 0x50 is cut to 64. E84 multiplies
    // its low nibble by 16: 4 * 16 = 0x40.
    const std::vector<FirstTickCase> cases = {
        {"C50 is not clamped", 12, 0x50, 80, 128, p, 64},
        {"8xx", 8, 0x40, 32, 0x40, p, 64},
        {"E8x", 14, 0x84, 32, 0x40, p, 64},
        {"EA3", 14, 0xA3, 35, 128, p, 64},
        {"EB3", 14, 0xB3, 29, 128, p, 64},
        {"E12", 14, 0x12, 32, 128, p - 8, 64},
        {"E22", 14, 0x22, 32, 128, p + 8, 64},
        {"X12", 33, 0x12, 32, 128, p - 2, 64},
        {"X22", 33, 0x22, 32, 128, p + 2, 64},
        {"X32 does nothing", 33, 0x32, 32, 128, p, 64},
        {"G30", 16, 0x30, 32, 128, p, 48},
        {"G50 is at most 64", 16, 0x50, 32, 128, p, 64},
    };
    for (const FirstTickCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (song != nullptr) songRelease(song);
        m = xm::Module{};
        addInstrument(1, 32);
        cell(0, 0) = {49, 1, 0, c.effect, c.param};
        start();
        tick();
        EXPECT_EQ(ch(0).volume, c.volume);
        EXPECT_EQ(ch(0).panning, c.panning);
        EXPECT_EQ(ch(0).period, c.period);
        EXPECT_EQ(state().globalVolume, c.globalVolume);
    }
}

TEST_F(RowTest, VolumeColumnSlidesActOnEveryTickAndFineSlidesOnTheFirstOnly) {
    struct Case {
        uint8_t volumeByte;
        std::vector<int32_t> volumes; // after ticks 0..5
    };
    // 0x65 takes 5 off on the first tick as well, from 64 to 59 and down to 34 after six ticks.
    // 0x85 takes 5 off once. 0x73 would add 3, but the volume already stands at its upper limit of
    // 64.
    const std::vector<Case> cases = {
        {0x65, {59, 54, 49, 44, 39, 34}},
        {0x85, {59, 59, 59, 59, 59, 59}},
        {0x73, {64, 64, 64, 64, 64, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volumeByte);
        if (song != nullptr) songRelease(song);
        m = xm::Module{};
        addInstrument(1, 64);
        cell(0, 0) = {49, 1, c.volumeByte, 0, 0};
        start();
        std::vector<int32_t> volumes;
        for (int i = 0; i < 6; ++i) {
            tick();
            volumes.push_back(ch(0).volume);
        }
        EXPECT_EQ(volumes, c.volumes);
    }
}

// With no volume envelope, key-off sets the envelope value to 0 and the voice falls silent on that
// same tick, without waiting for a fade-out. The parameter of K10 does not postpone it: 0x10 is
// 16, yet the first tick already reports the key-off.
TEST_F(RowTest, KeyOffWithoutAVolumeEnvelopeSilencesAtOnce) {
    const std::vector<std::pair<std::string, xm::Cell>> cases = {
        {"key-off note", {xm::keyOff, 0, 0, 0, 0}},
        {"K00", {0, 0, 0, 20, 0x00}},
        {"K10 with a note", {61, 0, 0, 20, 0x10}},
    };
    for (const auto& [name, keyOffCell] : cases) {
        SCOPED_TRACE(name);
        if (song != nullptr) songRelease(song);
        m = xm::Module{};
        addInstrument(1, 64);
        cell(0, 0) = {49, 1, 0, 0, 0};
        cell(1, 0) = keyOffCell;
        start();
        finishRow();
        // Full volume comes first, or the zeros below would prove nothing: 64 * 255 / 128 = 127.5,
        // rounded down to 127.
        ASSERT_EQ(voice(0).volume, 127);
        tick();
        EXPECT_TRUE(ch(0).keyOff);
        EXPECT_EQ(ch(0).volumeEnvelope.value, 0);
        EXPECT_EQ(voice(0).volume, 0);
        EXPECT_EQ(voice(0).gainLeft, 0);
        EXPECT_EQ(voice(0).gainRight, 0);
    }
}

// Cells whose tone portamento, from the effect or the volume column, meets
// a note: what starts, what slides, and what the parameter decides.
TEST_F(RowTest, TonePortamentoSpeedNeedsAParameterButTargetAndHeldStartDoNot) {
    struct Case {
        std::string name;
        xm::Cell cell;
        int32_t period;
        uint8_t portaSpeed;
    };
    const int32_t oldPeriod = linearPeriod(49);
    // A zero parameter leaves the stored speed 0x07 in place, but the target is set regardless.
    // The volume column's nibble counts sixteens, so F2 stores 0x20. With the volume column the
    // period equals the target after the first tick, whereas effects 3 and 5 keep the old period
    // on that tick.
    const std::vector<Case> cases = {
        {"300 with a note", {61, 0, 0, 3, 0x00}, oldPeriod, 0x07},
        {"308 with a note", {61, 0, 0, 3, 0x08}, oldPeriod, 0x08},
        {"500 with a note", {61, 0, 0, 5, 0x00}, oldPeriod, 0x07},
        {"volume column F0 with a note takes the period at once",
         {61, 0, 0xF0, 0, 0},
         linearPeriod(61),
         0x07},
        {"volume column F2", {61, 0, 0xF2, 0, 0}, linearPeriod(61), 0x20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (song != nullptr) songRelease(song);
        m = xm::Module{};
        addInstrument(1, 64);
        cell(0, 0) = {49, 1, 0, Effect::tonePortamento, 0x07}; // sets the speed; no note was playing yet
        // A plain note without portamento, so that note 49 is sounding when the cell under test
        // arrives.
        cell(1, 0) = {49, 1, 0, 0, 0};
        cell(2, 0) = c.cell;
        start();
        finishRow();
        finishRow();
        tick();
        EXPECT_EQ(ch(0).portaTarget, linearPeriod(61));
        EXPECT_EQ(ch(0).portaSpeed, c.portaSpeed);
        EXPECT_EQ(ch(0).period, c.period);
        EXPECT_EQ(ch(0).updateFlags & updateTrigger, 0);
        EXPECT_EQ(voice(0).index, 0);
    }
}

// Of the three parameters, 0x30 is stored, 0x00 leaves the memory at 0x30 and raises no panning
// flag, and 0x04 replaces it. Storing the zero would wipe out the amount of the last slide.
TEST_F(RowTest, PanningSlideWithoutParameterNeitherStoresNorUpdates) {
    addInstrument(1, 64);
    cell(0, 0) = {49, 1, 0, Effect::panningSlide, 0x30};
    cell(1, 0) = {0, 0, 0, Effect::panningSlide, 0x00};
    cell(2, 0) = {0, 0, 0, Effect::panningSlide, 0x04};
    start();
    tick();
    EXPECT_EQ(ch(0).panningSlideMemory, 0x30);
    finishRow();
    tick();
    EXPECT_EQ(ch(0).panningSlideMemory, 0x30);
    EXPECT_EQ(ch(0).updateFlags & updatePanning, 0);
    finishRow();
    tick();
    EXPECT_EQ(ch(0).panningSlideMemory, 0x04);
    EXPECT_NE(ch(0).updateFlags & updatePanning, 0);
}

// While the tremolo runs, its offset lives in volumeDelta and volume is left alone. On the first
// row without the effect the offset is added to volume and cleared, so the channel goes on at 32
// plus the offset rather than at 32.
TEST_F(RowTest, TheTremolosLastOffsetStaysInTheVolumeWhenItEnds) {
    addInstrument(1, 32);
    cell(0, 0) = {49, 1, 0, Effect::tremolo, 0x8F};
    cell(1, 0) = {0, 0, 0, Effect::tremolo, 0x00};
    cell(2, 0) = {0, 0, 0, 0, 0};
    start();
    finishRow();
    tick();
    EXPECT_EQ(ch(0).volume, 32); // the tremolo goes on: no offset taken over
    finishRow();
    // Taken at the end of row 1, because the next tick clears it. It must not be zero, or the
    // final check would pass with nothing carried over.
    const int32_t lastOffset = ch(0).volumeDelta;
    ASSERT_NE(lastOffset, 0);
    tick();
    EXPECT_EQ(ch(0).volume, 32 + lastOffset);
    EXPECT_EQ(ch(0).volumeDelta, 0);
}

// Unlike an instrument without an envelope, this one sounds on after key-off: the envelope leaves
// its sustain point and the fade-out starts to count down, both on the key-off tick.
TEST_F(RowTest, KeyOffWithAVolumeEnvelopeReleasesTheSustainAndStartsTheFadeout) {
    addInstrument(1, 64);
    xm::Instrument& instrument = m.instrument(1);
    instrument.volumeEnvelope.points = {{0, 64}, {10, 0}};
    instrument.volumeEnvelope.on = true;
    instrument.volumeEnvelope.sustain = true;
    instrument.volumeEnvelope.sustainPoint = 0;
    instrument.fadeout = 512;
    cell(0, 0) = {49, 1, 0, 0, 0};
    cell(1, 0) = {xm::keyOff, 0, 0, 0, 0};
    start();
    finishRow();
    EXPECT_EQ(ch(0).volumeEnvelope.value, 64); // held at the sustain point
    EXPECT_EQ(ch(0).volumeEnvelope.tick, 0);

    tick();
    EXPECT_TRUE(ch(0).keyOff);
    EXPECT_EQ(ch(0).volumeEnvelope.value, 64);
    // From 64 to 0 over 10 ticks is -6.4 a tick. In 16.16 fixed point that is -419430.4, cut to
    // -419430. One step later the value is 57.6, which reads as 57.
    EXPECT_EQ(ch(0).volumeEnvelope.step, -419430);
    // The instrument's fadeout counts double: 512 takes 1024 off per tick, beginning with the
    // key-off tick itself.
    EXPECT_EQ(ch(0).fadeoutVolume, 65536 - 1024);
    tick();
    EXPECT_EQ(ch(0).volumeEnvelope.value, 57);
    EXPECT_EQ(ch(0).fadeoutVolume, 65536 - 2048);
}

// point is the index of the envelope point being approached. Past the last point it equals the
// number of points, and done is set.
TEST_F(RowTest, SetEnvelopePositionLandsBetweenPointsOrStopsPastTheLast) {
    struct Case {
        uint8_t param;
        bool done;
        int32_t value;
        int32_t point;
        int32_t valueNextTick;
    };
    // Position 5 lies halfway between ticks 0 and 10: 64 - 5 * 3.2 = 48, then 44.8 a tick later,
    // read as 44. Positions 30 and 255 are both past tick 20, so the value is the last point's 0
    // and stays there.
    const std::vector<Case> cases = {
        {0x05, false, 48, 1, 44},
        {0x1E, true, 0, 3, 0},
        {0xFF, true, 0, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.param);
        if (song != nullptr) songRelease(song);
        m = xm::Module{};
        addInstrument(1, 64);
        xm::Envelope& envelope = m.instrument(1).volumeEnvelope;
        envelope.points = {{0, 64}, {10, 32}, {20, 0}};
        envelope.on = true;
        cell(0, 0) = {49, 1, 0, Effect::setEnvelopePosition, c.param};
        start();
        tick();
        EXPECT_EQ(ch(0).volumeEnvelope.done, c.done);
        EXPECT_EQ(ch(0).volumeEnvelope.value, c.value);
        EXPECT_EQ(ch(0).volumeEnvelope.point, c.point);
        tick();
        EXPECT_EQ(ch(0).volumeEnvelope.value, c.valueNextTick);
    }
}

// The replayer keeps its own table of finetunes, indexed by instrument and sample, and the effect
// changes only that. On row 0 the note gets its period before the effect acts, so the new finetune
// is first heard on row 1.
TEST_F(RowTest, SetFinetuneChangesTheSampleForLaterNotesOfThisPlaybackOnly) {
    addInstrument(1, 64);
    cell(0, 0) = {49, 1, 0, Effect::extended, nibbleCommand(Extended::setFinetune, 3)};
    cell(1, 0) = {49, 1, 0, 0, 0};
    start();
    // The second pass repeats the checks after restart() and fails if a finetune set during the
    // first playback survives.
    for (int playback = 1; playback <= 2; ++playback) {
        SCOPED_TRACE(::testing::Message() << "playback " << playback);
        tick();
        EXPECT_EQ(ch(0).period, linearPeriod(49)); // this note already had its period
        EXPECT_EQ(replayer->finetunes[0][0], 3);
        finishRow();
        tick();
        EXPECT_EQ(ch(0).period, linearPeriod(49) - 1); // 3 / 2
        // The loaded song keeps its own finetune, so the next playback
        // starts from it again.
        EXPECT_EQ(song->instruments[0].samples[0]->finetune, 0);
        restart();
        EXPECT_EQ(replayer->finetunes[0][0], 0);
    }
}

// Three ways for a note to end up without a sample of its own, so the effect has nothing to tune.
// emptySample is shared, and a finetune written to it would reach unrelated notes. The table entry
// of instrument 1 must not be hit instead.
TEST_F(RowTest, SetFinetuneLeavesTheSharedEmptySampleAlone) {
    addInstrument(1, 64);
    m.instrument(2); // no samples
    // noteMap counts from 0, so entry 60 belongs to note 61. It names sample 20, which instrument
    // 1 does not have.
    m.instrument(1).noteMap[60] = 20;
    cell(0, 0) = {49, 2, 0, Effect::extended,
                  nibbleCommand(Extended::setFinetune, 7)}; // an instrument without samples
    cell(0, 1) = {61, 1, 0, Effect::extended,
                  nibbleCommand(Extended::setFinetune, 7)}; // a note the map sends nowhere
    cell(1, 0) = {49, 9, 0, Effect::extended,
                  nibbleCommand(Extended::setFinetune, 7)}; // an instrument past the song's
    start();
    finishRow();
    tick();
    EXPECT_EQ(emptySample.finetune, 0);
    EXPECT_EQ(replayer->finetunes[0][0], 0);
}

TEST_F(RowTest, TremorMutesByTheCounter) {
    struct Case {
        std::string name;
        uint8_t param;
        std::vector<bool> muted; // ticks 0..11, two rows of speed 6
    };
    // The nibbles are times less one: 0x21 sounds for 2 + 1 = 3 ticks and mutes for 1 + 1 = 2.
    // This cycle of five does not fit a row of six, so a counter restarted at the row change would
    // still sound on tick 8, where a mute is expected.
    const std::vector<Case> cases = {
        {"T00 with unset times mutes every tick", 0x00, std::vector<bool>(12, true)},
        {"T21 sounds 3 and mutes 2 across rows",
         0x21,
         {false, false, false, true, true, false, false, false, true, true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (song != nullptr) songRelease(song);
        m = xm::Module{};
        addInstrument(1, 64);
        cell(0, 0) = {49, 1, 0, Effect::tremor, c.param};
        // Parameter 0 reuses the stored times, so row 1 carries on with those of row 0.
        cell(1, 0) = {0, 0, 0, Effect::tremor, 0x00};
        start();
        std::vector<bool> muted;
        for (int i = 0; i < 12; ++i) {
            tick();
            // Muting is an offset of -64, which brings the volume of 64 down to 0.
            muted.push_back(ch(0).volumeDelta == -64);
            EXPECT_EQ(voice(0).volume, muted.back() ? 0 : 127) << "tick " << i;
        }
        EXPECT_EQ(muted, c.muted);
    }
}

} // namespace

namespace {

// Notes and envelope sizes the loader tidies, played: the replayer sees
// what the loader made of them.
TEST_F(RowTest, NotesPastTheNoteMapAreNoNotes) {
    addInstrument(1, 64);
    cell(0, 0) = {49, 1};
    // No instrument stands beside the note, so nothing else in the cell could reset the channel.
    // An unchanged key and voice sample show that 200 counts as an empty note.
    cell(1, 0) = {200, 0};
    start();
    finishRow();
    tick();
    EXPECT_EQ(ch(0).keyNote, 48);
    EXPECT_EQ(ch(0).updateFlags & updateTrigger, 0);
    EXPECT_EQ(voice(0).sample, song->instruments[0].samples[0]); // the note of row 0 plays on
}

TEST_F(RowTest, SetEnvelopePositionPastAPointCountTheLoaderCut) {
    addInstrument(1, 64);
    xm::Envelope& envelope = m.instrument(1).volumeEnvelope;
    envelope.points = {{0, 64}, {10, 32}};
    envelope.on = true;
    // Cut to the 12 points a file stores; the ten unset ones are zero points,
    // moved to tick 10 so that no point lies before its predecessor.
    envelope.pointCountField = 255;
    cell(0, 0) = {49, 1, 0, Effect::setEnvelopePosition, 0xFF};
    start();
    tick();
    EXPECT_TRUE(ch(0).volumeEnvelope.done);
    // 12 is the point count after the cut, the same kind of end mark as 3 for a three-point
    // envelope. The value 0 comes from the zero points; the two points set above would have ended
    // at 32.
    EXPECT_EQ(ch(0).volumeEnvelope.point, 12);
    EXPECT_EQ(ch(0).volumeEnvelope.value, 0);
}

} // namespace

namespace {

// The sounding note is note - 1 + relativeNote, kept in 8 bits: 1 - 1 - 2 = -2 becomes 254. A
// linear period is 7680 - 64 * realNote - finetune / 2, so 254 gives -8576, and code that handles
// periods has to accept negative ones.
TEST_F(RowTest, NotePeriodInBothTables) {
    struct Case {
        bool linear;
        uint8_t note;
        int8_t relativeNote;
        int8_t finetune;
        int32_t realNote;
        int32_t period;
    };
    // In the Amiga table a finetune of -128 is a full semitone down, 1712 * 2^(1/12) = 1813.8, and
    // 64 is half a semitone up. In the linear table 127 is halved to 63, so 4608 becomes 4545.
    const std::vector<Case> cases = {
        {true, 49, 0, 0, 48, 4608},     {true, 49, 0, -3, 48, 4609}, // the halving rounds toward zero
        {true, 49, 0, 127, 48, 4545},   {true, 49, 12, 0, 60, 3840},
        {true, 1, -2, 0, 254, -8576}, // the sounding note wraps in 8 bits
        {false, 49, 0, 0, 48, 1712},    {false, 49, 0, 64, 48, 1664},
        {false, 49, 0, -128, 48, 1813}, {false, 61, -12, 0, 48, 1712},
    };
    for (const Case& c : cases) {
        // int{} makes the 8-bit fields print as numbers; streamed directly they would come out as
        // characters.
        SCOPED_TRACE(testing::Message() << (c.linear ? "linear " : "Amiga ") << int{c.note} << " "
                                        << int{c.relativeNote} << " " << int{c.finetune});
        if (song != nullptr) songRelease(song);
        m = xm::Module{};
        m.flags = c.linear ? 1 : 0;
        xm::Sample& s = addInstrument(1, 64);
        s.relativeNote = c.relativeNote;
        s.finetune = c.finetune;
        cell(0, 0) = {c.note, 1, 0, 0, 0};
        start();
        tick();
        EXPECT_EQ(ch(0).realNote, c.realNote);
        EXPECT_EQ(ch(0).notePeriod, c.period);
        EXPECT_EQ(ch(0).period, c.period);
    }
}

} // namespace
