// The listener's controls: seeking to any frame, where the song ends,
// channel mutes and levels, stereo separation and the tempo, each checked
// against plain renders from the song's start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "player/context.h"
#include "player/output.h"
#include "tests/api/api_songs.h"
#include "tests/support/audio_manual.h"
#include "tools/song/songs.h"

namespace {

// Applies a control to one player and holds its output against a reference render of the same
// song, bit for bit where the control should change nothing. Chunked renders that log positions
// serve the seek tests, while one-shot renders with mutes and separation preset serve the mixing
// tests. Buffers are interleaved stereo, so frame f sits at index 2 * f and a frame count is half
// a buffer's size. A player has to be started before it can render or seek. Tests share one loaded
// song among several players and free it after the last of them is destroyed.
struct Rendered {
    std::vector<int16_t> pcm;
    std::vector<float> floats;
    std::vector<TundraPosition> positions; // after each chunk
};

// Renders `frames` frames in chunks of `chunk`, as 16-bit or float, and the
// position after each chunk.
void renderChunks(TundraPlayer* player, int64_t frames, int32_t chunk, bool asFloat, Rendered& out) {
    for (int64_t done = 0; done < frames; done += chunk) {
        // The last chunk is cut to what remains: 30000 frames in chunks of 1234 give 24 full
        // chunks and one of 384, so 25 positions. With zero frames the loop does not run and `out`
        // stays as it was.
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(chunk, frames - done));
        if (asFloat) {
            // The old size is kept as an offset, not a pointer, because the resize may move the
            // data. Appending lets chunks of different sizes join into one run.
            const size_t at = out.floats.size();
            out.floats.resize(at + 2 * static_cast<size_t>(n));
            // A fatal failure leaves this helper but not its caller, which goes on with a shorter
            // result; the test is still marked as failed.
            ASSERT_EQ(tundraRenderFloat(player, out.floats.data() + at, n), n);
        } else {
            const size_t at = out.pcm.size();
            out.pcm.resize(at + 2 * static_cast<size_t>(n));
            ASSERT_EQ(tundraRender(player, out.pcm.data() + at, n), n);
        }
        TundraPosition p;
        ASSERT_TRUE(tundraGetPosition(player, &p));
        out.positions.push_back(p);
    }
}

void expectSamePositions(const std::vector<TundraPosition>& a, const std::vector<TundraPosition>& b,
                         int64_t frame) {
    // Checked first because the loop indexes both vectors by the size of `a`.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "seek to " << frame << ", chunk " << i);
        EXPECT_EQ(a[i].order, b[i].order);
        EXPECT_EQ(a[i].pattern, b[i].pattern);
        EXPECT_EQ(a[i].row, b[i].row);
        EXPECT_EQ(a[i].tick, b[i].tick);
        EXPECT_EQ(a[i].frames, b[i].frames);
        // A seek has to count the song ends it jumps over, just as rendering through them would.
        EXPECT_EQ(a[i].endsPassed, b[i].endsPassed);
    }
}

// After a seek to `frame` from anywhere, a render equals a render from the
// start that skipped to there by rendering, frames and positions alike.
void checkSeek(const Song* song, int64_t frame, int64_t detour, bool asFloat) {
    SCOPED_TRACE(testing::Message() << "seek to frame " << frame << (asFloat ? " (float)" : " (16-bit)"));
    constexpr int64_t window = 30000;
    constexpr int32_t chunk = 1234; // not a multiple of a block or a tick
    TundraPlayer* whole = tundraCreate(44100);
    TundraPlayer* seeker = tundraCreate(44100);
    ASSERT_TRUE(tundraStart(whole, song));
    ASSERT_TRUE(tundraStart(seeker, song));
    // Scratch space for skipping: each step overwrites the last, since only the state the player
    // reaches matters.
    std::vector<int16_t> skipped(2 * 4096);
    // The final step takes the remainder, so frame 5000 is reached as 4096 + 904, and frame 0
    // renders nothing.
    for (int64_t done = 0; done < frame; done += 4096)
        tundraRender(whole, skipped.data(), static_cast<int32_t>(std::min<int64_t>(4096, frame - done)));
    // The seeking context has been somewhere else first.
    Rendered elsewhere;
    // Moves the seeker off the start so that stale voices or a half-used block would show after
    // the seek. A detour of 0 leaves it freshly started.
    renderChunks(seeker, detour, 977, asFloat, elsewhere);
    ASSERT_TRUE(tundraSeekFrame(seeker, frame));

    TundraPosition a, b;
    ASSERT_TRUE(tundraGetPosition(whole, &a));
    ASSERT_TRUE(tundraGetPosition(seeker, &b));
    // Compared before rendering on, which tells a seek that lands wrong from one that lands right
    // and drifts later.
    expectSamePositions({a}, {b}, frame);
    Rendered expected, got;
    renderChunks(whole, window, chunk, asFloat, expected);
    renderChunks(seeker, window, chunk, asFloat, got);
    // The format not rendered is empty on both sides, so one of these two comparisons holds
    // trivially. Comparing inside EXPECT_TRUE keeps samples out of the failure text.
    EXPECT_TRUE(expected.pcm == got.pcm) << "16-bit frames differ";
    EXPECT_TRUE(expected.floats == got.floats) << "float frames differ";
    expectSamePositions(expected.positions, got.positions, frame);
    tundraDestroy(whole);
    tundraDestroy(seeker);
}

// Runs checkSeek over two songs. Several targets are derived from the measured length, so they
// stay around the end if a song changes.
TEST(SeekFrame, GoesOnExactlyAsARenderFromTheStart) {
    struct Case {
        const char* name;
        xm::Module module;
    };
    const Case songs[] = {{"winding", windingSong()}, {"demo", demoSong()}};
    for (const Case& c : songs) {
        SCOPED_TRACE(c.name);
        Song* song = loadModuleBytes(c.module);
        ASSERT_NE(song, nullptr);
        TundraDuration length;
        // Measured at the rate checkSeek's players use, because a length in frames depends on the
        // sample rate.
        ASSERT_TRUE(tundraGetDuration(song, 44100, 1, &length));
        ASSERT_TRUE(length.found);
        const int64_t end = length.frames;
        // The start, a frame in, inside a tick and a block, a tick start
        // (882 frames at 125 BPM), block edges, the middle, just before
        // the end, the end, and past it (the song plays on from its jump).
        const int64_t frames[] = {0,           1,       5000,    882 * 3,      884 * 40,     884 * 40 + 1,
                                  end / 2 + 7, end - 1, end + 0, end + 123457, 2 * end + 300};
        for (int64_t frame : frames) {
            // The detour may lie behind or ahead of the target, so seeks go both ways: target 5000
            // has detour 10001 and seeks back, while target 35360 has detour 30721 and seeks
            // forward.
            checkSeek(song, frame, 2 * frame % 40000 + 1, false);
            // Odd targets run again as float with no detour, which also covers a seek straight
            // after the start. One of `end` and `end - 1` is odd, so the end region gets a float
            // run whatever the length.
            if (frame % 2 == 1) checkSeek(song, frame, 0, true);
        }
        tundraFreeSong(song);
    }
}

TEST(SeekFrame, RefusesWhatItCannotDo) {
    Song* song = loadModuleBytes(windingSong());
    TundraPlayer* player = tundraCreate(44100);
    EXPECT_FALSE(tundraSeekFrame(nullptr, 0));
    // Frame 0 is a valid target, as other tests show, so this refusal comes from the player not
    // being started.
    EXPECT_FALSE(tundraSeekFrame(player, 0)) << "nothing plays";
    ASSERT_TRUE(tundraStart(player, song));
    EXPECT_FALSE(tundraSeekFrame(player, -1));
    tundraDestroy(player);
    tundraFreeSong(song);
}

// Live: the ring holds what a render from the start gives from the block
// that holds the frame, and that block is heard at once.
TEST(SeekFrame, LivePlaybackIsHeardFromTheBlockOfTheFrame) {
    Song* song = loadModuleBytes(windingSong());
    tundra::manualDeviceClear();
    TundraPlayer* player = tundraCreate(44100);
    // The device has to be set before tundraPlay, so that playback opens on the manual one.
    player->output.device = &tundra::manualSoundDevice();
    ASSERT_TRUE(tundraPlay(player, song));
    const int64_t frame = 100000;
    ASSERT_TRUE(tundraSeekFrame(player, frame));
    // Integer division rounds down to the start of the block: with blocks of 884 frames, 100000
    // becomes 113 * 884 = 99892.
    const int64_t blockStart = frame / SONG_BLOCK_FRAMES * SONG_BLOCK_FRAMES;
    TundraPosition heard;
    ASSERT_TRUE(tundraGetPosition(player, &heard));
    // A live seek reports the block start and not the frame asked for, here 108 frames earlier.
    EXPECT_EQ(heard.frames, blockStart);

    const int32_t ringFrames = tundra::ringBlocks * SONG_BLOCK_FRAMES;
    // The reference starts at frame 0, so it must run to the block start plus a full ring to cover
    // what is compared.
    const std::vector<int16_t> expected =
        renderAlone(song, 44100, static_cast<int32_t>(blockStart) + ringFrames);
    // An empty result would put the offset into `expected` below out of range.
    ASSERT_FALSE(expected.empty());
    // The block of the target has to sit at the very start of the ring, with the following blocks
    // in order after it up to the ring's full size.
    EXPECT_TRUE(std::equal(player->output.ring, player->output.ring + 2 * static_cast<size_t>(ringFrames),
                           expected.begin() + 2 * blockStart));
    tundraDestroy(player);
    tundraFreeSong(song);
}

TEST(Repeat, TheRenderEndsWhereTheDurationSays) {
    Song* song = loadModuleBytes(windingSong());
    // A repeat count is the number of extra passes, so the duration is asked for one pass more:
    // repeat 3 is heard four times.
    struct Case {
        int32_t repeat;
        int32_t passes; // of tundraGetDuration
    };
    for (const Case c : {Case{0, 1}, Case{1, 2}, Case{3, 4}}) {
        SCOPED_TRACE(testing::Message() << "repeat " << c.repeat);
        TundraDuration length;
        ASSERT_TRUE(tundraGetDuration(song, 44100, c.passes, &length));
        TundraPlayer* player = tundraCreate(44100);
        ASSERT_TRUE(tundraSetRepeat(player, c.repeat));
        ASSERT_TRUE(tundraStart(player, song));
        // Twice the expected length is asked for, so the render has to stop by itself; one that
        // ran on would come back too long.
        const std::vector<int16_t> pcm = renderUpTo(player, 2 * length.frames);
        EXPECT_EQ(static_cast<int64_t>(pcm.size()) / 2, length.frames);
        int16_t after[2 * 10];
        // Rendering after the end is no error but yields zero frames, however often the end was
        // already reached.
        EXPECT_EQ(tundraRender(player, after, 10), 0) << "nothing after the end";
        const std::vector<int16_t> forever = renderAlone(song, 44100, static_cast<int32_t>(length.frames));
        EXPECT_TRUE(pcm == forever) << "the same frames as a render that goes on";
        // A seek back plays on to the next end.
        ASSERT_TRUE(tundraSeekOrder(player, 1));
        // The seek lifts the ended state, so the full count comes back without another
        // tundraStart.
        EXPECT_EQ(tundraRender(player, after, 10), 10);
        tundraDestroy(player);
    }
    TundraPlayer* player = tundraCreate(44100);
    EXPECT_FALSE(tundraSetRepeat(player, -2));
    EXPECT_FALSE(tundraSetRepeat(nullptr, 0));
    // -1, the default, plays on past every end.
    ASSERT_TRUE(tundraSetRepeat(player, 0));
    // Going from 0 back to -1 shows that the earlier limit is lifted, which the default alone
    // would not prove.
    ASSERT_TRUE(tundraSetRepeat(player, -1));
    ASSERT_TRUE(tundraStart(player, song));
    TundraDuration length;
    // Three passes plus 5000 frames reach well beyond the end at which repeat 0 would have
    // stopped.
    ASSERT_TRUE(tundraGetDuration(song, 44100, 3, &length));
    EXPECT_GE(static_cast<int64_t>(renderUpTo(player, length.frames + 5000).size()) / 2,
              length.frames + 5000);
    tundraDestroy(player);
    tundraFreeSong(song);
}

// Whole blocks asked for in one call go straight into the caller's buffer:
// where the song ends inside one, nothing past the end reaches the buffer.
TEST(Repeat, ABufferOfManyBlocksHoldsTheSongToItsEndAndNothingAfter) {
    Song* song = loadModuleBytes(windingSong());
    TundraDuration length;
    ASSERT_TRUE(tundraGetDuration(song, 44100, 1, &length));
    // If the end fell on a block edge, no block would be partly song and the test would prove
    // nothing.
    ASSERT_NE(length.frames % 884, 0) << "the end should fall inside a block";
    TundraPlayer* player = tundraCreate(44100);
    ASSERT_TRUE(tundraSetRepeat(player, 0));
    ASSERT_TRUE(tundraStart(player, song));
    // 3000 extra frames are more than three blocks of 884, so the request covers the rest of the
    // last block and whole blocks after it.
    const int32_t asked = static_cast<int32_t>(length.frames) + 3000;
    // The fill marks samples not written. Even silence past the end would overwrite it and be
    // noticed.
    std::vector<int16_t> pcm(2 * static_cast<size_t>(asked), int16_t{0x5A5A});
    ASSERT_EQ(tundraRender(player, pcm.data(), asked), length.frames);
    const std::vector<int16_t> forever = renderAlone(song, 44100, static_cast<int32_t>(length.frames));
    EXPECT_TRUE(std::equal(forever.begin(), forever.end(), pcm.begin()));
    EXPECT_TRUE(
        std::all_of(pcm.begin() + 2 * length.frames, pcm.end(), [](int16_t v) { return v == 0x5A5A; }));
    tundraDestroy(player);
    tundraFreeSong(song);
}

TEST(Repeat, ASeekToAFramePastTheEndOfASongPlayedOnceGivesNothing) {
    Song* song = loadModuleBytes(windingSong());
    TundraDuration length;
    ASSERT_TRUE(tundraGetDuration(song, 44100, 1, &length));
    TundraPlayer* player = tundraCreate(44100);
    tundraSetRepeat(player, 0);
    ASSERT_TRUE(tundraStart(player, song));
    std::vector<int16_t> pcm(2 * 1000);
    ASSERT_TRUE(tundraSeekFrame(player, length.frames - 300));
    // Asking for 1000 frames with 300 left returns the short count 300.
    EXPECT_EQ(tundraRender(player, pcm.data(), 1000), 300);
    // The seek itself succeeds past the end and the render then gives nothing. With the default
    // repeat the same target would play on.
    ASSERT_TRUE(tundraSeekFrame(player, length.frames + 10));
    EXPECT_EQ(tundraRender(player, pcm.data(), 1000), 0);
    tundraDestroy(player);
    tundraFreeSong(song);
}

// A render of `frames` frames with the channels in `muted` muted and the
// stereo separation `separation`.
std::vector<float> renderWith(const Song* song, int32_t frames, std::vector<int32_t> muted,
                              int32_t separation) {
    // Mutes and separation are set before the start, so they hold from the first frame and the
    // output has no ramp from an earlier setting.
    TundraPlayer* player = tundraCreate(44100);
    for (int32_t c : muted)
        tundraSetChannelMute(player, c, true);
    tundraSetStereoSeparation(player, separation);
    std::vector<float> out(2 * static_cast<size_t>(frames));
    // A failed start skips the render, and either failure returns an empty vector. Callers have to
    // check for that, since an empty range passes all_of.
    if (!tundraStart(player, song) || tundraRenderFloat(player, out.data(), frames) != frames) out.clear();
    tundraDestroy(player);
    return out;
}

TEST(Mute, AllChannelsMutedIsSilence) {
    Song* song = loadModuleBytes(windingSong());
    const std::vector<float> out = renderWith(song, 100000, {0, 1, 2}, 100);
    // Without this check a failed render would count as silence.
    ASSERT_FALSE(out.empty());
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
    tundraFreeSong(song);
}

// The last frame (plus one) from which a and b differ, within [from, to).
int64_t lastDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int64_t from,
                       int64_t to) {
    // Returns `from` itself when nothing differs. If the last differing frame is 30010 the result
    // is 30011, so a result above `from` means at least one difference.
    int64_t last = from;
    for (int64_t i = from; i < to; ++i)
        if (a[2 * i] != b[2 * i] || a[2 * i + 1] != b[2 * i + 1]) last = i + 1;
    return last;
}

// Compares three renders: the song untouched, the song with the channel muted throughout, and one
// where the mute goes on and off midway. The last has to match the first, then the second, then
// the first again.
TEST(Mute, AChannelMutedForAWhileComesBackInStep) {
    Song* song = loadModuleBytes(windingSong());
    // Both switches fall inside a block: with 884 frames to a block, 829 frames into one and 719
    // into another.
    constexpr int32_t total = 150000, muteAt = 30001, unmuteAt = 90003;
    // Comes to 1892 frames, so the switches have until frames 31893 and 91895 to settle. 882 is a
    // tick at 125 BPM; at a faster tempo ticks are shorter and fit as well.
    constexpr int32_t settle = 2 * 882 + 128; // a ramp, and the ticks that may restart it
    for (int32_t channel : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "channel " << channel);
        const std::vector<int16_t> whole = renderAlone(song, 44100, total);
        TundraPlayer* mutedAll = tundraCreate(44100);
        tundraSetChannelMute(mutedAll, channel, true);
        std::vector<int16_t> withoutIt(2 * total);
        ASSERT_TRUE(tundraStart(mutedAll, song));
        tundraRender(mutedAll, withoutIt.data(), total);
        tundraDestroy(mutedAll);

        TundraPlayer* player = tundraCreate(44100);
        ASSERT_TRUE(tundraStart(player, song));
        std::vector<int16_t> pcm(2 * total);
        tundraRender(player, pcm.data(), muteAt);
        ASSERT_TRUE(tundraSetChannelMute(player, channel, true));
        EXPECT_TRUE(tundraGetChannelMute(player, channel));
        // `1 - channel` is the other of the two channels tried, so this shows that a mute does not
        // spill over.
        EXPECT_FALSE(tundraGetChannelMute(player, 1 - channel));
        tundraRender(player, pcm.data() + 2 * muteAt, unmuteAt - muteAt);
        ASSERT_TRUE(tundraSetChannelMute(player, channel, false));
        tundraRender(player, pcm.data() + 2 * unmuteAt, total - unmuteAt);
        tundraDestroy(player);

        EXPECT_EQ(lastDifference(pcm, whole, 0, muteAt), 0) << "unchanged before the mute";
        // Makes sure the channel sounds during the muted stretch; otherwise the comparisons after
        // it would hold without any mute at all.
        EXPECT_GT(lastDifference(withoutIt, whole, muteAt, unmuteAt), muteAt) << "the channel is heard";
        EXPECT_LE(lastDifference(pcm, withoutIt, muteAt, unmuteAt), muteAt + settle)
            << "as if never there while muted";
        EXPECT_GT(lastDifference(pcm, withoutIt, muteAt, unmuteAt), muteAt) << "ramped, not cut";
        // Holds because a muted channel keeps advancing through its notes and samples. One that
        // paused would return late and differ up to the end.
        EXPECT_LE(lastDifference(pcm, whole, unmuteAt, total), unmuteAt + settle) << "back in step";
    }
    TundraPlayer* player = tundraCreate(44100);
    // Channel indices run from 0 to 31, whatever number of channels a song uses.
    EXPECT_FALSE(tundraSetChannelMute(player, 32, true));
    EXPECT_FALSE(tundraSetChannelMute(player, -1, true));
    EXPECT_FALSE(tundraSetChannelMute(nullptr, 0, true));
    EXPECT_FALSE(tundraGetChannelMute(player, 32));
    tundraDestroy(player);
    tundraFreeSong(song);
}

// Each channel alone, summed as floats, is the mix to within the roundings
// of the sums.
TEST(Mute, TheSoloRendersAddUpToTheMix) {
    Song* song = loadModuleBytes(windingSong());
    constexpr int32_t frames = 60000;
    const std::vector<float> mix = renderWith(song, frames, {}, 100);
    // Summed in double so that the test's own additions add next to nothing to the error measured.
    std::vector<double> sum(mix.size(), 0.0);
    for (int32_t solo : {0, 1, 2}) {
        std::vector<int32_t> others;
        for (int32_t c : {0, 1, 2})
            if (c != solo) others.push_back(c);
        // The solo is made by muting the other two. The sum can match only if a channel's share of
        // the mix does not depend on which others sound.
        const std::vector<float> alone = renderWith(song, frames, others, 100);
        ASSERT_EQ(alone.size(), mix.size());
        for (size_t i = 0; i < mix.size(); ++i)
            sum[i] += alone[i];
    }
    double worst = 0.0;
    for (size_t i = 0; i < mix.size(); ++i)
        worst = std::max(worst, std::abs(sum[i] - mix[i]));
    // The limit is 1/256 of a 16-bit step: a step is 1/32768 and 4/1024 of it is allowed.
    EXPECT_LT(worst, 4.0 / 32768 / 1024) << "far below one step of 16 bits";
    tundraFreeSong(song);
}

TEST(Levels, ReadNothingForASilentChannelAndNearOneAtFullScale) {
    // Channel 0: a full-scale square wave at full volume, panned hard left;
    // channel 1 plays nothing; channel 2 the same square at volume 16.
    xm::Module m;
    m.channels = 3;
    m.speed = 6;
    xm::Sample& s = m.instrument(1).addSample();
    s.bits = 16;
    for (int i = 0; i < 64; ++i)
        s.frames.push_back(i < 32 ? 32767 : -32767);
    // The loop keeps the 64-frame square sounding through both renders of 5000 frames.
    s.loop = xm::Loop::forward;
    s.loopLength = 64;
    m.pattern(0).cell(0, 0) = {49, 1, 0, xm::Effect::setPanning, 0};
    m.pattern(0).cell(0, 2) = {49, 1, xm::setVolumeByte(16)};
    Song* song = loadModuleBytes(m);
    ASSERT_NE(song, nullptr);
    TundraPlayer* player = tundraCreate(44100);
    float levels[32];
    // Returns 0 before the start, yet this query already switches the meters on, which is why the
    // first render below is measured.
    EXPECT_EQ(tundraGetChannelLevels(player, levels, 32), 0) << "nothing plays";
    ASSERT_TRUE(tundraStart(player, song));
    std::vector<int16_t> pcm(2 * 5000);
    tundraRender(player, pcm.data(), 5000);
    ASSERT_EQ(tundraGetChannelLevels(player, levels, 32), 3) << "one level per channel of the song";
    // Hard left panning does not lower the level: a channel sent to one side still reads near 1.
    EXPECT_NEAR(levels[0], 1.0f, 0.02f);
    EXPECT_EQ(levels[1], 0.0f);
    // Volume 16 of 64 is a quarter of full scale.
    EXPECT_NEAR(levels[2], 0.25f, 0.02f);
    // The array size caps the count returned, so a small array gets the first channels.
    EXPECT_EQ(tundraGetChannelLevels(player, levels, 1), 1);
    tundraSetChannelMute(player, 0, true);
    tundraRender(player, pcm.data(), 5000);
    tundraGetChannelLevels(player, levels, 32);
    // Exactly zero, since 5000 frames leave the mute's ramp time to finish before the level is
    // read.
    EXPECT_EQ(levels[0], 0.0f) << "muted";
    EXPECT_EQ(tundraGetChannelLevels(player, nullptr, 32), 0);
    tundraDestroy(player);

    // A context whose levels nobody asked for keeps no meters; the first
    // query switches them on for the blocks mixed after it.
    player = tundraCreate(44100);
    ASSERT_TRUE(tundraStart(player, song));
    tundraRender(player, pcm.data(), 5000);
    ASSERT_EQ(tundraGetChannelLevels(player, levels, 32), 3);
    // The count is already 3 here although the levels are still zero, so a caller cannot take a
    // positive count for measured levels.
    EXPECT_EQ(levels[0], 0.0f) << "mixed before the first query";
    tundraRender(player, pcm.data(), 5000);
    tundraGetChannelLevels(player, levels, 32);
    EXPECT_NEAR(levels[0], 1.0f, 0.02f);
    tundraDestroy(player);
    tundraFreeSong(song);
}

TEST(StereoSeparation, FullIsTheSongAndNoneIsMono) {
    Song* song = loadModuleBytes(windingSong());
    constexpr int32_t frames = 80000;
    const std::vector<int16_t> plain = renderAlone(song, 44100, frames);
    TundraPlayer* player = tundraCreate(44100);
    ASSERT_TRUE(tundraSetStereoSeparation(player, 100));
    std::vector<int16_t> pcm(2 * frames);
    ASSERT_TRUE(tundraStart(player, song));
    tundraRender(player, pcm.data(), frames);
    // Setting 100 explicitly has to match a player that was never told a separation, down to the
    // last bit.
    EXPECT_TRUE(pcm == plain) << "100 leaves every byte as it was";
    EXPECT_FALSE(tundraSetStereoSeparation(player, 101));
    EXPECT_FALSE(tundraSetStereoSeparation(player, -1));
    tundraDestroy(player);

    // The width, as the summed difference of the two sides, shrinks with
    // the separation down to none.
    double widths[3];
    const int32_t percents[3] = {100, 50, 0};
    for (int i = 0; i < 3; ++i) {
        // Float output keeps small side differences that rounding to 16 bits could hide or even
        // out.
        const std::vector<float> out = renderWith(song, frames, {}, percents[i]);
        ASSERT_FALSE(out.empty());
        widths[i] = 0.0;
        for (int32_t f = 0; f < frames; ++f)
            widths[i] += std::abs(out[2 * f] - out[2 * f + 1]);
    }
    EXPECT_GT(widths[0], widths[1]);
    EXPECT_GT(widths[1], 0.0);
    // Exact equality is meant: at 0 both sides must come out as the same value, not merely close.
    EXPECT_EQ(widths[2], 0.0) << "0: left equals right";
    tundraFreeSong(song);
}

TEST(Tempo, FollowsTheSong) {
    Song* song = loadModuleBytes(windingSong());
    TundraPlayer* player = tundraCreate(44100);
    int32_t speed = 0, bpm = 0;
    EXPECT_FALSE(tundraGetTempo(player, &speed, &bpm)) << "nothing plays";
    ASSERT_TRUE(tundraStart(player, song));
    ASSERT_TRUE(tundraGetTempo(player, &speed, &bpm));
    EXPECT_EQ(speed, 3);
    EXPECT_EQ(bpm, 125);
    // Order 0 sets speed 5 at row 8 and 150 BPM at row 12; order 1 speed 4
    // at row 6.
    std::vector<int16_t> pcm(2 * 884);
    TundraPosition p;
    // A step of 884 frames is shorter than a row here, as speed 4 at 150 BPM gives 4 * 735 = 2940
    // frames, so the loop cannot jump over the rows it waits for. Row 10 lies safely after the
    // speed change at row 6.
    do {
        ASSERT_EQ(tundraRender(player, pcm.data(), 884), 884);
        ASSERT_TRUE(tundraGetPosition(player, &p));
    } while (p.order != 1 || p.row < 10);
    ASSERT_TRUE(tundraGetTempo(player, &speed, &bpm));
    EXPECT_EQ(speed, 4);
    // Set in order 0 and still in force in order 1: tempo carries over until the song changes it.
    EXPECT_EQ(bpm, 150);
    ASSERT_TRUE(tundraSeekFrame(player, 0));
    // Either output may be null when the caller wants just the other. The seek to 0 has to bring
    // back the song's opening tempo and not keep the 150 reached before.
    ASSERT_TRUE(tundraGetTempo(player, nullptr, &bpm));
    EXPECT_EQ(bpm, 125);
    tundraDestroy(player);
    tundraFreeSong(song);
}

} // namespace

// Linear is the default and leaves every byte as it was, also set again
// after another mode mid-song; every other mode sounds different, and an
// unknown one is refused and changes nothing.
TEST(Interpolation, LinearIsTheSongAndTheOthersDiffer) {
    Song* song = loadModuleBytes(windingSong());
    constexpr int32_t frames = 40000;
    const std::vector<int16_t> plain = renderAlone(song, 44100, frames);
    TundraPlayer* player = tundraCreate(44100);
    EXPECT_EQ(tundraGetInterpolation(player), TUNDRA_INTERPOLATION_LINEAR);
    EXPECT_FALSE(tundraSetInterpolation(player, -1));
    // Modes run from 0 to 3, so 4 is the first value past the range.
    EXPECT_FALSE(tundraSetInterpolation(player, 4));
    EXPECT_FALSE(tundraSetInterpolation(nullptr, TUNDRA_INTERPOLATION_SINC));
    EXPECT_EQ(tundraGetInterpolation(nullptr), -1);
    EXPECT_STREQ(tundraInterpolationName(TUNDRA_INTERPOLATION_CUBIC), "cubic");
    EXPECT_EQ(tundraInterpolationName(4), nullptr);
    std::vector<int16_t> pcm(2 * frames);
    for (const int32_t mode :
         {TUNDRA_INTERPOLATION_NEAREST, TUNDRA_INTERPOLATION_CUBIC, TUNDRA_INTERPOLATION_SINC}) {
        ASSERT_TRUE(tundraSetInterpolation(player, mode));
        EXPECT_EQ(tundraGetInterpolation(player), mode);
        // Starting again rewinds the same player to frame 0 but keeps its mode, so each pass is
        // compared from the same point as `plain`.
        ASSERT_TRUE(tundraStart(player, song));
        // The full count matters because `pcm` is reused: a short render would leave samples of
        // the previous mode in it.
        ASSERT_EQ(tundraRender(player, pcm.data(), frames), frames);
        EXPECT_FALSE(pcm == plain) << tundraInterpolationName(mode) << " sounds like linear";
    }
    ASSERT_TRUE(tundraSetInterpolation(player, TUNDRA_INTERPOLATION_LINEAR));
    ASSERT_TRUE(tundraStart(player, song));
    ASSERT_EQ(tundraRender(player, pcm.data(), frames), frames);
    // The same player has been through the other modes, so a match shows that none of them left
    // anything behind.
    EXPECT_TRUE(pcm == plain) << "linear set again leaves every byte as it was";
    tundraDestroy(player);
    tundraFreeSong(song);
}
