// The tools' output files on a POSIX system: what takes the name (a file,
// a link, a folder, a pipe in the way), nothing named while a file is being
// written, and a set of files replaced as a whole or not at all.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/cli/output_file.h"

namespace fs = std::filesystem;

namespace {

// Runs the output-file functions against real files in a new folder under /tmp and judges them by
// what the folder holds afterwards. A test puts something at the target name, opens an OutputFile
// on it, writes, then finishes or abandons it, and compares the folder's names and file contents
// with what it expects. The helpers all work relative to folder_, which SetUp fills and TearDown
// removes, so SetUp has to come first.
class OutputFiles : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/output-file-test.XXXXXX";
        // mkdtemp writes the folder's real name over the X's, so the pattern must be a writable
        // array, and folder_ can be taken from it only afterwards.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // With the error code passed in, a removal that fails is ignored instead of throwing out
        // of the fixture.
        fs::remove_all(folder_, ignored);
    }

    std::string at(const std::string& name) const { return folder_ + "/" + name; }

    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next step looks at it. An existing file is emptied first.
    void put(const std::string& name, const std::string& text) const { std::ofstream(at(name)) << text; }

    // A file that cannot be opened reads as "", the same as an empty one; comparing with a text
    // that isn't empty therefore also shows that the file is there.
    std::string read(const std::string& name) const {
        std::ifstream in(at(name));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Every name in the folder.
    std::set<std::string> names() const {
        std::set<std::string> found;
        // Hidden names are listed too, so a temporary file left beside its target shows up as an
        // extra name. Folders are not entered, and a link counts under its own name.
        for (const auto& entry : fs::directory_iterator(folder_))
            found.insert(entry.path().filename().string());
        return found;
    }

    std::string folder_;
};

bool writeAll(OutputFile& out, const std::string& text, std::string* error) {
    return writeOutput(out, text.data(), text.size(), error);
}

TEST_F(OutputFiles, WhatIsInTheWay) {
    enum class Setup { nothing, file, linkToFile, linkToNothing, linkToFolder, folder, fifo };
    struct Case {
        const char* what;
        Setup setup;
        OutputRule rule;
        bool opens;
        const char* refusal; // when it does not
        bool replaced;       // out.txt is then a file holding the new text
    } cases[] = {
        {"nothing", Setup::nothing, OutputRule::devicesInPlace, true, "", true},
        {"a file", Setup::file, OutputRule::filesOnly, true, "", true},
        {"a link to a file", Setup::linkToFile, OutputRule::devicesInPlace, true, "", true},
        {"a link to a file, files only", Setup::linkToFile, OutputRule::filesOnly, true, "", true},
        {"a link to nothing", Setup::linkToNothing, OutputRule::devicesInPlace, true, "", true},
        {"a link to a folder", Setup::linkToFolder, OutputRule::devicesInPlace, false, "it is a folder",
         false},
        {"a link to a folder, files only", Setup::linkToFolder, OutputRule::filesOnly, true, "", true},
        {"a folder", Setup::folder, OutputRule::filesOnly, false, "it is a folder", false},
        {"a pipe, files only", Setup::fifo, OutputRule::filesOnly, false, "not a regular file", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The framework calls this pair once per test, not once per case, so the loop calls it to
        // give each case an empty folder. The framework's own TearDown then removes the last one.
        TearDown();
        SetUp();
        put("target.txt", "old");
        switch (c.setup) {
        case Setup::nothing: break;
        case Setup::file: put("out.txt", "old out"); break;
        // The link's target is relative, so it is resolved from the folder that holds the link,
        // not from the working directory.
        case Setup::linkToFile: fs::create_symlink("target.txt", at("out.txt")); break;
        case Setup::linkToNothing: fs::create_symlink("missing.txt", at("out.txt")); break;
        case Setup::linkToFolder:
            fs::create_directory(at("dir"));
            fs::create_symlink("dir", at("out.txt"));
            break;
        case Setup::folder: fs::create_directory(at("out.txt")); break;
        case Setup::fifo: ASSERT_EQ(mkfifo(at("out.txt").c_str(), 0600), 0); break;
        }
        // Taken before the open, so that a refused open can be shown to leave no new name behind.
        const std::set<std::string> before = names();
        OutputFile out;
        std::string error;
        const bool opened = openOutput(at("out.txt").c_str(), &out, &error, c.rule);
        ASSERT_EQ(opened, c.opens) << error;
        if (!opened) {
            EXPECT_EQ(error, c.refusal);
            EXPECT_EQ(names(), before);
            continue;
        }
        ASSERT_TRUE(writeAll(out, "new", &error)) << error;
        ASSERT_TRUE(finishOutput(out, &error)) << error;
        std::set<std::string> expected = before;
        // This adds a name only when nothing was in the way: {target.txt} becomes {out.txt,
        // target.txt}. In the other cases out.txt is already in the set, which stays as it is.
        expected.insert("out.txt");
        EXPECT_EQ(names(), expected);
        // read() follows links, so the text alone would not tell a new file from a link to one;
        // this looks at the name itself.
        EXPECT_FALSE(fs::is_symlink(at("out.txt")));
        EXPECT_EQ(read("out.txt"), "new");
        EXPECT_EQ(read("target.txt"), "old") << "written through a link";
        // Writing through the dangling link would have created this file.
        EXPECT_FALSE(fs::exists(at("missing.txt")));
        if (c.setup == Setup::linkToFolder) {
            EXPECT_TRUE(fs::is_empty(at("dir")));
        }
    }
}

TEST_F(OutputFiles, ARegularFileKeepsItsPermissions) {
    put("out.txt", "old");
    // The mode given at creation is subject to the umask; chmod sets exactly 0640.
    ASSERT_EQ(chmod(at("out.txt").c_str(), 0640), 0);
    std::string error;
    ASSERT_TRUE(writeOutputFile(at("out.txt").c_str(), "new", 3, &error)) << error;
    struct stat info;
    ASSERT_EQ(stat(at("out.txt").c_str(), &info), 0);
    // The mask drops the file type bits, which st_mode holds as well.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// On Linux the file being written has no name; elsewhere it has a hidden
// one beside its target. Given up, nothing of it is left either way.
TEST_F(OutputFiles, WhileWrittenTheOldFileStaysAndGivenUpNothingIsLeft) {
    put("out.txt", "old");
    OutputFile out;
    std::string error;
    ASSERT_TRUE(openOutput(at("out.txt").c_str(), &out, &error)) << error;
    ASSERT_TRUE(writeAll(out, "half of the new", &error)) << error;
#if defined(__linux__)
    EXPECT_TRUE(out.unnamed);
    EXPECT_EQ(names(), std::set<std::string>{"out.txt"});
#endif
    const std::string library = outputPathForLibrary(out);
    EXPECT_FALSE(library.empty());
    {
        // A library that opens the file by that name writes the same file.
        std::ofstream more(library, std::ios::app);
        more << "!";
    }
    EXPECT_EQ(read("out.txt"), "old");
    abandonOutput(out);
    EXPECT_EQ(names(), std::set<std::string>{"out.txt"});
    EXPECT_EQ(read("out.txt"), "old");
}

TEST_F(OutputFiles, ASetTakesItsNamesAllTogether) {
    // Only a.txt exists beforehand, so the set covers one file replaced and one newly created.
    put("a.txt", "old a");
    std::vector<OutputFile> outs(2);
    std::string error, failed;
    ASSERT_TRUE(openOutput(at("a.txt").c_str(), &outs[0], &error, OutputRule::filesOnly));
    ASSERT_TRUE(openOutput(at("b.txt").c_str(), &outs[1], &error, OutputRule::filesOnly));
    ASSERT_TRUE(writeAll(outs[0], "new a", &error) && writeAll(outs[1], "new b", &error));
    ASSERT_TRUE(finishOutputs(outs, &failed, &error)) << failed << ": " << error;
    EXPECT_EQ(read("a.txt"), "new a");
    EXPECT_EQ(read("b.txt"), "new b");
    EXPECT_EQ(names(), (std::set<std::string>{"a.txt", "b.txt"}));
}

// The second file cannot take its name (a folder came in its way after it
// was opened): the first gives its name back, old file or none.
TEST_F(OutputFiles, ASetThatCannotFinishLeavesEveryOldFile) {
    for (const bool firstExisted : {true, false}) {
        SCOPED_TRACE(firstExisted ? "the first had an old file" : "the first was new");
        TearDown();
        SetUp();
        if (firstExisted) put("a.txt", "old a");
        put("b.txt", "old b");
        std::vector<OutputFile> outs(2);
        std::string error, failed;
        ASSERT_TRUE(openOutput(at("a.txt").c_str(), &outs[0], &error, OutputRule::filesOnly));
        ASSERT_TRUE(openOutput(at("b.txt").c_str(), &outs[1], &error, OutputRule::filesOnly));
        ASSERT_TRUE(writeAll(outs[0], "new a", &error) && writeAll(outs[1], "new b", &error));
        // The swap has to wait until both are open, since openOutput refuses a folder already in
        // the way.
        fs::remove(at("b.txt"));
        fs::create_directory(at("b.txt"));
        // A folder with something in it cannot be replaced by a rename, and the file's text later
        // shows that the folder was left alone.
        put("b.txt/keep", "in the way");
        EXPECT_FALSE(finishOutputs(outs, &failed, &error));
        // The failed name comes back as the full path given to openOutput.
        EXPECT_EQ(failed, at("b.txt"));
        EXPECT_FALSE(error.empty());
        if (firstExisted) {
            EXPECT_EQ(read("a.txt"), "old a");
            EXPECT_EQ(names(), (std::set<std::string>{"a.txt", "b.txt"}));
        } else {
            // Here b.txt is the folder; a.txt had no old file to return to, so its name must be
            // gone.
            EXPECT_EQ(names(), std::set<std::string>{"b.txt"});
        }
        EXPECT_EQ(read("b.txt/keep"), "in the way");
    }
}

TEST_F(OutputFiles, AFolderThatIsNotThereIsNamed) {
    std::string error;
    EXPECT_FALSE(writeOutputFile(at("no/such/out.txt").c_str(), "x", 1, &error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    // Not even the first missing folder, "no", may have been created on the way.
    EXPECT_TRUE(names().empty());
}

} // namespace
