// Titles as people write them: printed as UTF-8 with what could steer a
// terminal replaced, and drawn in the preview by a font that covers
// Latin-1 and the common punctuation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/cli/cli.h"
#include "tools/make-show/font.h"

namespace {

TEST(PrintableText, KeepsUtf8AndReplacesWhatCouldSteerATerminal) {
    const struct {
        const char* text;
        const char* printed;
    } cases[] = {
        {"fj\xc3\xb6rd \xe2\x98\x83.jpg", "fj\xc3\xb6rd \xe2\x98\x83.jpg"},
        {"a\x1b[2Jb", "a?[2Jb"},        // an escape
        {"tab\there\x7f", "tab?here?"}, // controls and DEL
        {"\xc2\x9b"
         "31m",
         "?31m"},                          // a C1 control, as UTF-8
        {"abc\xe2\x80\xaexyz", "abc?xyz"}, // a right-to-left override
        {"\xc3(", "?("},                   // a lead byte without its follower
        {"\xc0\xaf", "??"},                // an overlong '/'
        {"\xed\xa0\x80", "???"},           // a surrogate
        {"\xf4\x90\x80\x80", "????"},      // past U+10FFFF
        {"\xe2\x98", "??"},                // cut short at the end
    };
    for (const auto& c : cases)
        EXPECT_EQ(cli::printableText(c.text), c.printed) << c.text;
}

// The pixels `text` draws in a cell row of its own.
std::vector<uint8_t> drawn(const std::string& text, int maxX = 600) {
    const int width = 600, height = makeshow::glyphCellHeight;
    std::vector<uint8_t> rgb(size_t(width) * height * 3, 0);
    const uint8_t ink[3] = {255, 255, 255};
    makeshow::drawText(rgb, width, height, 0, 0, maxX, text, ink);
    return rgb;
}

// One character as UTF-8.
std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | c >> 6);
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | c >> 12);
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}

TEST(PreviewFont, DrawsEveryPrintableCharacterOfLatin1AndTheCommonPunctuation) {
    std::vector<char32_t> wanted;
    for (char32_t c = 0x21; c < 0x7F; ++c)
        wanted.push_back(c);
    for (char32_t c = 0xA1; c <= 0xFF; ++c)
        if (c != 0xAD) wanted.push_back(c); // the soft hyphen is drawn as a hyphen
    for (char32_t c : {U'‘', U'’', U'‚', U'“', U'”', U'„', U'–', U'—', U'…', U'•',
                       U'‹', U'›', U'€', U'Œ', U'œ', U'Š', U'š', U'Ž', U'ž', U'Ÿ'})
        wanted.push_back(c);
    const std::vector<uint8_t> unknown = drawn("?"), blank = drawn(" ");
    std::vector<std::vector<uint8_t>> seen;
    for (char32_t c : wanted) {
        const std::vector<uint8_t> pixels = drawn(utf8(c));
        if (c != U'?') {
            EXPECT_NE(pixels, unknown) << "U+" << std::hex << uint32_t(c) << " is drawn as '?'";
        }
        EXPECT_NE(pixels, blank) << "U+" << std::hex << uint32_t(c) << " draws nothing";
        // Every one is told from every other.
        for (size_t i = 0; i < seen.size(); ++i)
            EXPECT_NE(pixels, seen[i])
                << "U+" << std::hex << uint32_t(c) << " looks like U+" << uint32_t(wanted[i]);
        seen.push_back(pixels);
    }
}

TEST(PreviewFont, OtherCharactersAndBrokenUtf8AreDrawnAsQuestionMarks) {
    EXPECT_EQ(drawn("\xe2\x98\x83"), drawn("?")); // a snowman
    EXPECT_EQ(drawn("\xc3(x"), drawn("?(x"));     // a lead byte without its follower
    EXPECT_EQ(drawn("\xff\xfe"), drawn("??"));
}

TEST(PreviewFont, StopsBeforeTheFirstCharacterThatCrossesTheEdge) {
    // Three characters of 5 pixels at 6 apart: the third ends at 17.
    EXPECT_EQ(drawn("abcd", 17), drawn("abc"));
    EXPECT_EQ(drawn("abcd", 16), drawn("ab"));
    EXPECT_EQ(drawn("\xc3\xa9\xc3\xa9\xc3\xa9", 11), drawn("\xc3\xa9\xc3\xa9"));
}

} // namespace
