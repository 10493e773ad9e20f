#include "tools/cli/cli.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif
#if defined(__EMSCRIPTEN__)
#include <emscripten.h>

// Under node the C library takes every standard stream for a terminal;
// node itself knows.
EM_JS(int, nodeIsTerminal, (int fd), { return require("tty").isatty(fd) ? 1 : 0; });
#endif

namespace cli {

namespace {

// Shared with the handler, which on Windows runs on a thread of its own.
std::atomic<int> caught{0};
std::atomic<bool> endAtOnce{false};
std::atomic<int> holds{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler needs atomics without locks");
// Written before endAtOnce is set, read only after.
char endLine[512];
size_t endLineBytes = 0;

// Only what a signal handler may call.
[[noreturn]] void endNow(int signal) {
#if defined(_WIN32)
    _write(2, endLine, static_cast<unsigned>(endLineBytes));
#else
    (void)!write(STDERR_FILENO, endLine, endLineBytes);
#endif
    std::signal(signal, SIG_DFL);
#if !defined(_WIN32)
    // Blocked while its handler runs: let it through now.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
#endif
    std::raise(signal);
    std::_Exit(128 + signal); // only if the signal did not end the process
}

void noteSignal(int signal) {
    caught = signal;
    if (endAtOnce && holds == 0) endNow(signal);
#if defined(_WIN32)
    // The C library puts the handler back to the default before it calls it.
    std::signal(signal, noteSignal);
#endif
}

} // namespace

#if defined(_WIN32)

// Windows has Ctrl+C (SIGINT), Ctrl+Break (SIGBREAK) and SIGTERM, and no
// way to ask whether one is ignored.
void catchInterrupts() {
    for (int signal : {SIGINT, SIGTERM, SIGBREAK})
        std::signal(signal, noteSignal);
}

#else

void catchInterrupts() {
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocked call returns at once
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // One that the caller ignores (nohup, a shell's background job) stays ignored.
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
}

#endif

void endInterruptsAtOnce(const std::string& line) {
    // The handler reads the line only while endAtOnce is set.
    endAtOnce = false;
    endLineBytes = std::min(line.size(), sizeof endLine - 1);
    std::memcpy(endLine, line.data(), endLineBytes);
    endLine[endLineBytes++] = '\n';
    endAtOnce = true;
    if (caught != 0 && holds == 0) endNow(caught);
}

InterruptHold::InterruptHold() {
    ++holds;
}

InterruptHold::~InterruptHold() {
    if (--holds == 0 && endAtOnce && caught != 0) {
        std::fflush(nullptr);
        endNow(caught);
    }
}

void reportWriteFailures() {
#if !defined(_WIN32)
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

bool isTerminal(std::FILE* stream) {
#if defined(_WIN32)
    return _isatty(_fileno(stream)) != 0;
#elif defined(__EMSCRIPTEN__)
    return nodeIsTerminal(fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

int interruption() {
    return caught;
}

void endByInterruption(int signal) {
    std::fflush(nullptr);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    std::_Exit(128 + signal); // only if the signal did not end the process
}

std::string printable(const char* text) {
    std::string out;
    for (const char* c = text; *c != '\0'; ++c)
        out += static_cast<unsigned char>(*c) >= 0x20 && static_cast<unsigned char>(*c) < 0x7F ? *c : '?';
    return out;
}

int32_t nextUtf8Character(const char** at, const char* end) {
    const auto* p = reinterpret_cast<const unsigned char*>(*at);
    const auto* stop = reinterpret_cast<const unsigned char*>(end);
    *at += 1;
    if (p[0] < 0x80) return p[0];
    // The sequence's length and the least code point it may stand for
    // (shorter forms of a character, surrogates and values past U+10FFFF
    // are not UTF-8).
    const int length = p[0] >= 0xC2 && p[0] <= 0xDF   ? 2
                       : p[0] >= 0xE0 && p[0] <= 0xEF ? 3
                       : p[0] >= 0xF0 && p[0] <= 0xF4 ? 4
                                                      : 0;
    if (length == 0 || stop - p < length) return -1;
    int32_t code = p[0] & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return -1;
        code = code << 6 | (p[i] & 0x3F);
    }
    const int32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return -1;
    *at += length - 1;
    return code;
}

std::string printableText(const char* text) {
    std::string out;
    const char* end = text + std::strlen(text);
    for (const char* at = text; at < end;) {
        const char* start = at;
        const int32_t c = nextUtf8Character(&at, end);
        const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
        // Marks that reorder what follows them could make a name read as another.
        const bool turns = c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
                           (c >= 0x2066 && c <= 0x2069);
        if (control || turns)
            out += '?';
        else
            out.append(start, at);
    }
    return out;
}

std::string clockTime(double seconds) {
    const auto whole = static_cast<long long>(seconds > 0 ? seconds : 0);
    char text[48];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

} // namespace cli
