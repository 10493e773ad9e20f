#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/schedule.h"

namespace {

struct Point {
    int32_t order, row, current, picture;
};

// Single lookups: every rule, the overlaps the table settles, and positions
// that no rule names (which keep whatever picture is current, here 9 so that
// a wrong match to any real picture shows).
const Point points[] = {
    {0, 0, 9, 1},  {0, 24, 9, 1}, {0, 20, 9, 0},  {0, 4, 9, 9},  {0, 21, 9, 9}, {0, 63, 9, 9}, {1, 0, 9, 0},
    {1, 2, 9, 1},  {1, 60, 9, 0}, {1, 62, 9, 1},  {1, 1, 9, 9},  {1, 3, 9, 9},  {2, 0, 9, 2},  {2, 2, 9, 3},
    {2, 44, 9, 2}, {2, 46, 9, 3}, {2, 47, 9, 9},  {2, 48, 9, 0}, {2, 50, 9, 9}, {2, 52, 9, 2}, {2, 54, 9, 9},
    {2, 56, 9, 0}, {2, 58, 9, 9}, {2, 60, 9, 2},  {2, 62, 9, 3}, {2, 63, 9, 9}, {3, 0, 9, 2},  {3, 2, 9, 3},
    {3, 48, 9, 2}, {3, 49, 9, 3}, {3, 50, 9, 2},  {3, 51, 9, 3}, {3, 53, 9, 9}, {3, 54, 9, 3}, {3, 62, 9, 3},
    {4, 0, 9, 4},  {4, 2, 9, 5},  {4, 3, 9, 9},   {5, 60, 9, 4}, {5, 62, 9, 5}, {5, 63, 9, 9}, {6, 0, 9, 0},
    {6, 2, 9, 1},  {6, 4, 9, 2},  {6, 6, 9, 3},   {6, 8, 9, 0},  {6, 30, 9, 3}, {6, 31, 9, 9}, {6, 32, 9, 0},
    {6, 34, 9, 1}, {6, 36, 9, 0}, {6, 38, 9, 1},  {6, 40, 9, 2}, {6, 42, 9, 3}, {6, 46, 9, 3}, {6, 48, 9, 4},
    {6, 50, 9, 5}, {6, 56, 9, 4}, {6, 58, 9, 5},  {6, 59, 9, 9}, {6, 60, 9, 6}, {6, 61, 9, 9}, {6, 62, 9, 9},
    {6, 63, 9, 9}, {7, 0, 9, 5},  {7, 1, 9, 9},   {7, 2, 9, 9},  {7, 3, 9, 6},  {7, 4, 9, 9},  {7, 63, 9, 9},
    {8, 0, 9, 9},  {8, 20, 9, 9}, {255, 0, 9, 9}, {-1, 0, 9, 9}, {1, -4, 9, 9}, {2, -2, 9, 9}, {6, -8, 9, 9},
};

TEST(Schedule, EachPointAndTheGapsBetween) {
    for (const Point& p : points) {
        EXPECT_EQ(schedulePicture(p.order, p.row, p.current), p.picture)
            << "order " << p.order << " row " << p.row;
    }
}

// What the screen shows while the song is heard row by row through a span
// of positions, starting from `picture`.
std::vector<int32_t> walk(int32_t order, int32_t firstRow, int32_t lastRow, int32_t picture) {
    std::vector<int32_t> shown;
    for (int32_t row = firstRow; row <= lastRow; ++row) {
        picture = schedulePicture(order, row, picture);
        shown.push_back(picture);
    }
    return shown;
}

TEST(Schedule, OrderZeroFromTheStart) {
    const std::vector<int32_t> shown = walk(0, 0, 63, 9);
    for (int32_t row = 0; row < 64; ++row) {
        const int32_t expected = (row >= 20 && row <= 23) ? 0 : 1;
        EXPECT_EQ(shown[row], expected) << "row " << row;
    }
}

TEST(Schedule, HeldPicturesAcrossRowsWithoutPoints) {
    struct Span {
        int32_t order, firstRow, lastRow, start;
        std::vector<int32_t> shown;
    };
    const Span spans[] = {
        {3, 48, 52, 9, {2, 3, 2, 3, 2}}, {2, 47, 53, 3, {3, 0, 0, 0, 0, 2, 2}},
        {2, 60, 63, 9, {2, 2, 3, 3}},    {6, 59, 63, 5, {5, 6, 6, 6, 6}},
        {7, 0, 4, 9, {5, 5, 5, 6, 6}},   {6, 0, 9, 9, {0, 0, 1, 1, 2, 2, 3, 3, 0, 0}},
    };
    for (const Span& s : spans) {
        EXPECT_EQ(walk(s.order, s.firstRow, s.lastRow, s.start), s.shown)
            << "order " << s.order << " rows " << s.firstRow << ".." << s.lastRow;
    }
}

TEST(Schedule, OrdersAboveSevenChangeNothing) {
    for (int32_t order = 8; order < 256; ++order) {
        for (int32_t row = 0; row < 256; ++row) {
            for (int32_t current : {0, 3, 6}) {
                ASSERT_EQ(schedulePicture(order, row, current), current) << order << "/" << row;
            }
        }
    }
}

// A row that no display pass sees switches nothing: only the positions the
// loop actually read count.
TEST(Schedule, UnseenRowSwitchesNothing) {
    int32_t picture = schedulePicture(0, 19, 1);
    picture = schedulePicture(0, 21, picture); // row 20 heard too briefly to be read
    EXPECT_EQ(picture, 1);
}

TEST(Schedule, EndIsOrderSevenRowSixtyThreeOnly) {
    EXPECT_TRUE(scheduleIsEnd(7, 63));
    const int32_t others[][2] = {{7, 62}, {7, 0}, {6, 63}, {8, 63}, {0, 0}, {7, 64}, {71, 63}};
    for (const auto& p : others)
        EXPECT_FALSE(scheduleIsEnd(p[0], p[1])) << p[0] << "/" << p[1];
}

} // namespace
