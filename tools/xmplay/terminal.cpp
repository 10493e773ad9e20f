#include "tools/xmplay/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace {

termios original; // as the terminal was
termios keyMode;  // while keys are taken
volatile std::sig_atomic_t keysOn = 0;

constexpr unsigned char escape = 27;

// Ctrl+Z: the terminal as it was while the job is stopped, then key mode
// again when it goes on. Only async-signal-safe calls.
void onStop(int) {
    const int saved = errno;
    tcsetattr(STDIN_FILENO, TCSANOW, &original);
    std::signal(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    raise(SIGTSTP); // stops here until continued
    std::signal(SIGTSTP, onStop);
    if (keysOn) tcsetattr(STDIN_FILENO, TCSANOW, &keyMode);
    errno = saved;
}

// Reads what standard input has now, waiting at most `milliseconds` for it.
size_t readSome(unsigned char* into, size_t room, int milliseconds) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, milliseconds) <= 0) return 0;
    const ssize_t got = read(STDIN_FILENO, into, room);
    return got > 0 ? static_cast<size_t>(got) : 0;
}

// The key of an escape sequence from `at` (just past the escape byte):
// ESC [ ... final or ESC O final. Returns the bytes it spans.
size_t readSequence(const unsigned char* bytes, size_t count, std::vector<Key>* keys) {
    if (count == 0 || (bytes[0] != '[' && bytes[0] != 'O')) return 0; // Alt+key: skipped with the escape
    size_t end = 1;
    // Parameters (as in ESC [ 1 ; 5 C) run up to a final byte from @ to ~.
    while (end < count && bytes[0] == '[' && (bytes[end] < 0x40 || bytes[end] > 0x7E))
        ++end;
    if (end >= count) return count;
    if (bytes[end] == 'C') keys->push_back(Key::nextOrder);
    if (bytes[end] == 'D') keys->push_back(Key::previousOrder);
    return end + 1;
}

} // namespace

bool startKeys() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &original) != 0) return false;
    keyMode = original;
    keyMode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    keyMode.c_cc[VMIN] = 1;
    keyMode.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &keyMode) != 0) return false;
    keysOn = 1;
    std::atexit(stopKeys);
    struct sigaction action {};
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTSTP, &action, nullptr);
    return true;
}

void stopKeys() {
    if (!keysOn) return;
    keysOn = 0;
    std::signal(SIGTSTP, SIG_DFL);
    tcsetattr(STDIN_FILENO, TCSANOW, &original);
}

std::vector<Key> waitForKeys(int milliseconds) {
    std::vector<Key> keys;
    unsigned char bytes[64];
    size_t count = readSome(bytes, sizeof bytes, milliseconds);
    for (size_t i = 0; i < count;) {
        const unsigned char c = bytes[i++];
        if (c == escape) {
            // Escape alone is a key; the start of a sequence comes with
            // the rest of it, or very soon after.
            if (i == count) count += readSome(bytes + count, sizeof bytes - count, 50);
            if (i == count)
                keys.push_back(Key::quit);
            else
                i += readSequence(bytes + i, count - i, &keys);
        } else if (c == ' ') {
            keys.push_back(Key::pause);
        } else if (c == 'n' || c == 'N') {
            keys.push_back(Key::nextSong);
        } else if (c == 'q' || c == 'Q') {
            keys.push_back(Key::quit);
        } else if (c >= '0' && c <= '9') {
            keys.push_back(static_cast<Key>(static_cast<int>(Key::channel1) + (c == '0' ? 9 : c - '1')));
        } else if (c == 'u' || c == 'U') {
            keys.push_back(Key::unmuteAll);
        } else if (c == 'i' || c == 'I') {
            keys.push_back(Key::nextInterpolation);
        } else if (c == '[' || c == ']') {
            keys.push_back(c == '[' ? Key::seekBack : Key::seekForward);
        } else if (c == '-' || c == '+' || c == '=') {
            keys.push_back(c == '-' ? Key::slower : Key::faster);
        } else if (c == ',' || c == '<' || c == '.' || c == '>') {
            keys.push_back(c == ',' || c == '<' ? Key::lower : Key::higher);
        } else if (c == 'r' || c == 'R') {
            keys.push_back(Key::resetFactors);
        }
    }
    return keys;
}

int terminalWidth() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

int terminalHeight() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) return size.ws_row;
    return 24;
}
