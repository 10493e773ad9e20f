// The pattern view under xmplay's status line: the rows around the one
// being heard, a column of note, instrument, volume column and effect for
// each channel that fits the terminal's width.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "player/player.h"

// One cell as 13 columns, "C-4 01 40 A0F"; dots where the cell has nothing.
std::string cellText(const TundraPatternCell& cell);

// The view's lines: a header naming the channels shown (the muted ones,
// bit c of `muted` for channel c, marked "muted"), then `rows` rows of
// order position `order` with row `row` in the middle, marked '>'; blank
// where the pattern has no row. Every line is shorter than `width`. Empty
// when `width` holds no channel or `rows` is below 3.
std::vector<std::string> patternLines(const Song* song, int32_t order, int32_t row, uint32_t muted, int width,
                                      int rows);
