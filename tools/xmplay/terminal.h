// The terminal xmplay runs in: keys one at a time without echo while it
// plays, and the terminal's own settings back on every way out (a normal
// end, Ctrl+C, kill, and Ctrl+Z until the job is continued).
#pragma once

#include <string>
#include <vector>

// channel1 .. channel10 (keys 1-9 and 0) follow each other.
enum class Key {
    pause,
    previousOrder,
    nextOrder,
    nextSong,
    quit,
    seekBack,
    seekForward,
    unmuteAll,
    slower, // the tempo factor down and up by 0.05, and back to 1 with the pitch
    faster,
    lower, // the pitch factor down and up by 0.05
    higher,
    resetFactors,
    nextInterpolation,
    channel1,
    channel2,
    channel3,
    channel4,
    channel5,
    channel6,
    channel7,
    channel8,
    channel9,
    channel10
};

// Takes keys from standard input when it is a terminal: no echo, no line
// editing; Ctrl+C and Ctrl+Z still send their signals. False (nothing
// changed) when standard input is no terminal.
bool startKeys();

// Puts the terminal's settings back as startKeys found them. Safe to call
// more than once, and also called at exit.
void stopKeys();

// Waits up to `milliseconds` for keys and returns those that came (none
// when the wait ends, or a signal comes, first). Unknown keys are skipped.
std::vector<Key> waitForKeys(int milliseconds);

// Columns of the terminal on standard output; 80 when it does not say.
int terminalWidth();

// Lines of the terminal on standard output; 24 when it does not say.
int terminalHeight();
