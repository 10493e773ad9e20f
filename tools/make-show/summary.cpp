/*
 * Works out how a show ends from its computed timeline and puts the result into words.
 * summarizeShow fills the numbers, and showLengthText turns them into one line, choosing its
 * wording by whether the show ends and on which pass of the song.
 */
#include "tools/make-show/summary.h"

#include "app/schedule.h"

namespace makeshow {

namespace {

std::string songLengthText(const TundraDuration& song) {
    if (!song.found) return "a song that never repeats itself";
    return "the song's " + heardTimeText(song.frames);
}

} // namespace

std::string passName(int32_t pass) {
    static const char* const names[] = {"first", "second", "third", "fourth", "fifth"};
    if (pass >= 0 && pass < 5) return names[pass];
    return std::to_string(pass + 1) + "th";
}

bool summarizeShow(const Song* song, ShowSummary* summary) {
    *summary = ShowSummary{};
    if (!computeShowTimeline(song, summary->timeline)) return false;
    tundraGetDuration(song, TUNDRA_DEFAULT_RATE, 1, &summary->song);
    const ShowTimeline& t = summary->timeline;
    // A show without an end leaves the remaining fields at their zeros.
    if (!t.ends) return true;
    summary->showFrames = t.end.frame;
    // With a song of 1000 frames and an end at frame 300 of the first pass, 700 go unheard.
    if (t.end.pass == 0 && summary->song.found && summary->song.frames > t.end.frame)
        summary->unheardFrames = summary->song.frames - t.end.frame;
    // The picture the last frame shows is the one of the last switch at or
    // before it.
    for (const PictureSwitch& change : t.switches) {
        // Relies on the switches being in rising order of frame.
        if (change.at.frame > t.end.frame) break;
        summary->whiteFrom = change.at;
        // Each switch overwrites the one before, so a picture after the white screen sets this
        // back to 0.
        summary->whiteFrames = change.picture == SCHEDULE_BLANK_PICTURE ? t.end.frame - change.at.frame : 0;
    }
    // Also clears the position when the white screen comes exactly on the end frame and so lasts 0
    // frames.
    if (summary->whiteFrames == 0) summary->whiteFrom = {};
    return true;
}

std::string showLengthText(const ShowSummary& summary) {
    const ShowTimeline& t = summary.timeline;
    const std::string end =
        "order " + std::to_string(scheduleEndOrder) + " row " + std::to_string(scheduleEndRow);
    if (!t.ends) return "the show plays until Escape: " + showEndMissText(t);
    if (t.end.pass == 0)
        return "the show plays " + heardTimeText(summary.showFrames) + " of " + songLengthText(summary.song) +
               ", then ends at " + end;
    return "the show plays " + heardTimeText(summary.showFrames) + ", past " + songLengthText(summary.song) +
           ": it ends at " + end + " on the song's " + passName(t.end.pass) + " time through";
}

} // namespace makeshow
