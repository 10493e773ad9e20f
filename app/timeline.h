// The show's schedule over the heard positions of a song: which picture is
// on screen from which heard frame, and when the show ends. It renders the
// song into memory through the player's own interface, block by block, and
// reads each block's position as songGetOrder and songGetRow report it
// while the block is heard; so it follows the player's rules without
// restating them. No OpenGL and no sound device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "player/player.h"

// The picture the show puts up before the first position is read (the
// display loop's starting value); a song heard from its start shows it at
// once, order position 0 row 0 being a point for the same picture.
inline constexpr int32_t showStartPicture = 1;

// Heard frames are at the show's rate, TUNDRA_DEFAULT_RATE; block k of the
// song is heard from frame k x SONG_BLOCK_FRAMES.
struct HeardPosition {
    int64_t frame; // the start of the block that reports the position
    int32_t order; // order position, 0..255
    int32_t row;   // row, 0..255
    int32_t pass;  // 0: the song's first time through; n: after passing its end n times
};

// A picture appearing on screen: the show's display loop reads the block's
// position, at least once per block, and the schedule names a picture other
// than the one shown. (On a real device the heard block is known to within
// the streaming thread's look at it, every 5 ms, so the screen can follow
// up to that much later.)
struct PictureSwitch {
    HeardPosition at;
    int32_t picture; // 0..5 from the archive, or SCHEDULE_BLANK_PICTURE
};

// Why the song's first pass never lets the show hear order position 7 row 63.
enum class ShowEndMiss {
    none,         // it does: the show ends in the first pass
    tooFewOrders, // the song has fewer than 8 order positions
    shortPattern, // the pattern at order position 7 has fewer than 64 rows
    orderSkipped, // order position 7 is never heard: `missFrom` -> `missTo` passes over it
    rowNotHeard,  // order position 7 is left (`missFrom` -> `missTo`) before row 63 is heard
    noSongEnd,    // the scan's bound came first: no end point, no step that misses it
};

struct ShowTimeline {
    // The pictures in the order they appear; the first is the one on screen
    // at frame 0. Up to the end, or over the whole scan when there is none.
    std::vector<PictureSwitch> switches;
    // Where each later pass begins: the first block heard after the song
    // passed its end, n = 1, 2, ... (the song plays on, as on the device).
    std::vector<HeardPosition> passStarts;
    bool ends = false; // the show hears order 7 row 63 within the scan
    // Where it does: the block in which row 63 begins. It reports the
    // position of its last tick, order 7 row 63 or, where row 63 is over
    // before the block is, the row after it (the song's restart, say). Its
    // frame is drawn, then the show ends.
    HeardPosition end = {};
    ShowEndMiss firstPassMiss = ShowEndMiss::none;
    HeardPosition missFrom = {}, missTo = {}; // orderSkipped, rowNotHeard: the heard step that misses it
    int32_t orders = 0;                       // the song's order positions
    int32_t orderSevenPattern = -1;           // the pattern at order position 7, or -1 (tooFewOrders)
    int32_t orderSevenRows = 0;               // that pattern's rows
    // rowNotHeard: the first row of order position 7 from missFrom's on that
    // holds a position jump or a pattern break; -1 for none (the rows after
    // it were reached by a jump past row 63).
    int32_t orderSevenJumpRow = -1;
    int64_t scannedFrames = 0; // heard frames looked at
    int32_t scannedPasses = 0; // times the song passed its end within them (whole passes looked at)
};

// How far computeShowTimeline looks when the first pass does not end the
// show: later passes can differ (a tempo set late in the song carries over),
// so a few of them, within a bound on the heard time.
struct TimelineScan {
    int32_t passes = 3;                                          // passes in all, the first included
    int64_t maxFrames = int64_t{4} * 3600 * TUNDRA_DEFAULT_RATE; // heard frames: four hours
};

// Plays `song` from its start into memory and fills `timeline`. Stops at the
// show's end or when the scan's bound is reached. False for a null song or
// when memory runs out (the timeline is then empty).
bool computeShowTimeline(const Song* song, ShowTimeline& timeline, const TimelineScan& scan = {});

// The picture on screen at heard `frame`: that of the last switch at or
// before it (frames before the first switch: the first one).
int32_t timelinePictureAt(const ShowTimeline& timeline, int64_t frame);

// Heard frames in milliseconds, rounded to the nearest.
int64_t heardMilliseconds(int64_t frame);

// A heard frame as "m:ss.mmm".
std::string heardTimeText(int64_t frame);

// Why the song's first pass never lets the show hear order position 7 row
// 63, in a few plain words for people ("order position 7 is never
// played: the song has only 5 positions, 0 to 4"); "" when it does.
std::string showEndMissText(const ShowTimeline& timeline);
