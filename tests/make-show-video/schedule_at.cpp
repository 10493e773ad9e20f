// For the video tests: reads xmrender's position listing (block, order
// position, row, tab-separated, one line a block) and prints, per block, the
// picture the show's schedule has on screen while that block is heard, and
// "end" where the show's end point is heard.
#include <cstdio>

#include "app/schedule.h"

int main() {
    long block = 0;
    int order = 0, row = 0;
    int32_t picture = 1;
    while (std::scanf("%ld\t%d\t%d", &block, &order, &row) == 3) {
        picture = schedulePicture(order, row, picture);
        std::printf("%ld %d%s\n", block, picture, scheduleIsEnd(order, row) ? " end" : "");
        if (scheduleIsEnd(order, row)) break;
    }
    return 0;
}
