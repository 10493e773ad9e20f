#include "app/schedule.h"

namespace {

// Rows 0..63 in four-row beats: a point on the beat and one on its off-beat.
int32_t beatPicture(int32_t row, int32_t onBeat, int32_t offBeat, int32_t currentPicture) {
    if (row % 4 == 0) return onBeat;
    if (row % 4 == 2) return offBeat;
    return currentPicture;
}

int32_t order0(int32_t row, int32_t current) {
    if (row == 0 || row == 24) return 1;
    if (row == 20) return 0;
    return current;
}

int32_t order2(int32_t row, int32_t current) {
    if (row < 48) return beatPicture(row, 2, 3, current);
    if (row == 48 || row == 56) return 0;
    if (row == 52 || row == 60) return 2;
    if (row == 62) return 3;
    return current;
}

// Row 50 is an accent against the beat; 49 and 51 flank it.
int32_t order3(int32_t row, int32_t current) {
    if (row == 50) return 2;
    if (row == 49 || row == 51) return 3;
    return beatPicture(row, 2, 3, current);
}

// Two-picture cycles, then pairs, then the last pictures, then blank.
int32_t order6(int32_t row, int32_t current) {
    if (row < 32) {
        if (row % 2 != 0) return current;
        return (row % 8) / 2;
    }
    if (row < 40) return beatPicture(row, 0, 1, current);
    if (row < 48) return beatPicture(row, 2, 3, current);
    if (row < 60) return beatPicture(row, 4, 5, current);
    if (row == 60) return SCHEDULE_BLANK_PICTURE;
    return current;
}

int32_t order7(int32_t row, int32_t current) {
    if (row == 0) return 5;
    if (row == 3) return SCHEDULE_BLANK_PICTURE;
    return current;
}

} // namespace

int32_t schedulePicture(int32_t order, int32_t row, int32_t currentPicture) {
    // The player reports 0..255 for both; a negative row would turn the
    // modulo tests below into nonsense, so it matches no point.
    if (row < 0) return currentPicture;
    switch (order) {
    case 0: return order0(row, currentPicture);
    case 1: return beatPicture(row, 0, 1, currentPicture);
    case 2: return order2(row, currentPicture);
    case 3: return order3(row, currentPicture);
    case 4:
    case 5: return beatPicture(row, 4, 5, currentPicture);
    case 6: return order6(row, currentPicture);
    case 7: return order7(row, currentPicture);
    default: return currentPicture;
    }
}

bool scheduleIsEnd(int32_t order, int32_t row) {
    return order == scheduleEndOrder && row == scheduleEndRow;
}
