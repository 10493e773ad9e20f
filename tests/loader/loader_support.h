// Helpers shared by the loader tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "player/loader/song.h"
#include "tools/xmwriter/xmwriter.h"

using namespace tundra;

struct SongDeleter {
    void operator()(Song* song) const { songRelease(song); }
};
using SongPtr = std::unique_ptr<Song, SongDeleter>;

inline SongPtr loadBytes(const std::vector<uint8_t>& bytes, SampleLoadCallback callback = nullptr) {
    SongPtr song(xm::loadSongFromBytes(bytes, callback));
    EXPECT_EQ(xm::openMemoryHandles(), 0) << "the stream was left open";
    return song;
}

inline SongPtr loadModule(const xm::Module& m, SampleLoadCallback callback = nullptr) {
    SongPtr song = loadBytes(m.bytes(), callback);
    EXPECT_NE(song, nullptr) << songLoadError();
    return song;
}

// The load fails and names the reason (a part of the text is enough).
inline void expectRefused(const std::vector<uint8_t>& bytes, const std::string& reason) {
    SongPtr song = loadBytes(bytes);
    EXPECT_EQ(song, nullptr);
    EXPECT_NE(std::string(songLoadError()).find(reason), std::string::npos)
        << "reason \"" << songLoadError() << "\" does not mention \"" << reason << "\"";
}

// A module with one instrument holding one sample of the given frames.
inline xm::Module oneSample(int bits, std::vector<int16_t> frames) {
    xm::Module m;
    xm::Sample& s = m.instrument(1).addSample();
    s.bits = bits;
    s.frames = std::move(frames);
    return m;
}

inline const Sample& firstSample(const Song* song) {
    return *song->instruments[0].samples[0];
}
