// make-show --check DIR: reads a show folder as the show would and says what
// the show will do with it.
#pragma once

// Prints the archive's state, the song and the timeline of the show in `dir`
// on standard output. Returns the exit status: 0 when the show will run, 1
// when it will only show an "ERROR" box (or the report cannot be written), 2
// when `dir` is no folder (with one line on standard error).
int checkShow(const char* dir);
