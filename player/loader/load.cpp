// Every way in to the song readers: the format is chosen here, from the
// file's first bytes alone, never from its name.
#include <cstdio>
#include <cstring>

#include "platform/file.h"
#include "player/loader/mod.h"
#include "player/loader/reader.h"
#include "player/loader/stream.h"
#include "player/loader/xm.h"

namespace tundra {
namespace {

// songLoadError's text: the last songLoad's, on the host thread.
char loadError[160];

void setError(char* error, size_t errorSize, const char* text) {
    if (error != nullptr && errorSize > 0) std::snprintf(error, errorSize, "%s", text);
}

// Reads the song with the reader its first bytes call for.
bool readSong(Song* song, Reader& in) {
    uint8_t head[modHeadBytes];
    if (!in.seekTo(0, "start of the file")) return false;
    const int64_t size = in.readPresent(head, sizeof head);
    in.missing = 0; // a short file is only short for the format it turns out to be
    if (size >= 17 && std::memcmp(head, "Extended Module: ", 17) == 0) return readXm(song, in);
    const ModLayout mod = identifyMod(head, static_cast<size_t>(size));
    if (mod.samples != 0) return readMod(song, in, mod);
    if (size >= 4 && std::memcmp(head, "PP20", 4) == 0)
        return in.fail("the file is packed (it starts with PP20); unpack it first");
    return in.fail("not an XM or MOD file");
}

// Reads a song from the stream (which stays open). Null when the file is
// not a playable song, with the reason written to `error` (at most
// `errorSize` bytes; `error` may be null).
Song* loadSong(Stream* stream, SampleLoadCallback sampleLoad, char* error, size_t errorSize) {
    if (error != nullptr && errorSize > 0) error[0] = '\0';
    auto* song = static_cast<Song*>(zeroAlloc(1, sizeof(Song)));
    if (!song) {
        setError(error, errorSize, "out of memory");
        return nullptr;
    }
    Reader in{stream, error, errorSize};
    in.sampleLoad = sampleLoad;
    if (!readSong(song, in)) {
        songRelease(song);
        return nullptr;
    }
    return song;
}

} // namespace
} // namespace tundra

using namespace tundra;

Song* songLoad(const char* name, SampleLoadCallback sampleLoad) {
    loadError[0] = '\0';
    if (!streamHooksInstalled()) {
        setError(loadError, sizeof loadError, "no file hooks are installed");
        return nullptr;
    }
    Stream* stream = streamOpen(name);
    if (!stream) {
        std::snprintf(loadError, sizeof loadError, "cannot open %.100s", name ? name : "(no name)");
        return nullptr;
    }
    Song* song = loadSong(stream, sampleLoad, loadError, sizeof loadError);
    streamClose(stream);
    return song;
}

const char* songLoadError(void) {
    return loadError;
}

Song* tundraLoadMemory(const void* data, size_t size, char* error, size_t errorSize) {
    if (data == nullptr && size != 0) {
        setError(error, errorSize, "no data");
        return nullptr;
    }
    MemorySource source{static_cast<const uint8_t*>(data), size, 0};
    Stream stream = memoryStream(&source);
    return loadSong(&stream, nullptr, error, errorSize);
}

Song* tundraLoadFile(const char* path, char* error, size_t errorSize) {
    char reason[64];
    std::FILE* file = openRegularFile(path, reason, sizeof reason);
    if (file == nullptr) {
        setError(error, errorSize, reason);
        return nullptr;
    }
    Stream stream = fileStream(file);
    Song* song = loadSong(&stream, nullptr, error, errorSize);
    streamClose(&stream);
    return song;
}

void tundraFreeSong(Song* song) {
    songRelease(song);
}

const char* tundraGetSongWarning(const Song* song) {
    return song == nullptr ? nullptr : song->warning;
}
