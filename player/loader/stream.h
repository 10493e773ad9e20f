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

Stream* streamOpen(const char* name);
void streamClose(Stream* stream);
int32_t streamRead(void* buffer, int32_t count, Stream* stream);
void streamSeek(Stream* stream, int32_t offset, int32_t origin);
int32_t streamTell(Stream* stream);
