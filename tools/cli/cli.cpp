#include "tools/cli/cli.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace cli {

namespace {

volatile std::sig_atomic_t caught = 0;

void noteSignal(int signal) {
    caught = signal;
}

} // namespace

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

int interruption() {
    return caught;
}

void endByInterruption(int signal) {
    std::fflush(nullptr);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    _exit(128 + signal); // only if the signal did not end the process
}

std::string printable(const char* text) {
    std::string out;
    for (const char* c = text; *c != '\0'; ++c)
        out += static_cast<unsigned char>(*c) >= 0x20 && static_cast<unsigned char>(*c) < 0x7F ? *c : '?';
    return out;
}

std::string clockTime(double seconds) {
    if (!(seconds >= 0)) seconds = 0;
    const auto millis = static_cast<int64_t>(seconds * 1000 + 0.5);
    const int64_t hours = millis / 3600000, minutes = millis / 60000 % 60;
    const double rest = static_cast<double>(millis % 60000) / 1000;
    char text[48];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%06.3f", static_cast<long long>(hours),
                      static_cast<long long>(minutes), rest);
    else
        std::snprintf(text, sizeof text, "%lld:%06.3f", static_cast<long long>(minutes), rest);
    return text;
}

} // namespace cli
