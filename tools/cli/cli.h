// What the command-line tools share: ending cleanly on Ctrl+C and kill,
// text from songs made safe for a terminal, and times as people read them.
// The files they write for their users are output_file.h's.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace cli {

// From now on SIGINT, SIGTERM and SIGHUP only note that they came (see
// interruption), so the program can tidy up first; calls that wait (poll,
// write) return early with EINTR when one comes. Those already ignored
// stay ignored.
void catchInterrupts();

// From now on an interrupt ends the program at once, with `line` and a
// line end on standard error, by its signal, unless an InterruptHold
// holds it: for a program that, most of the time, has nothing on disk to
// tidy up (decoding, computing) and takes long at it.
void endInterruptsAtOnce(const std::string& line);

// While one exists, an interrupt is only noted (interruption()), so that
// the program can tidy up what it has on disk and be done in a moment.
// When the last one goes and an interrupt came meanwhile, the program
// ends as endInterruptsAtOnce says (if it does; else the caller sees the
// interruption as before).
class InterruptHold {
  public:
    InterruptHold();
    ~InterruptHold();
    InterruptHold(const InterruptHold&) = delete;
    InterruptHold& operator=(const InterruptHold&) = delete;
};

// Makes a write to a closed pipe or past the file size limit fail with an
// error, instead of ending the process, so that the failure can be handled.
void reportWriteFailures();

// Whether `stream` is a terminal.
bool isTerminal(std::FILE* stream);

// The interrupting signal that came, or 0.
int interruption();

// Ends the process by `signal` as if it had never been caught, so that a
// shell sees it die of the signal (and a loop over it stops on Ctrl+C).
[[noreturn]] void endByInterruption(int signal);

// `text` with every byte that is not printable ASCII (controls, escapes,
// bytes of other character sets) replaced by '?'. Song titles and file
// names come from anywhere; a terminal must not take them as commands.
std::string printable(const char* text);

// The same for text meant to be read as UTF-8 (a picture's title, a
// file's name): its characters kept, as UTF-8; controls (C0, DEL, C1),
// the marks that turn a line's direction, and bytes that are no UTF-8
// replaced by '?'.
std::string printableText(const char* text);

// The character that starts at `*at` (before `end`), stepping `*at` past
// it: its code point, or -1 for a byte that starts no well-formed UTF-8
// character (that byte alone is stepped over).
int32_t nextUtf8Character(const char** at, const char* end);

// Prints "PROGRAM VERSION" and, on a line of its own, the mixer kernel this
// CPU runs (or the one TUNDRA_MIXER_KERNEL names), and on a third which
// interpolations that kernel runs and which fall back to the portable
// loops, for --version.
void printVersion(const char* program);

// The TUNDRA_INTERPOLATION_* value of a mode's name (nearest, linear, cubic,
// sinc); false, leaving `mode` as it was, for any other text.
bool parseInterpolation(const char* text, int32_t* mode);

// "1:05" or "1:02:03": whole minutes and seconds, as a clock shows them.
std::string clockTime(double seconds);

} // namespace cli
