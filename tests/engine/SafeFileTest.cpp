// SPDX-License-Identifier: GPL-3.0-or-later
// Files written whole or not at all, through a temporary file beside the target.
#include "TestFiles.h"

#include "SafeFile.h"
#include "SystemCalls.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
namespace sc = SystemCalls;

namespace {

class SafeFileTest : public TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        sc::ResetCalls();
    }
    void TearDown() override
    {
        sc::ResetCalls();
        TempDirTest::TearDown();
    }

    // Every entry of the folder: no temporary file may be left behind.
    int Entries() const
    {
        return static_cast<int>(std::distance(fs::directory_iterator(Dir()), {}));
    }

    static TStringList Lines(const std::string &line)
    {
        TStringList lines;
        lines.Add(line);
        lines.Add("");
        return lines;
    }

    // Saves, and returns "" or the error's text.
    static std::string Save(const std::string &line, const std::string &fileName)
    {
        try {
            SaveLinesToFile(Lines(line), fileName);
            return "";
        } catch (const EFileCreateError &e) {
            return e.what();
        }
    }
};

TEST_F(SafeFileTest, ReplacesKeepingPermissionsAndFollowsLinks)
{
    const std::string target = WriteFile("params.txt", "old\r\n");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const std::string link = Dir() + "/link.txt";
    fs::create_symlink(target, link);

    SaveLinesToFile(Lines("1 0 0"), link);
    EXPECT_EQ(ReadFile(target), "1 0 0\r\n\r\n");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::status(target).permissions(),
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Entries(), 2);

    SaveLinesToFile(Lines("1 0 0"), Dir() + "/new.txt");
    EXPECT_EQ(ReadFile(Dir() + "/new.txt"), "1 0 0\r\n\r\n");
}

// A dangling link stays a link, and the file it names is created where it points: a relative
// link from its own folder, through a chain of links. A name as long as a folder takes still
// has room for its temporary file.
TEST_F(SafeFileTest, CreatesTheTargetOfADanglingLink)
{
    fs::create_directories(Dir() + "/sub/out");
    fs::create_symlink("out/report.txt", Dir() + "/sub/relative");
    fs::create_symlink("sub/relative", Dir() + "/chain");
    fs::create_symlink(Dir() + "/absolute.txt", Dir() + "/sub/absolute");
    fs::create_symlink("loop", Dir() + "/loop");
    const struct
    {
        const char *name;
        std::string link;
        std::string target;
    } cases[] = {
        { "relative", Dir() + "/sub/relative", Dir() + "/sub/out/report.txt" },
        { "chain", Dir() + "/chain", Dir() + "/sub/out/report.txt" },
        { "absolute", Dir() + "/sub/absolute", Dir() + "/absolute.txt" },
        { "long name", Dir() + "/" + std::string(255, 'n'), Dir() + "/" + std::string(255, 'n') },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(c.target);
        EXPECT_EQ(Save(c.name, c.link), "");
        EXPECT_EQ(ReadFile(c.target), std::string(c.name) + "\r\n\r\n");
        EXPECT_TRUE(c.link == c.target || fs::is_symlink(c.link));
    }
    EXPECT_EQ(Save("x", Dir() + "/loop"), "Cannot create file " + Dir() + "/loop");
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir() + "/sub/out"), {}), 1);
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
    // A folder that does not exist, a device whose writes fail (a full disk), a pipe, which
    // would wait for a reader, a folder, and no name at all.
    const std::string pipe = Dir() + "/pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string &name :
        { Dir() + "/no/such/folder.txt", std::string("/dev/full"), pipe, Dir(), std::string() }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Save("x", name), "Cannot create file " + name);
    }
    EXPECT_EQ(Entries(), 1); // the pipe, untouched
    EXPECT_TRUE(fs::is_fifo(pipe));
    // A device that takes the text is written in place, not replaced.
    SaveLinesToFile(Lines("x"), "/dev/null");
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// Each system call on the way to a replaced file, failed in turn: the save either completes
// (only a refused change of owner is no error) or fails naming the file, and then the old file
// is whole and no temporary file is left. A failed creation of the temporary file (a folder the
// user may not write, no inode left) must not lead to writing the file in place.
TEST_F(SafeFileTest, EveryFailingCallLeavesTheOldFileWhole)
{
    const std::string target = Dir() + "/report.txt";
    const std::string link = Dir() + "/link.txt";
    fs::create_symlink("report.txt", link);
    const std::string oldText = "the previous report\r\n";
    const std::string newLine(100000, 'n');
    const std::string newText = newLine + "\r\n\r\n";

    for (const bool replacing : { true, false }) {
        if (replacing)
            WriteFile("report.txt", oldText);
        else
            fs::remove(target);
        sc::ResetCalls();
        ASSERT_EQ(Save(newLine, link), "");
        std::vector<int> counts;
        for (int k = 0; k < static_cast<int>(sc::TCall::Count); ++k)
            counts.push_back(sc::CallCount(static_cast<sc::TCall>(k)));
        ASSERT_GE(counts[static_cast<int>(sc::TCall::Sync)], 1);
        EXPECT_EQ(counts[static_cast<int>(sc::TCall::SetOwner)], replacing ? 1 : 0);
        EXPECT_EQ(counts[static_cast<int>(sc::TCall::RealUserMayWrite)], replacing ? 2 : 1);

        for (int k = 0; k < static_cast<int>(sc::TCall::Count); ++k) {
            const auto call = static_cast<sc::TCall>(k);
            for (int nth = 1; nth <= counts[k]; ++nth) {
                SCOPED_TRACE("replacing " + std::to_string(replacing) + ", call kind "
                    + std::to_string(k) + " number " + std::to_string(nth));
                if (replacing)
                    WriteFile("report.txt", oldText);
                else
                    fs::remove(target);
                sc::ResetCalls();
                sc::FailCall(call, nth, call == sc::TCall::Write ? ENOSPC : EACCES);
                const std::string error = Save(newLine, link);
                sc::ResetCalls();
                if (call == sc::TCall::SetOwner) {
                    EXPECT_EQ(error, "");
                    EXPECT_EQ(ReadFile(target), newText);
                } else {
                    EXPECT_EQ(error, "Cannot create file " + link);
                    if (replacing)
                        EXPECT_EQ(ReadFile(target), oldText);
                    else
                        EXPECT_FALSE(fs::exists(target));
                }
                EXPECT_EQ(Entries(), replacing || error.empty() ? 2 : 1);
            }
        }
    }
}

// A full disk shows at the second write, at the sync or at the close.
TEST_F(SafeFileTest, FullDiskAtAnyStepKeepsTheOldFile)
{
    const std::string target = WriteFile("report.txt", "old");
    for (const sc::TCall call : { sc::TCall::Write, sc::TCall::Sync, sc::TCall::Close }) {
        SCOPED_TRACE(static_cast<int>(call));
        sc::ResetCalls();
        sc::FailCall(call, call == sc::TCall::Write ? 2 : 1, ENOSPC);
        try {
            TSafeFileWriter file(target);
            file.Write("first half, ");
            file.Write("second half");
            file.Commit();
            ADD_FAILURE() << "no error";
        } catch (const EFileCreateError &e) {
            EXPECT_EQ(std::string(e.what()), "Cannot create file " + target);
        }
        EXPECT_EQ(ReadFile(target), "old");
        EXPECT_EQ(Entries(), 1);
    }
}

// A file the real user may not write is not replaced, although its folder takes new files;
// the check is the system's own (root may write any file).
TEST_F(SafeFileTest, ReadOnlyFileIsNotReplaced)
{
    const std::string target = WriteFile("report.txt", "old");
    sc::FailCall(sc::TCall::RealUserMayWrite, 1, EACCES);
    EXPECT_EQ(Save("new", target), "Cannot create file " + target);
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(Entries(), 1);
}

// The same as a user without root's rights, where the test runs as root: a child process
// takes the identity of "nobody" and saves over a read-only file in a folder open to all, and
// over a file open to all in a folder that takes no new file, which is never written in place.
TEST_F(SafeFileTest, ReadOnlyFileIsNotReplacedForAnotherUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const uid_t nobody = 65534;
    const std::string target = WriteFile("report.txt", "old");
    const std::string own = WriteFile("own.txt", "old");
    fs::create_directory(Dir() + "/locked");
    const std::string locked = WriteFile("locked/open.txt", "old");
    ASSERT_EQ(chmod(Dir().c_str(), 0777), 0);
    ASSERT_EQ(chmod(locked.c_str(), 0666), 0);
    ASSERT_EQ(chmod(target.c_str(), 0444), 0);
    ASSERT_EQ(chown(own.c_str(), nobody, nobody), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int code = 0;
        if (setgid(nobody) != 0 || setuid(nobody) != 0)
            _exit(3);
        if (Save("new", target) != "Cannot create file " + target)
            code |= 1;
        if (Save("new", own) != "")
            code |= 2;
        if (Save("new", locked) != "Cannot create file " + locked)
            code |= 4;
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: read-only file replaced, 2: own file refused, 4: written in place";
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(ReadFile(own), "new\r\n\r\n");
    EXPECT_EQ(ReadFile(locked), "old");
}

// Root replacing another user's file leaves it that user's, group included.
TEST_F(SafeFileTest, KeepsOwnerAndGroup)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another user";
    const std::string target = WriteFile("report.txt", "old");
    ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    EXPECT_EQ(Save("new", target), "");
    struct stat status
    {
    };
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(status.st_gid, 65534u);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// Several files put in place together: when one cannot be completed, none replaces its
// target, and no temporary file is left.
TEST_F(SafeFileTest, CommitAllIsAllOrNothing)
{
    const std::string first = WriteFile("report.txt", "old report");
    const std::string second = WriteFile("params.txt", "old params");
    for (const bool fails : { true, false }) {
        SCOPED_TRACE(fails);
        sc::ResetCalls();
        if (fails)
            sc::FailCall(sc::TCall::Sync, 2, EIO);
        try {
            TSafeFileWriter report(first);
            TSafeFileWriter params(second);
            report.Write("new report");
            params.Write("new params");
            TSafeFileWriter *const files[] = { &report, &params };
            CommitAll(files);
            EXPECT_FALSE(fails);
        } catch (const EFileCreateError &e) {
            EXPECT_TRUE(fails);
            EXPECT_EQ(std::string(e.what()), "Cannot create file " + second);
        }
        EXPECT_EQ(ReadFile(first), fails ? "old report" : "new report");
        EXPECT_EQ(ReadFile(second), fails ? "old params" : "new params");
        EXPECT_EQ(Entries(), 2);
    }
}

} // namespace
