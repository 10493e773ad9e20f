// The display loop's pass, on its own so that every driver of the show runs
// the same one: the desktop's loop, and a browser's frame callback.
#pragma once

#include <cstdint>

#include "player/player.h"

// What the display loop keeps from one pass to the next.
struct ShowState {
    Song* song;         // playing; its heard position picks the picture
    int currentPicture; // the slide schedule's choice, 0..6 (6 holds no picture)
    int32_t order;      // the heard position the last pass chose by
    int32_t row;
};

// Hides the cursor, creates the show's window with its OpenGL context and
// sets the 8 by 6 view that the screen stretches. When the window cannot be
// had, shows "The show cannot start: REASON." in a box captioned "ERROR"
// and returns false.
bool openShowScreen();

// One pass of the display loop: removes one window event, draws the picture
// that the heard position picks, presents it, then tests Escape and the end
// point. False once the show is to end (the last frame is still drawn).
// Needs the show's OpenGL context current and its textures loaded.
bool showFrame(ShowState& show);
