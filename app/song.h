// The show's song: file hooks over the standard buffered file functions,
// loading and starting "tundra.xm", and the heard position.
#pragma once

#include <cstdint>

#include "player/player.h"

// The five host file hooks handed to fileSetHooks. The handle is a FILE*.
void* hostOpen(const char* name);                               // "rb"; null for no regular file
int32_t hostClose(void* handle);                                // fclose's result
int32_t hostRead(void* buffer, int32_t count, void* handle);    // bytes read; 0 for count <= 0
int32_t hostSeek(void* handle, int32_t offset, int32_t origin); // 0 on success, non-zero on failure
int32_t hostTell(void* handle);                                 // bytes from the start of the file

// Installs the hooks, loads `name` and starts it playing, watching for the
// show's end point. When the song cannot be loaded it shows the "Error
// loading song" box captioned "ERROR" and returns null. A sound device
// that cannot be opened is not an error: the song plays in silence (the
// player's clock moves the heard position, and the device is tried again),
// and one line on standard error says so.
Song* startSong(const char* name);

// The file the show plays, from the current directory.
inline constexpr const char* showSongName = "tundra.xm";
