// Songs of random cells: every effect with every parameter, odd notes and
// volume bytes, patterns of different lengths. The position must stay inside
// the song and each channel on its own pair of voices; the sanitizer builds
// catch any read outside a pattern, the order table or a sample.
#include <random>

#include "player/mixer/mixer.h"
#include "replay_fixture.h"

using namespace tundra;

namespace {

using RandomSongTest = ReplayTest;

// Plays four generated songs and checks limits instead of exact results. Each round builds a
// module with awkward instruments, fills its patterns with random cells, loads it and steps the
// sequencer 4000 ticks. After each tick the position, channel voices, fadeout and global volume
// must be in range. Now and then the voices are mixed as well, so that sample reads are exercised
// along with the clock.
TEST_F(RandomSongTest, PlaysInsideTheSongWhateverTheCells) {
    for (const uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        if (song != nullptr) songRelease(song);
        m = xm::Module{};
        // The standard fixes this generator's sequence, so a failing seed gives the same numbers
        // again. Adding, removing or reordering a draw changes all the cells after it.
        std::mt19937 random(seed);
        auto below = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };

        m.channels = 5;
        // Odd seeds use the linear table, even ones the Amiga table.
        m.flags = static_cast<uint16_t>(seed & 1);
        m.orders = {0, 1, 2, 1, 3};
        m.restart = 2;
        const int rows[] = {1, 7, 64, 33};
        for (int p = 0; p < 4; ++p)
            m.pattern(p).rows = rows[p];

        xm::Sample& looped = addInstrument(1, 50, 300);
        looped.loop = xm::Loop::pingPong;
        looped.loopStart = 20;
        looped.loopLength = 100;
        // Together with -100 on the other instrument, this pushes notes far beyond both ends of
        // the usual range.
        looped.relativeNote = 100;
        xm::Sample& plain = addInstrument(2, 64, 40);
        plain.relativeNote = -100;
        plain.finetune = -128;
        xm::Instrument& enveloped = m.instrument(2);
        // Two points share position 3, a segment of length zero that must not lead to a division
        // by zero. The loop spans it and the sustain point sits on its second half.
        enveloped.volumeEnvelope.points = {{0, 64}, {3, 10}, {3, 40}, {9, 0}};
        enveloped.volumeEnvelope.on = true;
        enveloped.volumeEnvelope.sustain = true;
        enveloped.volumeEnvelope.sustainPoint = 2;
        enveloped.volumeEnvelope.loop = true;
        enveloped.volumeEnvelope.loopStart = 1;
        enveloped.volumeEnvelope.loopEnd = 3;
        // The first point is at 2, so the envelope has no point at its own start.
        enveloped.panningEnvelope.points = {{2, 0}, {5, 64}};
        enveloped.panningEnvelope.on = true;
        enveloped.vibratoType = 5;
        enveloped.vibratoDepth = 15;
        enveloped.vibratoRate = 40;
        enveloped.vibratoSweep = 3;
        enveloped.fadeout = 4000;
        for (int n = 0; n < 96; ++n)
            enveloped.noteMap[n] = static_cast<uint8_t>(n % 3 == 0 ? 17 : 0);
        m.instrument(3); // no samples

        for (int p = 0; p < 4; ++p) {
            for (int r = 0; r < rows[p]; ++r) {
                for (int c = 0; c < m.channels; ++c) {
                    if (below(3) == 0) continue;
                    xm::Cell& x = cell(r, c, p);
                    x.note = static_cast<uint8_t>(below(4) == 0 ? 0 : below(98));
                    // Draws 0 to 4: 3 is the instrument without samples and 4 was not added at
                    // all.
                    x.instrument = static_cast<uint8_t>(below(3) == 0 ? below(5) : 0);
                    x.volume = static_cast<uint8_t>(below(2) == 0 ? 0 : below(256));
                    x.effect = static_cast<uint8_t>(below(36));
                    x.param = static_cast<uint8_t>(below(256));
                }
            }
        }
        start();
        std::vector<float> out(2 * 64);
        for (int t = 0; t < 4000; ++t) {
            tick();
            ASSERT_GE(state().order, 0);
            ASSERT_LT(state().order, static_cast<int>(m.orders.size()));
            ASSERT_GE(state().row, 0);
            // The limit is the length of the pattern at the current order, so a row carried over
            // from a longer pattern fails here; pattern 0 allows row 0 only.
            ASSERT_LT(state().row, rows[m.orders[static_cast<size_t>(state().order)]]);
            for (int c = 0; c < m.channels; ++c) {
                const int32_t v = ch(c).voice->index;
                // A channel may sit on its own voice or on the ghost partner 32 further on, and
                // nowhere else.
                ASSERT_TRUE(v == c || v == c + 32) << "channel " << c << " on voice " << v;
                ASSERT_GE(ch(c).fadeoutVolume, 0);
            }
            ASSERT_GE(state().globalVolume, 0);
            ASSERT_LE(state().globalVolume, 64);
            // 64 frames are shorter than the 128-frame ramp, so new notes also arrive while
            // earlier gains are still moving.
            if (t % 7 == 0) {
                std::fill(out.begin(), out.end(), 0.0f);
                mixVoices(*mixer, out.data(), 64);
            }
        }
        // emptySample is shared by all songs, so an effect writing into it would carry over into
        // the next one.
        EXPECT_EQ(emptySample.finetune, 0);
        EXPECT_EQ(emptySample.data, nullptr);
    }
}

} // namespace
