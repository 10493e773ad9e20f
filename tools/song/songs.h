// The songs make-song writes.
#pragma once

#include "tools/xmwriter/xmwriter.h"

// The show's own song: about a minute in A minor at 125 BPM, eight order
// positions whose beats carry the slide schedule's points, ending its last
// pattern at order position 7, row 63.
xm::Module demoSong();

// A short song for the show's end-to-end test: it runs through order
// positions 0..7 in about twelve seconds and holds a few schedule points,
// and the end point, for over a second each with pattern delays.
xm::Module fixtureSong();
