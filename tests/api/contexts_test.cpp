// Several contexts at once: each renders exactly what it would alone,
// whether they share a thread, a song, or run on threads of their own.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/api/api_songs.h"

namespace {

// A second song, unlike the first: another speed, tempo and table.
xm::Module otherSong() {
    xm::Module m = melodySong();
    m.speed = 4;
    m.bpm = 97;
    m.flags = 0; // Amiga periods
    m.orders = {1, 0, 1, 1};
    m.pattern(1).cell(7, 0) = {40, 2, 0, xm::Effect::setSpeedOrTempo, 0x90}; // tempo 144
    return m;
}

constexpr int32_t frames = 120000;

TEST(Contexts, TwoSongsOnTwoThreadsSoundAsAlone) {
    Song* a = loadModuleBytes(melodySong());
    Song* b = loadModuleBytes(otherSong());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const std::vector<int16_t> aloneA = renderAlone(a, 44100, frames);
    const std::vector<int16_t> aloneB = renderAlone(b, 44100, frames);
    ASSERT_NE(aloneA, aloneB);

    std::vector<int16_t> gotA, gotB;
    // Small chunks, so the two threads interleave many times.
    auto render = [](const Song* song, std::vector<int16_t>* out) {
        TundraPlayer* player = tundraCreate(44100);
        out->assign(2 * static_cast<size_t>(frames), 0);
        if (!tundraStart(player, song)) return;
        for (int32_t done = 0; done < frames; done += 500)
            tundraRender(player, out->data() + 2 * static_cast<size_t>(done), 500);
        tundraDestroy(player);
    };
    std::thread first(render, a, &gotA);
    std::thread second(render, b, &gotB);
    first.join();
    second.join();
    EXPECT_EQ(gotA, aloneA);
    EXPECT_EQ(gotB, aloneB);
    tundraFreeSong(a);
    tundraFreeSong(b);
}

TEST(Contexts, OneSongPlaysInTwoContextsAndTwoThreadsAtOnce) {
    Song* song = loadModuleBytes(melodySong());
    ASSERT_NE(song, nullptr);
    const std::vector<int16_t> alone = renderAlone(song, 44100, frames);

    // Interleaved on one thread, the second one started later.
    TundraPlayer* early = tundraCreate(44100);
    TundraPlayer* late = tundraCreate(44100);
    ASSERT_TRUE(tundraStart(early, song));
    std::vector<int16_t> fromEarly(alone.size()), fromLate(alone.size());
    const int32_t lead = 7000;
    tundraRender(early, fromEarly.data(), lead);
    ASSERT_TRUE(tundraStart(late, song));
    for (int32_t done = 0; done < frames; done += 1000) {
        if (done + lead < frames)
            tundraRender(early, fromEarly.data() + 2 * static_cast<size_t>(done + lead),
                         std::min(1000, frames - done - lead));
        tundraRender(late, fromLate.data() + 2 * static_cast<size_t>(done), 1000);
    }
    EXPECT_EQ(fromEarly, alone);
    EXPECT_EQ(fromLate, alone);
    tundraDestroy(early);
    tundraDestroy(late);

    // And on four threads at once.
    std::vector<std::vector<int16_t>> outs(4);
    std::vector<std::thread> threads;
    for (auto& out : outs)
        threads.emplace_back([&song, &out] { out = renderAlone(song, 44100, frames); });
    for (auto& thread : threads)
        thread.join();
    for (const auto& out : outs)
        EXPECT_EQ(out, alone);
    tundraFreeSong(song);
}

TEST(Contexts, TheDefaultContextAndAnotherDoNotMeet) {
    const std::vector<uint8_t> bytes = melodySong().bytes();
    xm::installMemoryHooks();
    xm::setMemoryFile("melody.xm", bytes);
    Song* viaHooks = songLoad("melody.xm", nullptr);
    Song* other = loadModuleBytes(otherSong());
    ASSERT_NE(viaHooks, nullptr);
    ASSERT_NE(other, nullptr);
    const std::vector<int16_t> aloneOther = renderAlone(other, 44100, 20 * SONG_BLOCK_FRAMES);

    // The original offline pair on the default context, another context
    // beside it: starting one does not end the other.
    ASSERT_TRUE(songRenderStart(viaHooks));
    TundraPlayer* player = tundraCreate(44100);
    ASSERT_TRUE(tundraStart(player, other));
    std::vector<int16_t> blocks(2 * 20 * SONG_BLOCK_FRAMES), got(blocks.size());
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(songRenderBlocks(blocks.data() + 2 * i * SONG_BLOCK_FRAMES, nullptr, 1), 1);
        ASSERT_EQ(tundraRender(player, got.data() + 2 * i * SONG_BLOCK_FRAMES, SONG_BLOCK_FRAMES),
                  SONG_BLOCK_FRAMES);
    }
    EXPECT_EQ(got, aloneOther);
    EXPECT_EQ(blocks, renderAlone(viaHooks, 44100, 20 * SONG_BLOCK_FRAMES));
    songFree(viaHooks);
    tundraDestroy(player);
    tundraFreeSong(other);
}

} // namespace
