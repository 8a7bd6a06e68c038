// SPDX-License-Identifier: GPL-3.0-or-later
// Files written whole or not at all, through a temporary file beside the target.
#include "TestFiles.h"

#include "SafeFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class SafeFileTest : public TempDirTest
{
protected:
    // Every entry of the folder: no temporary file may be left behind.
    int Entries() const
    {
        return static_cast<int>(std::distance(fs::directory_iterator(Dir()), {}));
    }
};

TEST_F(SafeFileTest, ReplacesKeepingPermissionsAndFollowsLinks)
{
    const std::string target = WriteFile("params.txt", "old\r\n");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const std::string link = Dir() + "/link.txt";
    fs::create_symlink(target, link);

    TStringList lines;
    lines.Add("1 0 0");
    lines.Add("");
    SaveLinesToFile(lines, link);
    EXPECT_EQ(ReadFile(target), "1 0 0\r\n\r\n");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::status(target).permissions(),
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Entries(), 2);

    SaveLinesToFile(lines, Dir() + "/new.txt");
    EXPECT_EQ(ReadFile(Dir() + "/new.txt"), "1 0 0\r\n\r\n");
}

TEST_F(SafeFileTest, UnfinishedWriteLeavesOldFile)
{
    const std::string target = WriteFile("report.txt", "previous");
    {
        TSafeFileWriter file(target);
        file.Write("half of the new");
        // no Commit: as after an error midway
    }
    EXPECT_EQ(ReadFile(target), "previous");
    EXPECT_EQ(Entries(), 1);
}

TEST_F(SafeFileTest, FailuresNameTheTarget)
{
    TStringList lines;
    lines.Add("x");
    // A folder that does not exist, a device whose writes fail (a full disk), and a pipe,
    // which would wait for a reader.
    const std::string pipe = Dir() + "/pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string &name :
        { Dir() + "/no/such/folder.txt", std::string("/dev/full"), pipe }) {
        SCOPED_TRACE(name);
        try {
            SaveLinesToFile(lines, name);
            FAIL() << "no error";
        } catch (const EFileCreateError &e) {
            EXPECT_EQ(std::string(e.what()), "Cannot create file " + name);
        }
    }
    EXPECT_EQ(Entries(), 1); // the pipe, untouched
    EXPECT_TRUE(fs::is_fifo(pipe));
    // A device that takes the text is written in place, not replaced.
    SaveLinesToFile(lines, "/dev/null");
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

} // namespace
