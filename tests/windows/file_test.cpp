// Opening the files a user names on Windows: a file on disk opens for
// reading; anything else is refused at once, with the same reasons as the
// POSIX build gives.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/file.h"

using namespace tundra;

namespace {

class RegularFile : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = ::testing::TempDir() + "tundra-file-test";
        CreateDirectoryA(folder.c_str(), nullptr);
        file = folder + "\\song.xm";
        std::FILE* out = std::fopen(file.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fputs("0123\r\n456789", out);
        std::fclose(out);
    }
    void TearDown() override {
        DeleteFileA(file.c_str());
        RemoveDirectoryA(folder.c_str());
    }
    std::string folder, file;
};

TEST_F(RegularFile, OpensAFileOnDiskInBinaryMode) {
    char reason[64] = "untouched";
    std::FILE* in = openRegularFile(file.c_str(), reason, sizeof reason);
    ASSERT_NE(in, nullptr) << reason;
    EXPECT_STREQ(reason, "");
    char bytes[32] = {};
    EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, in), 12u) << "not binary: CR LF was changed";
    EXPECT_EQ(std::string(bytes, 12), "0123\r\n456789");
    EXPECT_EQ(std::fclose(in), 0);
}

TEST_F(RegularFile, RefusesWhatIsNoFileOnDiskWithAReason) {
    // A pipe with a server but no client yet: opening it would connect, not
    // read a file.
    const char* pipeName = "\\\\.\\pipe\\tundra-file-test";
    const HANDLE pipe = CreateNamedPipeA(pipeName, PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {folder + "\\missing.xm", "no such file or directory"},
        {folder + "\\no-such-folder\\song.xm", "no such file or directory"},
        {folder, "not a regular file"},
        {"NUL", "not a regular file"},
        {pipeName, "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        char reason[64] = "untouched";
        std::FILE* in = openRegularFile(c.path.c_str(), reason, sizeof reason);
        EXPECT_EQ(in, nullptr);
        if (in != nullptr) std::fclose(in);
        EXPECT_STREQ(reason, c.reason);
    }
    CloseHandle(pipe);
}

TEST(RegularFileArguments, NoNameAndAShortReasonBuffer) {
    char reason[8] = "xxxxxxx";
    EXPECT_EQ(openRegularFile(nullptr, reason, sizeof reason), nullptr);
    EXPECT_STREQ(reason, "no file");
    EXPECT_EQ(openRegularFile("Z:\\no\\such\\file.xm", nullptr, 0), nullptr);
}

} // namespace
