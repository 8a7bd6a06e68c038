// SPDX-License-Identifier: GPL-3.0-or-later
#include "SafeFile.h"

#include "Errors.h"
#include "SystemCalls.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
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
// Temporary names that may exist at once and still be removed when a signal ends the process.
constexpr int kCleanupSlots = 64;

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

// The temporary names beside targets that exist at this moment: a temporary file where the file
// system makes none without a name, or, for an instant at the commit, the name an unnamed file
// gets before it is renamed over the target. When SIGINT, SIGTERM or SIGHUP ends the process,
// its handler removes them, so an interrupted save leaves only the old files. The handler may
// use no lock and no memory of the heap: each name lies in a slot of its own, whose state says
// whether it is free, being filled or emptied by its writer, or holds a name.
enum : int { kSlotFree, kSlotBusy, kSlotHolds };

struct TCleanupSlot
{
    std::atomic<int> state { kSlotFree };
    char name[PATH_MAX];
};

TCleanupSlot gCleanupSlots[kCleanupSlots];

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");

void RemoveNamesAndEnd(int signal)
{
    for (TCleanupSlot &slot : gCleanupSlots) {
        int holds = kSlotHolds;
        // Taken for good: the process ends, and the writer finds the slot busy.
        if (slot.state.compare_exchange_strong(holds, kSlotBusy))
            sc::RemoveFileInSignalHandler(slot.name);
    }
    sc::EndBySignal(signal);
}

// Keeps `name` for removal on a signal; the slot, or -1 when the name is too long or every
// slot holds one (the name is then removed on errors only). The handler is set up again each
// time, where the signal's action is still the default: a program that ignores a signal or
// handles it itself keeps doing so.
int RememberForSignals(const std::string &name)
{
    for (const int signal : { SIGINT, SIGTERM, SIGHUP })
        sc::CatchSignal(signal, RemoveNamesAndEnd);
    if (name.size() >= PATH_MAX)
        return -1;
    for (int k = 0; k < kCleanupSlots; ++k) {
        TCleanupSlot &slot = gCleanupSlots[k];
        int vacant = kSlotFree;
        if (!slot.state.compare_exchange_strong(vacant, kSlotBusy))
            continue;
        std::memcpy(slot.name, name.c_str(), name.size() + 1);
        slot.state.store(kSlotHolds);
        return k;
    }
    return -1;
}

// Frees the slot once its name is gone or taken by the target. A slot the handler has taken
// stays busy: the process is ending, and the slot's text may not change under the handler.
void ForgetForSignals(int slot)
{
    if (slot < 0)
        return;
    int holds = kSlotHolds;
    gCleanupSlots[slot].state.compare_exchange_strong(holds, kSlotFree);
}

// A fresh name beside `target`, "." before it and ".tmp" with random digits after, cut to fit
// a folder's limit.
std::string TemporaryName(const std::string &target)
{
    std::random_device seed;
    std::mt19937_64 random(seed());
    std::string name = NameOf(target);
    if (name.size() > kMaxNameLength - kTemporaryNameExtra)
        name.resize(kMaxNameLength - kTemporaryNameExtra);
    return FolderOf(target) + "." + name + ".tmp" + std::to_string(random() % 1000000000);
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
    FReplacing = exists;
    CreateFile(exists);
    if (exists && !TakeOverOwnerAndMode(FFile, status))
        Fail();
}

// The new file, in the target's folder so that it can take the target's name in one step. A
// file without a name leaves nothing behind whatever happens before the commit. Where the file
// system makes none, a fresh name is created exclusively, so that the open fails rather than
// reuse an existing file; the name is kept for removal on a signal before the file exists. A
// file being replaced gets its permissions only once its owner is set, so until then the new
// file is the writer's alone.
void TSafeFileWriter::CreateFile(bool replacing)
{
    const mode_t mode = replacing ? 0600 : 0666;
    const std::string folder = FolderOf(FTarget);
    FFile = sc::CreateUnnamedFile(folder.empty() ? "." : folder.c_str(), mode);
    if (FFile >= 0) {
        FWay = TWay::Unnamed;
        return;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        Fail();
    FWay = TWay::Named;
    for (int attempt = 0; attempt < 16; ++attempt) {
        NameTemporary(TemporaryName(FTarget));
        FFile = sc::CreateNewFile(FTemporary.c_str(), mode);
        if (FFile >= 0)
            return;
        const int error = errno;
        ForgetTemporary();
        if (error != EEXIST)
            break;
    }
    Fail();
}

// A device is written as it is: it cannot be renamed over, and holds no file to lose. The
// open descriptor is checked again, in case the name was replaced by another kind meanwhile.
void TSafeFileWriter::OpenDevice()
{
    FWay = TWay::Device;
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
    RemoveTemporary();
}

void TSafeFileWriter::NameTemporary(const std::string &name)
{
    FTemporary = name;
    FCleanupSlot = RememberForSignals(name);
}

// Removes the temporary name, where there is one.
void TSafeFileWriter::RemoveTemporary()
{
    if (FTemporary.empty())
        return;
    sc::RemoveFile(FTemporary.c_str());
    ForgetTemporary();
}

// The temporary name is gone, or is the target's now.
void TSafeFileWriter::ForgetTemporary()
{
    ForgetForSignals(FCleanupSlot);
    FCleanupSlot = -1;
    FTemporary.clear();
}

void TSafeFileWriter::Fail()
{
    if (FFile >= 0) {
        sc::CloseFile(FFile);
        FFile = -1;
    }
    RemoveTemporary();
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
    // A device such as /dev/null cannot be synced, and needs not be. The text is on the disk
    // before the file gets the target's name, so that a power loss after the commit finds it
    // there.
    if (FWay != TWay::Device && sc::SyncFile(FFile) != 0)
        Fail();
    // A file without a name lives only as long as its descriptor: it is closed once linked.
    if (FWay != TWay::Unnamed) {
        const int closed = sc::CloseFile(FFile);
        FFile = -1;
        if (closed != 0)
            Fail();
    }
    // Asked again just before the file is put in place: the target may have been made
    // read-only, or been created by someone else, while the text was written.
    if (FWay != TWay::Device && !MayReplace(FTarget))
        Fail();
    FPrepared = true;
}

void TSafeFileWriter::Commit()
{
    Prepare();
    if (FCommitted)
        return;
    if (FWay == TWay::Unnamed) {
        LinkInPlace();
        // The text was synced before the file got its name, so the close has nothing left to
        // report; the file is in place whatever it returns.
        sc::CloseFile(FFile);
        FFile = -1;
    } else if (FWay == TWay::Named) {
        if (sc::RenameFile(FTemporary.c_str(), FTarget.c_str()) != 0)
            Fail();
        ForgetTemporary();
    }
    FCommitted = true;
}

// Gives the unnamed file the target's name. A new target takes it at once: the link appears
// whole, with no other name on the way. An existing target, or a file of that name that turned
// up meanwhile, is replaced in one step by a rename, from a fresh name beside it that exists only
// between the two calls, and is kept for removal on a signal meanwhile. Any failure leaves the old
// target.
void TSafeFileWriter::LinkInPlace()
{
    if (!FReplacing) {
        if (sc::LinkOpenFile(FFile, FTarget.c_str()) == 0)
            return;
        if (errno != EEXIST)
            Fail();
    }
    for (int attempt = 0;; ++attempt) {
        NameTemporary(TemporaryName(FTarget));
        if (sc::LinkOpenFile(FFile, FTemporary.c_str()) == 0)
            break;
        const int error = errno;
        ForgetTemporary();
        if (error != EEXIST || attempt == 15)
            Fail();
    }
    if (sc::RenameFile(FTemporary.c_str(), FTarget.c_str()) != 0)
        Fail();
    ForgetTemporary();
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
