/*
 * Checks that a null song reads as order 0 and cannot be freed.
 */
#include <gtest/gtest.h>

#include "player/player.h"

TEST(Smoke, NullSongQueriesAreZero) {
    EXPECT_EQ(songGetOrder(nullptr), 0);
    EXPECT_FALSE(songFree(nullptr));
}
