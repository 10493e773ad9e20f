#include "player/player.h"

bool songPlay(Song*) { return false; }
bool songStop(Song* song) { return song != nullptr; }
int32_t songGetOrder(Song*) { return 0; }
int32_t songGetRow(Song*) { return 0; }
bool songFree(Song* song) { return song != nullptr; }
bool songRenderStart(Song*) { return false; }
int32_t songRenderBlocks(int16_t*, PositionLogEntry*, int32_t) { return 0; }
