// The thin stream layer over the host's file hooks.
#pragma once

#include <cstdint>

#include "player/player.h"

struct StreamHooks {
    StreamOpenHook open;
    StreamCloseHook close;
    StreamReadHook read;
    StreamSeekHook seek;
    StreamTellHook tell;
};

// The installed hooks; all null until fileSetHooks installs a complete set.
extern StreamHooks streamHooks;

// True when all five hooks are installed.
bool streamHooksInstalled();

struct Stream {
    void* handle; // from the open hook
};

// Null when the hooks are not installed or `open` finds no such file.
Stream* streamOpen(const char* name);
// Closes the handle and releases the record; nothing for null.
void streamClose(Stream* stream);
// The `read` hook's result: the number of bytes read; 0 for a null stream.
int32_t streamRead(void* buffer, int32_t count, Stream* stream);
// The `seek` hook's result: 0 on success; -1 for a null stream.
int32_t streamSeek(Stream* stream, int32_t offset, int32_t origin);
// The position in bytes from the start; 0 for a null stream.
int32_t streamTell(Stream* stream);
