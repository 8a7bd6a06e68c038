// SPDX-License-Identifier: GPL-3.0-or-later
#include "SafeFile.h"

#include "Errors.h"
#include "SystemCalls.h"

#include <cerrno>
#include <new>
#include <random>

namespace sc = SystemCalls;

namespace {

// Hops a chain of symbolic links may take, as the system allows when it follows them itself.
constexpr int kMaxLinkHops = 40;
// Longest file name a folder takes; the temporary file's name must fit too.
constexpr std::size_t kMaxNameLength = 255;
// What the temporary file's name adds to the target's: "." before, ".tmp" and 9 digits after.
constexpr std::size_t kTemporaryNameExtra = 14;

std::string FolderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file `fileName` finally stands for: symbolic links followed one by one, each relative
// link read from its own folder, so that a dangling link leads to the file it names and that
// file is created, as a shell's redirection does. `exists` tells whether the last name is
// there; `status` is then its status. False when the chain cannot be followed.
bool ResolveLinks(
    const std::string &fileName, std::string &target, struct stat &status, bool &exists)
{
    target = fileName;
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        if (sc::LinkStatus(target.c_str(), status) != 0) {
            exists = false;
            return errno == ENOENT;
        }
        if (!S_ISLNK(status.st_mode)) {
            exists = true;
            return true;
        }
        std::string link;
        if (sc::ReadLink(target.c_str(), link) != 0 || link.empty())
            return false;
        target = link.front() == '/' ? link : FolderOf(target) + link;
    }
    return false; // a loop of links
}

// True when the real user may write the existing file `path`, or when it is gone: a save
// replaces a file only where the user could have written it. The system grants root
// every file.
bool MayReplace(const std::string &path)
{
    return sc::RealUserMayWrite(path.c_str()) == 0 || errno == ENOENT;
}

// The old file's owner and group where the process may set them (root replacing another
// user's file; a user keeping a group of theirs); otherwise the new file stays the writer's.
// Then its permissions, after the owner, as a change of owner clears the set-id bits.
bool TakeOverOwnerAndMode(int file, const struct stat &old)
{
    if (sc::SetFileOwner(file, old.st_uid, old.st_gid) != 0)
        sc::SetFileOwner(file, static_cast<uid_t>(-1), old.st_gid);
    return sc::SetFileMode(file, old.st_mode & 07777) == 0;
}

} // namespace

TSafeFileWriter::TSafeFileWriter(const std::string &fileName)
    : FFileName(fileName)
{
    struct stat status
    {
    };
    bool exists = false;
    if (fileName.empty() || !ResolveLinks(fileName, FTarget, status, exists))
        Fail();
    if (exists && S_ISCHR(status.st_mode)) {
        OpenDevice();
        return;
    }
    // A pipe would wait for a reader that may never come; a folder, a socket or a disk is no
    // file to put a report in.
    if (exists && (!S_ISREG(status.st_mode) || !MayReplace(FTarget)))
        Fail();
    CreateTemporary(exists);
    if (exists && !TakeOverOwnerAndMode(FFile, status))
        Fail();
}

// A fresh name beside the target; creating it exclusively makes the open fail rather than
// reuse an existing file. A file being replaced gets its permissions only once its owner is
// set, so until then the temporary file is the writer's alone.
void TSafeFileWriter::CreateTemporary(bool replacing)
{
    std::random_device seed;
    std::mt19937_64 random(seed());
    std::string name = NameOf(FTarget);
    if (name.size() > kMaxNameLength - kTemporaryNameExtra)
        name.resize(kMaxNameLength - kTemporaryNameExtra);
    const std::string stem = FolderOf(FTarget) + "." + name + ".tmp";
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string candidate = stem + std::to_string(random() % 1000000000);
        FFile = sc::CreateNewFile(candidate.c_str(), replacing ? 0600 : 0666);
        if (FFile >= 0) {
            FTemporary = candidate;
            return;
        }
        if (errno != EEXIST)
            break;
    }
    Fail();
}

// A device is written as it is: it cannot be renamed over, and holds no file to lose. The
// open descriptor is checked again, in case the name was replaced by another kind meanwhile.
void TSafeFileWriter::OpenDevice()
{
    FFile = sc::OpenFileForWriting(FTarget.c_str());
    struct stat status
    {
    };
    if (FFile < 0 || sc::OpenFileStatus(FFile, status) != 0 || !S_ISCHR(status.st_mode))
        Fail();
}

TSafeFileWriter::~TSafeFileWriter()
{
    if (FFile >= 0)
        sc::CloseFile(FFile);
    if (!FTemporary.empty())
        sc::RemoveFile(FTemporary.c_str());
}

void TSafeFileWriter::Fail()
{
    if (FFile >= 0) {
        sc::CloseFile(FFile);
        FFile = -1;
    }
    if (!FTemporary.empty()) {
        sc::RemoveFile(FTemporary.c_str());
        FTemporary.clear();
    }
    throw EFileCreateError(FFileName);
}

void TSafeFileWriter::Write(std::string_view text)
{
    if (FFile < 0 || FPrepared)
        Fail();
    while (!text.empty()) {
        const ssize_t written = sc::WriteFile(FFile, text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            Fail();
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

void TSafeFileWriter::Prepare()
{
    if (FPrepared)
        return;
    if (FFile < 0)
        Fail();
    // A device such as /dev/null cannot be synced, and needs not be.
    if (!FTemporary.empty() && sc::SyncFile(FFile) != 0)
        Fail();
    const int closed = sc::CloseFile(FFile);
    FFile = -1;
    if (closed != 0)
        Fail();
    // Asked again just before the rename: the file may have been made read-only, or been
    // created by someone else, while the text was written.
    if (!FTemporary.empty() && !MayReplace(FTarget))
        Fail();
    FPrepared = true;
}

void TSafeFileWriter::Commit()
{
    Prepare();
    if (FTemporary.empty())
        return;
    if (sc::RenameFile(FTemporary.c_str(), FTarget.c_str()) != 0)
        Fail();
    FTemporary.clear();
}

void CommitAll(std::span<TSafeFileWriter *const> files)
{
    for (TSafeFileWriter *file : files)
        file->Prepare();
    for (TSafeFileWriter *file : files)
        file->Commit();
}

void WriteLines(TSafeFileWriter &file, const TStringList &lines)
try {
    lines.WriteInPieces("\r\n", [&file](std::string_view piece) { file.Write(piece); });
} catch (const std::bad_alloc &) {
    throw EOutOfMemory();
}

void SaveLinesToFile(const TStringList &lines, const std::string &fileName)
{
    TSafeFileWriter file(fileName);
    WriteLines(file, lines);
    file.Commit();
}
