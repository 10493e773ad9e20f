// The Windows console xmplay runs in: key events read one by one, without
// echo or line editing, and the console's escape sequences on for the status
// line; the console's own modes back on every way out.
#include <windows.h>

#include <cstdlib>

#include "tools/xmplay/terminal.h"

namespace {

HANDLE input = INVALID_HANDLE_VALUE;
DWORD originalInput = 0;
HANDLE output = INVALID_HANDLE_VALUE;
DWORD originalOutput = 0;
bool outputChanged = false;
bool keysOn = false;

#if !defined(ENABLE_VIRTUAL_TERMINAL_PROCESSING)
constexpr DWORD ENABLE_VIRTUAL_TERMINAL_PROCESSING = 0x0004;
#endif

Key keyOf(const KEY_EVENT_RECORD& key, bool* known) {
    *known = true;
    const WORD code = key.wVirtualKeyCode;
    if (code >= '0' && code <= '9')
        return static_cast<Key>(static_cast<int>(Key::channel1) + (code == '0' ? 9 : code - '1'));
    // The typed character, where the layout puts the key: < and > are
    // shifted , and . on some layouts and keys of their own on others.
    switch (key.uChar.UnicodeChar) {
    case L'[': return Key::seekBack;
    case L']': return Key::seekForward;
    case L'-': return Key::slower;
    case L'+':
    case L'=': return Key::faster;
    case L',':
    case L'<': return Key::lower;
    case L'.':
    case L'>': return Key::higher;
    default: break;
    }
    switch (code) {
    case VK_SPACE: return Key::pause;
    case VK_LEFT: return Key::previousOrder;
    case VK_RIGHT: return Key::nextOrder;
    case 'N': return Key::nextSong;
    case 'I': return Key::nextInterpolation;
    case 'Q':
    case VK_ESCAPE: return Key::quit;
    case 'U': return Key::unmuteAll;
    case 'R': return Key::resetFactors;
    default: *known = false; return Key::quit;
    }
}

} // namespace

bool startKeys() {
    input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == INVALID_HANDLE_VALUE || input == nullptr || !GetConsoleMode(input, &originalInput))
        return false;
    // Ctrl+C stays a signal (processed input); no line editing, no echo.
    const DWORD keyMode = (originalInput | ENABLE_PROCESSED_INPUT) & ~(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT);
    if (!SetConsoleMode(input, keyMode)) return false;
    keysOn = true;
    output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (GetConsoleMode(output, &originalOutput) &&
        SetConsoleMode(output, originalOutput | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
        outputChanged = true;
    std::atexit(stopKeys);
    return true;
}

void stopKeys() {
    if (!keysOn) return;
    keysOn = false;
    SetConsoleMode(input, originalInput);
    if (outputChanged) SetConsoleMode(output, originalOutput);
    outputChanged = false;
}

std::vector<Key> waitForKeys(int milliseconds) {
    std::vector<Key> keys;
    if (WaitForSingleObject(input, static_cast<DWORD>(milliseconds)) != WAIT_OBJECT_0) return keys;
    DWORD waiting = 0;
    while (GetNumberOfConsoleInputEvents(input, &waiting) && waiting > 0) {
        INPUT_RECORD records[32];
        DWORD got = 0;
        if (!ReadConsoleInputW(input, records, 32, &got) || got == 0) break;
        for (DWORD i = 0; i < got; ++i) {
            if (records[i].EventType != KEY_EVENT || !records[i].Event.KeyEvent.bKeyDown) continue;
            bool known = false;
            const Key key = keyOf(records[i].Event.KeyEvent, &known);
            for (WORD n = 0; known && n < records[i].Event.KeyEvent.wRepeatCount; ++n)
                keys.push_back(key);
        }
    }
    return keys;
}

int terminalWidth() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return info.srWindow.Right - info.srWindow.Left + 1;
    return 80;
}

int terminalHeight() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return info.srWindow.Bottom - info.srWindow.Top + 1;
    return 24;
}
