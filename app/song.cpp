#include "app/song.h"

#include <cstdio>

#include "app/schedule.h"
#include "platform/file.h"
#include "platform/video.h"

void* hostOpen(const char* name) {
    // A pipe or a device named tundra.xm is no song; opening one could wait
    // for ever for a writer.
    return tundra::openRegularFile(name, nullptr, 0);
}

int32_t hostClose(void* handle) {
    return std::fclose(static_cast<std::FILE*>(handle));
}

int32_t hostRead(void* buffer, int32_t count, void* handle) {
    // A negative count would become an enormous size_t; nothing is read.
    if (count <= 0) return 0;
    const size_t got = std::fread(buffer, 1, static_cast<size_t>(count), static_cast<std::FILE*>(handle));
    return static_cast<int32_t>(got);
}

int32_t hostSeek(void* handle, int32_t offset, int32_t origin) {
    // Only the low byte of the origin counts, read as signed: 0x100 is 0
    // (from the start), 0x101 is 1 (from the current position).
    const int whence = static_cast<int8_t>(origin);
    return std::fseek(static_cast<std::FILE*>(handle), offset, whence) == 0 ? 0 : 1;
}

int32_t hostTell(void* handle) {
    return static_cast<int32_t>(std::ftell(static_cast<std::FILE*>(handle)));
}

Song* startSong(const char* name) {
    fileSetHooks(hostOpen, hostClose, hostRead, hostSeek, hostTell);
    Song* song = songLoad(name, nullptr);
    if (song == nullptr) {
        showMessageBox("ERROR", "Error loading song");
        return nullptr;
    }
    songWatchRow(song, scheduleEndOrder, scheduleEndRow);
    // Without a sound device the song plays in silence on the player's
    // clock, so the pictures keep time and the show still ends.
    if (songPlay(song) && songPlaysSilently(song))
        std::fprintf(stderr, "tundra: no sound device: the show plays in silence\n");
    return song;
}
