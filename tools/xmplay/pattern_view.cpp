#include "tools/xmplay/pattern_view.h"

#include <cstdio>

namespace {

constexpr int rowColumns = 5;   // "> 12 ": the mark and the row number
constexpr int cellColumns = 14; // "|" and a cell

// Each part as text into `out` (room for 4 bytes); dots where the cell
// has nothing. (snprintf rather than string sums, which GCC 12 warns of
// wrongly.)
void noteText(uint8_t note, char* out) {
    static const char* const names[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                          "F#", "G-", "G#", "A-", "A#", "B-"};
    if (note == 0 || note > 97)
        std::snprintf(out, 4, "...");
    else if (note == 97)
        std::snprintf(out, 4, "===");
    else
        std::snprintf(out, 4, "%s%d", names[(note - 1) % 12], (note - 1) / 12);
}

// The volume column as trackers write it: a volume 00..40 (hex), or a
// command letter and its nibble.
void volumeText(uint8_t volume, char* out) {
    static const char commands[] = "-+DUSVPLRM"; // 6x .. Fx
    if (volume >= 0x10 && volume <= 0x50)
        std::snprintf(out, 4, "%02X", volume - 0x10);
    else if (volume >= 0x60)
        std::snprintf(out, 4, "%c%X", commands[(volume >> 4) - 6], volume & 15);
    else
        std::snprintf(out, 4, "..");
}

void effectText(uint8_t effect, uint8_t parameter, char* out) {
    const char name = effect < 10 ? static_cast<char>('0' + effect) : static_cast<char>('A' + effect - 10);
    if (effect == 0 && parameter == 0)
        std::snprintf(out, 4, "...");
    else
        std::snprintf(out, 4, "%c%02X", name, parameter);
}

} // namespace

std::string cellText(const TundraPatternCell& cell) {
    char note[4], instrument[4], volume[4], effect[4], text[16];
    noteText(cell.note, note);
    if (cell.instrument == 0)
        std::snprintf(instrument, sizeof instrument, "..");
    else
        std::snprintf(instrument, sizeof instrument, "%02X", cell.instrument);
    volumeText(cell.volume, volume);
    effectText(cell.effect, cell.parameter, effect);
    std::snprintf(text, sizeof text, "%s %s %s %s", note, instrument, volume, effect);
    return text;
}

std::vector<std::string> patternLines(const Song* song, int32_t order, int32_t row, uint32_t muted, int width,
                                      int rows) {
    TundraSongInfo info{};
    int32_t rowCount = 0;
    if (!tundraGetSongInfo(song, &info) || !tundraGetOrderPattern(song, order, nullptr, &rowCount)) return {};
    // The line stays a column short of the width, so that it never wraps.
    int channels = (width - 1 - rowColumns - 1) / cellColumns;
    if (channels > info.channels) channels = info.channels;
    if (channels < 1 || rows < 3) return {};
    std::vector<std::string> lines;
    std::string header(rowColumns, ' ');
    for (int c = 0; c < channels; ++c) {
        char name[cellColumns + 1];
        std::snprintf(name, sizeof name, "|%-13s",
                      (std::to_string(c + 1).append((muted >> c) & 1u ? " muted" : "")).c_str());
        header += name;
    }
    lines.push_back(header + "|");
    for (int i = 0; i < rows; ++i) {
        const int32_t r = row - rows / 2 + i;
        if (r < 0 || r >= rowCount) {
            lines.emplace_back();
            continue;
        }
        char number[16];
        std::snprintf(number, sizeof number, "%c%3d ", r == row ? '>' : ' ', r);
        std::string line = number;
        for (int c = 0; c < channels; ++c) {
            TundraPatternCell cell{};
            tundraGetPatternCell(song, order, r, c, &cell);
            line.append("|").append(cellText(cell));
        }
        lines.push_back(line + "|");
    }
    return lines;
}
