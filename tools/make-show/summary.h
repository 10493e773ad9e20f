// What a show will be, in a few numbers and one line: how long it plays,
// against how long its song is, and how it ends. Packing prints the line,
// --check starts with it.
#pragma once

#include <cstdint>
#include <string>

#include "app/timeline.h"
#include "player/player.h"

namespace makeshow {

struct ShowSummary {
    ShowTimeline timeline;
    TundraDuration song{}; // the song once through, at the show's rate
    // Heard frames (TUNDRA_DEFAULT_RATE) the show plays for, when it ends
    // by itself (`timeline.ends`): up to the block it ends on.
    int64_t showFrames = 0;
    // Of the song's first time through, the frames after the show's end
    // that nobody hears: 0 when the show ends on a later time through.
    int64_t unheardFrames = 0;
    // The plain white screen (the schedule's seventh picture, which the
    // archive cannot hold) the show ends on: from `whiteFrom`, for
    // `whiteFrames`; 0 when it ends on a picture.
    int64_t whiteFrames = 0;
    HeardPosition whiteFrom{};
};

// Plays `song` into memory as the show would hear it and fills `summary`.
// False for a null song or when memory runs out.
bool summarizeShow(const Song* song, ShowSummary* summary);

// "first", "second", ... for the song's times through, counted from 0.
std::string passName(int32_t pass);

// The show's length against its song's, in one line for people: "the show
// plays 0:29.371 of the song's 2:45.120, then ends at order 7 row 63", or
// that it plays until Escape, and why.
std::string showLengthText(const ShowSummary& summary);

} // namespace makeshow
