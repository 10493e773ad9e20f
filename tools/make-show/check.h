// make-show --check DIR: reads a show folder as the show would and says what
// the show will do with it.
#pragma once

// Prints a summary of the show in `dir` (its length against its song's,
// what of the song is never heard, the white screen it ends on), then the
// archive's state, the song and the timeline, on standard output. Returns
// the exit status: 0 when the show will run and end by itself, 3 when it
// will run until Escape, 1 when it will only show an "ERROR" box (or the
// report cannot be written), 2 when `dir` is no folder (with one line on
// standard error).
int checkShow(const char* dir);
