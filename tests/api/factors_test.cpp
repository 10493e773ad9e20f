// The tempo and pitch factors: 1.0 changes nothing, the tempo factor
// scales every tick's frames (and with them the length, the positions and
// the seeks) and leaves the pitch, the pitch factor scales the voices'
// steps and leaves the tempo.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "player/context.h"
#include "tests/api/api_songs.h"

namespace {

struct Factors {
    double tempo = 1.0;
    double pitch = 1.0;
};

// A context at 44100 Hz with the factors set, rendering `song`; null when
// something is refused.
TundraPlayer* startWith(const Song* song, Factors factors, int32_t repeat = -1) {
    TundraPlayer* player = tundraCreate(44100);
    if (!tundraSetTempoFactor(player, factors.tempo) || !tundraSetPitchFactor(player, factors.pitch) ||
        !tundraSetRepeat(player, repeat) || !tundraStart(player, song)) {
        tundraDestroy(player);
        return nullptr;
    }
    return player;
}

// One looped square wave of 64 frames on one channel, note C-4 held for
// the whole pattern: its pitch is the count of sign changes.
xm::Module squareSong() {
    xm::Module m;
    m.channels = 1;
    m.speed = 6;
    m.bpm = 125;
    m.orders = {0};
    xm::Sample& square = m.instrument(1).addSample();
    square.bits = 16;
    for (int i = 0; i < 64; ++i)
        square.frames.push_back(static_cast<int16_t>(i < 32 ? 8000 : -8000));
    square.loop = xm::Loop::forward;
    square.loopLength = 64;
    xm::Pattern& pattern = m.pattern(0);
    pattern.rows = 64;
    pattern.cell(0, 0) = {49, 1};
    return m;
}

int32_t signChanges(const std::vector<int16_t>& pcm, size_t fromFrame) {
    int32_t changes = 0;
    for (size_t i = fromFrame + 1; i < pcm.size() / 2; ++i)
        changes += (pcm[2 * i] < 0) != (pcm[2 * (i - 1)] < 0);
    return changes;
}

TEST(Factors, OneLeavesEveryFrameAsItWas) {
    Song* song = loadModuleBytes(windingSong());
    ASSERT_NE(song, nullptr);
    const std::vector<int16_t> plain = renderAlone(song, 44100, 200000);
    // Set to something else and back, before the start and while rendering.
    TundraPlayer* player = startWith(song, {2.0, 0.5});
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(tundraSetTempoFactor(player, 1.0));
    ASSERT_TRUE(tundraSetPitchFactor(player, 1.0));
    ASSERT_TRUE(tundraStart(player, song));
    EXPECT_TRUE(renderUpTo(player, 200000) == plain);
    tundraDestroy(player);
    tundraFreeSong(song);
}

// The song's ticks at factor f last their frames x 65536 / (f x 65536),
// the remainder carried: the whole song lasts its length at 1.0 so scaled,
// rounded down once. A render that ends the song ends exactly there.
TEST(TempoFactor, ScalesTheLengthAndTheRenderEndsThere) {
    Song* song = loadModuleBytes(windingSong());
    TundraDuration plain;
    ASSERT_TRUE(tundraGetDuration(song, 44100, 1, &plain));
    ASSERT_TRUE(plain.found);
    for (const double factor : {2.0, 0.5, 1.37, 4.0, 0.25}) {
        SCOPED_TRACE(testing::Message() << "tempo factor " << factor);
        TundraPlayer* player = startWith(song, {factor, 1.0}, 0);
        ASSERT_NE(player, nullptr);
        TundraDuration length;
        ASSERT_TRUE(tundraGetPlayerDuration(player, song, 1, &length));
        const auto held = static_cast<int64_t>(factor * 65536 + 0.5);
        EXPECT_EQ(length.frames, plain.frames * 65536 / held);
        if (factor == 2.0) {
            EXPECT_EQ(length.frames, plain.frames / 2);
        }
        if (factor == 0.5) {
            EXPECT_EQ(length.frames, plain.frames * 2);
        }
        EXPECT_DOUBLE_EQ(length.seconds, static_cast<double>(length.frames) / 44100);
        // The same rows, only faster or slower.
        EXPECT_EQ(length.lastOrder, plain.lastOrder);
        EXPECT_EQ(length.lastRow, plain.lastRow);
        EXPECT_EQ(length.nextOrder, plain.nextOrder);
        EXPECT_EQ(length.nextRow, plain.nextRow);
        EXPECT_EQ(static_cast<int64_t>(renderUpTo(player, 4 * plain.frames + 10000).size()) / 2,
                  length.frames);
        tundraDestroy(player);
    }
    tundraFreeSong(song);
}

TEST(TempoFactor, KeepsThePitch) {
    Song* song = loadModuleBytes(squareSong());
    TundraPlayer* normal = startWith(song, {});
    TundraPlayer* fast = startWith(song, {2.0, 1.0});
    ASSERT_NE(normal, nullptr);
    ASSERT_NE(fast, nullptr);
    // The note goes on for the whole pattern at either tempo: a second of it.
    const std::vector<int16_t> a = renderUpTo(normal, 44100);
    const std::vector<int16_t> b = renderUpTo(fast, 44100);
    const int32_t changes = signChanges(a, 1000);
    EXPECT_GT(changes, 200);
    EXPECT_NEAR(signChanges(b, 1000), changes, 2);
    tundraDestroy(normal);
    tundraDestroy(fast);
    tundraFreeSong(song);
}

TEST(PitchFactor, TwoDoublesTheStepAndKeepsTheTempo) {
    Song* song = loadModuleBytes(squareSong());
    TundraPlayer* normal = startWith(song, {});
    TundraPlayer* high = startWith(song, {1.0, 2.0});
    TundraPlayer* low = startWith(song, {1.0, 0.25});
    ASSERT_NE(normal, nullptr);
    ASSERT_NE(high, nullptr);
    ASSERT_NE(low, nullptr);
    const std::vector<int16_t> a = renderUpTo(normal, 44100);
    const std::vector<int16_t> b = renderUpTo(high, 44100);
    const std::vector<int16_t> c = renderUpTo(low, 44100);
    const auto stepOf = [](const TundraPlayer* p) {
        const tundra::FramePosition s = p->mixer.voices[0].step;
        return (static_cast<uint64_t>(s.integer) << 32) | s.fraction;
    };
    EXPECT_EQ(stepOf(high), 2 * stepOf(normal));
    EXPECT_EQ(stepOf(low), stepOf(normal) / 4);
    const int32_t changes = signChanges(a, 1000);
    EXPECT_NEAR(signChanges(b, 1000), 2 * changes, 2);
    EXPECT_NEAR(signChanges(c, 1000), changes / 4, 2);
    // The tempo stays: the song is as long and plays the same rows.
    TundraPosition pa, pb;
    ASSERT_TRUE(tundraGetPosition(normal, &pa));
    ASSERT_TRUE(tundraGetPosition(high, &pb));
    EXPECT_EQ(pb.row, pa.row);
    EXPECT_EQ(pb.tick, pa.tick);
    TundraDuration da, db;
    ASSERT_TRUE(tundraGetPlayerDuration(normal, song, 1, &da));
    ASSERT_TRUE(tundraGetPlayerDuration(high, song, 1, &db));
    EXPECT_EQ(db.frames, da.frames);
    tundraDestroy(normal);
    tundraDestroy(high);
    tundraDestroy(low);
    tundraFreeSong(song);
}

// A note far up, pitched up four times, steps 255 frames, the most the
// mixer's count covers; unpitched it steps less.
TEST(PitchFactor, HoldsTheStepBelowTheMixersBound) {
    xm::Module m = squareSong();
    m.pattern(0).cell(0, 0).note = 96;
    m.instrument(1).samples[0].relativeNote = 70;
    Song* song = loadModuleBytes(m);
    TundraPlayer* normal = startWith(song, {});
    TundraPlayer* high = startWith(song, {1.0, 4.0});
    ASSERT_NE(normal, nullptr);
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(renderUpTo(normal, 20000).size(), 2u * 20000);
    EXPECT_EQ(renderUpTo(high, 20000).size(), 2u * 20000);
    EXPECT_LT(normal->mixer.voices[0].step.integer, 200);
    EXPECT_EQ(high->mixer.voices[0].step.integer, 255);
    EXPECT_EQ(high->mixer.voices[0].step.fraction, 0u);
    tundraDestroy(normal);
    tundraDestroy(high);
    tundraFreeSong(song);
}

TEST(Factors, OutsideAQuarterToFourAreRefused) {
    TundraPlayer* player = tundraCreate(44100);
    ASSERT_TRUE(tundraSetTempoFactor(player, 1.5));
    ASSERT_TRUE(tundraSetPitchFactor(player, 0.75));
    const double refused[] = {0.2499,
                              4.0001,
                              0.0,
                              -1.0,
                              std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity()};
    for (const double f : refused) {
        SCOPED_TRACE(f);
        EXPECT_FALSE(tundraSetTempoFactor(player, f));
        EXPECT_FALSE(tundraSetPitchFactor(player, f));
        EXPECT_EQ(tundraGetTempoFactor(player), 1.5) << "unchanged";
        EXPECT_EQ(tundraGetPitchFactor(player), 0.75) << "unchanged";
    }
    for (const double f : {0.25, 4.0}) {
        EXPECT_TRUE(tundraSetTempoFactor(player, f));
        EXPECT_TRUE(tundraSetPitchFactor(player, f));
        EXPECT_EQ(tundraGetTempoFactor(player), f);
    }
    // Held to the nearest 1/65536.
    ASSERT_TRUE(tundraSetTempoFactor(player, 1.1));
    EXPECT_EQ(tundraGetTempoFactor(player), 72090.0 / 65536);
    EXPECT_FALSE(tundraSetTempoFactor(nullptr, 1.0));
    EXPECT_FALSE(tundraSetPitchFactor(nullptr, 1.0));
    EXPECT_EQ(tundraGetTempoFactor(nullptr), 0.0);
    TundraDuration d;
    EXPECT_FALSE(tundraGetPlayerDuration(nullptr, nullptr, 1, &d));
    tundraDestroy(player);
}

// Seeks count song time in the frames of a render at the factor: after
// one, a render goes on exactly as a render from the start at that factor.
TEST(TempoFactor, ASeekLandsWhereARenderAtTheFactorReaches) {
    Song* song = loadModuleBytes(windingSong());
    for (const double factor : {2.0, 0.5, 1.37}) {
        for (const int64_t frame : {int64_t{1}, int64_t{5000}, int64_t{884 * 40 + 1}, int64_t{150001}}) {
            SCOPED_TRACE(testing::Message() << "factor " << factor << ", frame " << frame);
            TundraPlayer* whole = startWith(song, {factor, 1.0});
            TundraPlayer* seeker = startWith(song, {factor, 1.0});
            ASSERT_NE(whole, nullptr);
            ASSERT_NE(seeker, nullptr);
            renderUpTo(whole, frame);
            renderUpTo(seeker, 30000); // somewhere else first
            ASSERT_TRUE(tundraSeekFrame(seeker, frame));
            TundraPosition a, b;
            ASSERT_TRUE(tundraGetPosition(whole, &a));
            ASSERT_TRUE(tundraGetPosition(seeker, &b));
            EXPECT_EQ(b.frames, a.frames);
            EXPECT_EQ(b.order, a.order);
            EXPECT_EQ(b.row, a.row);
            EXPECT_EQ(b.tick, a.tick);
            EXPECT_TRUE(renderUpTo(whole, 20000) == renderUpTo(seeker, 20000));
            tundraDestroy(whole);
            tundraDestroy(seeker);
        }
    }
    tundraFreeSong(song);
}

// A seek by order puts song time where a render at the factor first
// reaches that order position.
TEST(TempoFactor, ASeekByOrderCountsTheTimeAtTheFactor) {
    Song* song = loadModuleBytes(windingSong());
    for (const double factor : {1.0, 2.0, 0.5}) {
        SCOPED_TRACE(factor);
        TundraPlayer* player = startWith(song, {factor, 1.0});
        ASSERT_NE(player, nullptr);
        int64_t reached = -1;
        std::vector<int16_t> pcm(2 * 4);
        for (int64_t at = 0; reached < 0 && at < 4000000; at += 4) {
            TundraPosition p;
            ASSERT_EQ(tundraRender(player, pcm.data(), 4), 4);
            ASSERT_TRUE(tundraGetPosition(player, &p));
            // The block that holds the order's first tick reports it.
            if (p.order == 2) reached = player->replayer.state.songFrames;
        }
        ASSERT_GE(reached, 0);
        ASSERT_TRUE(tundraSeekOrder(player, 2));
        TundraPosition p;
        ASSERT_TRUE(tundraGetPosition(player, &p));
        // Order 2 begins in the block that first reported it, which ends
        // at `reached`.
        EXPECT_LT(p.frames, reached);
        EXPECT_GE(p.frames, reached - SONG_BLOCK_FRAMES);
        tundraDestroy(player);
    }
    tundraFreeSong(song);
}

// A change while rendering: the tick under way keeps its length, so the
// output is the same up to its end, and from the next tick on the rest of
// the song runs at the new factor.
TEST(TempoFactor, AChangeTakesEffectFromTheNextTick) {
    Song* song = loadModuleBytes(windingSong());
    TundraDuration plain;
    ASSERT_TRUE(tundraGetDuration(song, 44100, 1, &plain));
    TundraPlayer* player = startWith(song, {}, 0);
    ASSERT_NE(player, nullptr);
    // Ten blocks at 1.0; 125 BPM makes ticks of 882 frames until well after
    // them, so the tick under way at the change ends at frame 11 x 882.
    std::vector<int16_t> pcm = renderUpTo(player, 10 * SONG_BLOCK_FRAMES);
    ASSERT_TRUE(tundraSetTempoFactor(player, 2.0));
    const std::vector<int16_t> rest = renderUpTo(player, 4 * plain.frames);
    pcm.insert(pcm.end(), rest.begin(), rest.end());
    constexpr int64_t tickEnd = 11 * 882;
    EXPECT_EQ(static_cast<int64_t>(pcm.size()) / 2, tickEnd + (plain.frames - tickEnd) / 2);
    const std::vector<int16_t> before = renderAlone(song, 44100, static_cast<int32_t>(tickEnd + 1000));
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 2 * tickEnd, pcm.begin()));
    EXPECT_FALSE(std::equal(before.begin() + 2 * tickEnd, before.end(), pcm.begin() + 2 * tickEnd));
    tundraDestroy(player);
    tundraFreeSong(song);
}

} // namespace
