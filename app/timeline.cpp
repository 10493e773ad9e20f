/*
 * Plays a song into memory to find out when each picture appears and where the show ends, then
 * puts times and reasons into words. The scan feeds each block's position to the schedule and
 * compares it with the block before, noting how the first pass leaves or skips order 7. When that
 * pass does not reach the end point, those notes and the song's shape decide the reason stored in
 * the timeline. The lookup and text functions work from the finished timeline or a frame number
 * alone.
 */
#include "app/timeline.h"

#include <cinttypes>
#include <cstdio>

#include "app/schedule.h"
#include "player/replay/effects.h"

namespace {

constexpr int32_t endOrder = scheduleEndOrder;
constexpr int32_t endRow = scheduleEndRow;

// What the scan notes of the first pass, for saying why it misses the end.
struct FirstPass {
    bool orderSevenHeard = false;
    bool skipSeen = false; // from below order 7 to beyond it, or to the song's end
    HeardPosition skipFrom{}, skipTo{};
    bool exitSeen = false; // order 7 left for the first time
    HeardPosition exitFrom{}, exitTo{};
};

// Keeps just the first exit from order 7 and the first step over it, and ignores steps that start
// in later passes. Going from order 5 to 9 is a skip, as is passing the song's end from order 5;
// going back from 5 to 2 within the pass is neither.
void noteStep(FirstPass& first, const HeardPosition& from, const HeardPosition& to) {
    if (from.pass != 0) return;
    const bool leavesPass = to.pass != from.pass;
    if (!first.exitSeen && from.order == endOrder && (to.order != endOrder || leavesPass)) {
        first.exitSeen = true;
        first.exitFrom = from;
        first.exitTo = to;
    }
    if (!first.skipSeen && from.order < endOrder && (to.order > endOrder || leavesPass)) {
        first.skipSeen = true;
        first.skipFrom = from;
        first.skipTo = to;
    }
}

void explainMiss(const Song* song, const FirstPass& first, ShowTimeline& timeline) {
    // The song's shape is tested before the heard steps: with 7 positions (0 to 6) or a 63-row
    // pattern (0 to 62) the end point does not exist, whatever route the song takes.
    if (timeline.orders <= endOrder) {
        timeline.firstPassMiss = ShowEndMiss::tooFewOrders;
    } else if (timeline.orderSevenRows <= endRow) {
        timeline.firstPassMiss = ShowEndMiss::shortPattern;
    } else if (first.orderSevenHeard && first.exitSeen) {
        timeline.firstPassMiss = ShowEndMiss::rowNotHeard;
        timeline.missFrom = first.exitFrom;
        timeline.missTo = first.exitTo;
        TundraPatternCell cell;
        // Starts at the last row reported before the exit, since the jump may lie on a later row
        // that no block reported. The break below leaves only the channel loop; the test of
        // orderSevenJumpRow is what stops the row loop, so the first match is kept.
        for (int32_t row = first.exitFrom.row; row < endRow && timeline.orderSevenJumpRow < 0; ++row) {
            for (int32_t channel = 0; tundraGetPatternCell(song, endOrder, row, channel, &cell); ++channel) {
                if (cell.effect == static_cast<uint8_t>(tundra::Effect::positionJump) ||
                    cell.effect == static_cast<uint8_t>(tundra::Effect::patternBreak)) {
                    timeline.orderSevenJumpRow = row;
                    break;
                }
            }
        }
    } else if (!first.orderSevenHeard && first.skipSeen) {
        timeline.firstPassMiss = ShowEndMiss::orderSkipped;
        timeline.missFrom = first.skipFrom;
        timeline.missTo = first.skipTo;
    } else {
        timeline.firstPassMiss = ShowEndMiss::noSongEnd;
    }
}

std::string positionText(const HeardPosition& at) {
    return "order " + std::to_string(at.order) + " row " + std::to_string(at.row);
}

const std::string endOrderText = "order position " + std::to_string(endOrder);
const std::string endRowText = "row " + std::to_string(endRow);

} // namespace

bool computeShowTimeline(const Song* song, ShowTimeline& timeline, const TimelineScan& scan) {
    timeline = ShowTimeline{};
    TundraSongInfo info;
    if (!tundraGetSongInfo(song, &info)) return false;
    timeline.orders = info.orders;
    // With too few positions the pattern stays -1 and its row count 0.
    if (info.orders > endOrder)
        tundraGetOrderPattern(song, endOrder, &timeline.orderSevenPattern, &timeline.orderSevenRows);

    TundraPlayer* player = tundraCreate(TUNDRA_DEFAULT_RATE);
    if (player == nullptr) return false;
    // As the show does: its end is found where row 63 begins, however
    // briefly it plays.
    tundraWatchRow(player, endOrder, endRow);
    if (!tundraStart(player, song)) {
        tundraDestroy(player);
        return false;
    }
    // Whole blocks, so that each position read is that of one block, the
    // entry songGetOrder and songGetRow read while the block is heard.
    std::vector<int16_t> pcm(2 * SONG_BLOCK_FRAMES);
    FirstPass first;
    HeardPosition previous{};
    int32_t picture = showStartPicture;
    for (int64_t frame = 0; frame < scan.maxFrames; frame += SONG_BLOCK_FRAMES) {
        TundraPosition position;
        if (tundraRender(player, pcm.data(), SONG_BLOCK_FRAMES) != SONG_BLOCK_FRAMES ||
            !tundraGetPosition(player, &position))
            break;
        // The position is read after the block is rendered but filed under the block's first
        // frame.
        const HeardPosition heard{frame, position.order, position.row, position.endsPassed};
        // Tested before anything is recorded, so the block that goes over the limit adds no switch
        // and no scanned frames. With 3 passes, passes 0, 1 and 2 are looked at and the first
        // block of pass 3 stops the scan.
        if (heard.pass >= scan.passes) {
            timeline.scannedPasses = heard.pass;
            break;
        }
        const int32_t next = schedulePicture(heard.order, heard.row, picture);
        // The first block is recorded even if it keeps the starting picture, so a scan that got
        // that far has a switch at frame 0.
        if (frame == 0 || next != picture) timeline.switches.push_back(PictureSwitch{heard, next});
        picture = next;
        if (frame > 0) noteStep(first, previous, heard);
        if (frame > 0 && heard.pass != previous.pass) timeline.passStarts.push_back(heard);
        if (heard.pass == 0 && heard.order == endOrder) first.orderSevenHeard = true;
        timeline.scannedFrames = frame + SONG_BLOCK_FRAMES;
        timeline.scannedPasses = heard.pass;
        // Comes after the picture and frame count are noted, because the block that ends the show
        // still has its picture drawn.
        if (tundraWatchedRowHeard(player)) {
            timeline.ends = true;
            timeline.end = heard;
            // A block that also passed the song's end heard row 63 as the
            // last row before it.
            if (frame > 0 && heard.pass != previous.pass) timeline.end.pass = previous.pass;
            break;
        }
        previous = heard;
    }
    tundraDestroy(player);
    // An end found in a later pass still needs a reason why the first one missed it. The song is
    // read here, not the destroyed player.
    if (!timeline.ends || timeline.end.pass > 0) explainMiss(song, first, timeline);
    return true;
}

int32_t timelinePictureAt(const ShowTimeline& timeline, int64_t frame) {
    if (timeline.switches.empty()) return showStartPicture;
    int32_t picture = timeline.switches.front().picture;
    for (const PictureSwitch& change : timeline.switches) {
        // Switches are stored in rising frame order, so the first later one ends the search. A
        // switch exactly at the frame asked for already counts.
        if (change.at.frame > frame) break;
        picture = change.picture;
    }
    return picture;
}

int64_t heardMilliseconds(int64_t frame) {
    // Adding half the rate before dividing turns truncation into rounding to the nearest for
    // frames from 0 up.
    return (frame * 1000 + TUNDRA_DEFAULT_RATE / 2) / TUNDRA_DEFAULT_RATE;
}

std::string heardTimeText(int64_t frame) {
    const int64_t ms = heardMilliseconds(frame);
    char text[32];
    // 61234 ms becomes 1:01.234. Minutes are not carried into hours, so four hours read
    // 240:00.000.
    std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64 ".%03" PRId64, ms / 60000, ms / 1000 % 60,
                  ms % 1000);
    return text;
}

std::string showEndMissText(const ShowTimeline& t) {
    // Built for every reason, but used just by the two that set missFrom and missTo.
    const std::string step =
        "the song goes from " + positionText(t.missFrom) + " to " + positionText(t.missTo) +
        (t.missTo.pass != t.missFrom.pass ? " (the song's end: it plays on from there)" : "");
    switch (t.firstPassMiss) {
    case ShowEndMiss::none: return "";
    case ShowEndMiss::tooFewOrders:
        // Positions count from 0, as everywhere else they are named.
        return endOrderText + " is never played: the song has only " + std::to_string(t.orders) +
               (t.orders == 1 ? " position, 0" : " positions, 0 to " + std::to_string(t.orders - 1));
    case ShowEndMiss::shortPattern:
        return endRowText + " of " + endOrderText + " is never played: its pattern, " +
               std::to_string(t.orderSevenPattern) + ", has only " + std::to_string(t.orderSevenRows) +
               (t.orderSevenRows == 1 ? " row, 0" : " rows, 0 to " + std::to_string(t.orderSevenRows - 1));
    case ShowEndMiss::orderSkipped: return endOrderText + " is never heard: " + step;
    case ShowEndMiss::rowNotHeard:
        if (t.orderSevenJumpRow >= 0)
            return endOrderText + " is left before " + endRowText +
                   ", by the jump or pattern break at its row " + std::to_string(t.orderSevenJumpRow) + ": " +
                   step;
        return endRowText + " of " + endOrderText + " is never played: " + step;
    case ShowEndMiss::noSongEnd: break;
    }
    return "neither " + endOrderText + " " + endRowText + " nor the song's end comes within the first " +
           heardTimeText(t.scannedFrames) + " of the song";
}
