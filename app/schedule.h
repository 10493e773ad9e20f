// The show's script: which picture goes with the heard song position.
#pragma once

#include <cstdint>

// Pictures 0..5 are the archive's; the script also names 6, for which no
// picture exists (the quad is then drawn untextured, in white).
enum { SCHEDULE_BLANK_PICTURE = 6 };

// The picture to show when the sound heard is at (order, row): the picture
// of the point at that position, or `currentPicture` unchanged between
// points and at every order position above 7. Pure; any int values are safe.
int32_t schedulePicture(int32_t order, int32_t row, int32_t currentPicture);

// The show's last position: once its row is heard (however briefly it
// plays), the frame then due is drawn, and the show ends.
inline constexpr int32_t scheduleEndOrder = 7;
inline constexpr int32_t scheduleEndRow = 63;

// True at the show's last position, order position 7 row 63.
bool scheduleIsEnd(int32_t order, int32_t row);
