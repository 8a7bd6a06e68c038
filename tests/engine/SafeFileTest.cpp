// SPDX-License-Identifier: GPL-3.0-or-later
// Files written whole or not at all, through a file without a name beside the target, or a
// temporary file where the file system makes none.
#include "TestFiles.h"

#include "SafeFile.h"
#include "SystemCalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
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

    // The names in the folder, sorted.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(Dir()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The next writer finds a file system that makes no file without a name, and falls back
    // to a temporary file beside the target.
    static void WithoutUnnamedFile() { sc::FailCall(sc::TCall::CreateUnnamed, 1, EOPNOTSUPP); }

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

// Each system call on the way to a replaced file, failed in turn, through a file without a name
// and through a temporary file: the save either completes (a refused change of owner is no
// error, nor is the close of a file without a name, which comes after its text was synced and
// put in place) or fails naming the file, and then the old file is whole and no other name is
// left. A failed creation of the new file (a folder the user may not write, no inode left) must
// not lead to writing the file in place.
TEST_F(SafeFileTest, EveryFailingCallLeavesTheOldFileWhole)
{
    const std::string target = Dir() + "/report.txt";
    const std::string link = Dir() + "/link.txt";
    fs::create_symlink("report.txt", link);
    const std::string oldText = "the previous report\r\n";
    const std::string newLine(100000, 'n');
    const std::string newText = newLine + "\r\n\r\n";
    const auto count = [](sc::TCall call) { return sc::CallCount(call); };

    for (const bool unnamed : { true, false }) {
        for (const bool replacing : { true, false }) {
            const auto start = [&] {
                if (replacing)
                    WriteFile("report.txt", oldText);
                else
                    fs::remove(target);
                sc::ResetCalls();
                if (!unnamed)
                    WithoutUnnamedFile();
            };
            start();
            ASSERT_EQ(Save(newLine, link), "");
            std::vector<int> counts;
            for (int k = 0; k < static_cast<int>(sc::TCall::Count); ++k)
                counts.push_back(count(static_cast<sc::TCall>(k)));
            ASSERT_GE(count(sc::TCall::Sync), 1);
            EXPECT_EQ(count(sc::TCall::SetOwner), replacing ? 1 : 0);
            EXPECT_EQ(count(sc::TCall::RealUserMayWrite), replacing ? 2 : 1);
            EXPECT_EQ(count(sc::TCall::CreateNew), unnamed ? 0 : 1);
            // A new target is linked as itself; an old one is replaced by a rename.
            EXPECT_EQ(count(sc::TCall::Link), unnamed ? 1 : 0);
            EXPECT_EQ(count(sc::TCall::Rename), unnamed && !replacing ? 0 : 1);

            for (int k = 0; k < static_cast<int>(sc::TCall::Count); ++k) {
                const auto call = static_cast<sc::TCall>(k);
                if (!unnamed && call == sc::TCall::CreateUnnamed)
                    continue; // that failure is what makes the temporary file
                for (int nth = 1; nth <= counts[k]; ++nth) {
                    SCOPED_TRACE(std::string(unnamed ? "unnamed" : "named") + ", replacing "
                        + std::to_string(replacing) + ", call kind " + std::to_string(k)
                        + " number " + std::to_string(nth));
                    start();
                    sc::FailCall(call, nth, call == sc::TCall::Write ? ENOSPC : EACCES);
                    const std::string error = Save(newLine, link);
                    sc::ResetCalls();
                    if (call == sc::TCall::SetOwner || (unnamed && call == sc::TCall::Close)) {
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
}

// The new file has no name in the folder until the commit: a process killed before it leaves
// the old file and nothing else. Where the file system makes no file without a name (and only
// then: a folder that refuses new files refuses both), the temporary file beside the target
// holds the text and is gone again once the writer is.
TEST_F(SafeFileTest, NoNameAppearsBeforeTheCommit)
{
    for (const bool replacing : { true, false }) {
        SCOPED_TRACE(replacing);
        fs::remove_all(Dir());
        fs::create_directories(Dir());
        const std::string target = Dir() + "/report.txt";
        if (replacing)
            WriteFile("report.txt", "old");
        const std::vector<std::string> before = Names();
        TSafeFileWriter file(target);
        file.Write("new");
        file.Prepare();
        EXPECT_EQ(Names(), before);
        EXPECT_EQ(ReadFile(target), replacing ? "old" : "");
        file.Commit();
        EXPECT_EQ(Names(), std::vector<std::string> { "report.txt" });
        EXPECT_EQ(ReadFile(target), "new");
    }

    const std::string target = Dir() + "/report.txt";
    const struct
    {
        int error;
        bool temporary; // the error means no such files, and a temporary file is made
    } cases[] = { { EOPNOTSUPP, true }, { EISDIR, true }, { EINVAL, true }, { EACCES, false },
        { ENOSPC, false } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error);
        WriteFile("report.txt", "old");
        sc::ResetCalls();
        sc::FailCall(sc::TCall::CreateUnnamed, 1, c.error);
        try {
            TSafeFileWriter file(target);
            EXPECT_TRUE(c.temporary);
            file.Write("new");
            file.Prepare();
            const std::vector<std::string> names = Names();
            ASSERT_EQ(names.size(), 2u);
            EXPECT_EQ(names[0].rfind(".report.txt.tmp", 0), 0u) << names[0];
        } catch (const EFileCreateError &) {
            EXPECT_FALSE(c.temporary);
        }
        EXPECT_EQ(sc::CallCount(sc::TCall::CreateNew), c.temporary ? 1 : 0);
        EXPECT_EQ(Names(), std::vector<std::string> { "report.txt" });
        EXPECT_EQ(ReadFile(target), "old");
    }
}

// The name an unnamed file takes on its way to the target may be taken already (another
// process's, or a target that turned up meanwhile): another name is tried, and the file still
// replaces the target in one step.
TEST_F(SafeFileTest, TakenNameAtTheCommitIsNoError)
{
    for (const bool replacing : { true, false }) {
        SCOPED_TRACE(replacing);
        const std::string target = Dir() + "/report.txt";
        if (replacing)
            WriteFile("report.txt", "old");
        else
            fs::remove(target);
        sc::ResetCalls();
        sc::FailCall(sc::TCall::Link, 1, EEXIST);
        EXPECT_EQ(Save("new", target), "");
        EXPECT_EQ(sc::CallCount(sc::TCall::Link), 2);
        EXPECT_EQ(sc::CallCount(sc::TCall::Rename), 1);
        EXPECT_EQ(ReadFile(target), "new\r\n\r\n");
        EXPECT_EQ(Entries(), 1);
    }
}

// A signal that ends the process (an interrupt, a terminal closed, a termination) takes the
// temporary file with it: the handler removes the name, and the process still ends by that
// signal. A file without a name needs no handler, not even for SIGKILL.
TEST_F(SafeFileTest, SignalLeavesOnlyTheOldFile)
{
    const std::string target = Dir() + "/report.txt";
    const struct
    {
        int signal;
        bool unnamed;
    } cases[] = { { SIGINT, false }, { SIGTERM, false }, { SIGHUP, false }, { SIGKILL, true },
        { SIGTERM, true } };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.signal) + (c.unnamed ? " unnamed" : " named"));
        WriteFile("report.txt", "old");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A test run started in the background ignores SIGINT; the writer handles only
            // signals whose action is the default.
            std::signal(c.signal, SIG_DFL);
            sc::ResetCalls();
            if (!c.unnamed)
                WithoutUnnamedFile();
            TSafeFileWriter file(target);
            file.Write("new");
            file.Prepare();
            if (Entries() != (c.unnamed ? 1 : 2))
                _exit(3);
            raise(c.signal);
            _exit(4);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), c.signal);
        EXPECT_EQ(Names(), std::vector<std::string> { "report.txt" });
        EXPECT_EQ(ReadFile(target), "old");
    }
}

// A full disk shows at the second write, at the sync or, for a temporary file, at the close
// before it is renamed.
TEST_F(SafeFileTest, FullDiskAtAnyStepKeepsTheOldFile)
{
    const std::string target = WriteFile("report.txt", "old");
    const struct
    {
        sc::TCall call;
        bool unnamed;
    } cases[] = { { sc::TCall::Write, true }, { sc::TCall::Sync, true },
        { sc::TCall::Write, false }, { sc::TCall::Sync, false }, { sc::TCall::Close, false } };
    for (const auto &[call, unnamed] : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(call)) + (unnamed ? " unnamed" : " named"));
        sc::ResetCalls();
        if (!unnamed)
            WithoutUnnamedFile();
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
