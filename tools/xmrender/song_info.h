// xmrender --info: what a song holds, as plain text.
#pragma once

#include <cstdio>

#include "player/player.h"

// Prints the song's title, tracker, format (and what the file lacked, when
// it ends early), channels, order positions, patterns, length at `rate`,
// and each instrument with its samples (name, length, loop, bits) to `out`.
void printSongInfo(std::FILE* out, const Song* song, int32_t rate);
