#include "player/loader/stream.h"

StreamHooks streamHooks;

bool streamHooksInstalled() { return false; }
void fileSetHooks(StreamOpenHook, StreamCloseHook, StreamReadHook, StreamSeekHook, StreamTellHook) {}
Stream* streamOpen(const char*) { return nullptr; }
void streamClose(Stream*) {}
int32_t streamRead(void*, int32_t, Stream*) { return 0; }
void streamSeek(Stream*, int32_t, int32_t) {}
int32_t streamTell(Stream*) { return 0; }
