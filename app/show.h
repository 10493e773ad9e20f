// The display loop's pass, on its own so that every driver of the show runs
// the same one: the desktop's loop and the tests' fake screens.
#pragma once

#include <cstdint>

#include "player/player.h"

// What the display loop keeps from one pass to the next.
struct ShowState {
    Song* song;         // playing; its heard position picks the picture
    int currentPicture; // the slide schedule's choice, 0..6 (6 holds no picture)
    int32_t order = 0;  // the heard position the last pass chose by
    int32_t row = 0;
    int drawnPicture = -1;   // the picture presented last; -1 before the first frame
    int32_t framesDrawn = 0; // since the window was shown
};

// The first frames are drawn whatever they show: a window system may still
// be putting the window on screen, and what reaches it before then can be
// lost without a word.
inline constexpr int32_t firstFramesDrawn = 2;

// Hides the cursor, creates the show's window with its OpenGL context and
// sets the 8 by 6 view that the screen stretches. When the window cannot be
// had, shows "The show cannot start: REASON." in a box captioned "ERROR"
// and returns false.
bool openShowScreen();

// One pass of the display loop: removes one window event, picks the picture
// by the heard position and, when it differs from the one on screen or the
// window needs it, draws and presents it (else waits as long as a frame
// takes), then tests Escape and the end point. False once the show is to
// end (the last frame is still on screen). Needs the show's OpenGL context
// current and its textures loaded.
bool showFrame(ShowState& show);
